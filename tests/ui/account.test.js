// My account and signing in, through the fake bridge and the browser preview.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, settled, toasts, activeView } = require("./harness.js");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const WELCOMED = { welcomed: "true" };

function signedOut(answers = {}) {
  return { answers: Object.assign({}, ACCOUNT_ANSWERS, { has_account: { value: false } }, answers) };
}

function signedIn(answers = {}) {
  return { answers: Object.assign({}, ACCOUNT_ANSWERS, answers) };
}

async function callsOf(page, name) {
  return page.evaluate((n) => __fake.callsOf(n).map((c) => c.args), name);
}

async function openSignedOut(answers, storage = WELCOMED) {
  const page = await h.open({ bridge: signedOut(answers), storage });
  await page.click('[data-view="account"]');
  return page;
}

test("password sign-in: empty fields send nothing; success signs in and says so", async () => {
  const page = await openSignedOut();
  assert.equal(await page.isVisible("#login-card"), true);
  assert.equal(await page.isHidden("#acct-body"), true);
  await page.fill("#login-email", "  producer@example.com ");
  await page.click("#login-submit");
  await page.fill("#login-email", "");
  await page.fill("#login-password", "secret pw");
  await page.press("#login-password", "Enter");
  assert.deepEqual(await callsOf(page, "sign_in"), []);

  await page.fill("#login-email", "  producer@example.com ");
  await page.press("#login-password", "Enter");
  await page.waitForFunction(() => document.body.dataset.access === "ok");
  await page.waitForSelector("#acct-body:not([hidden])");
  assert.deepEqual(await callsOf(page, "sign_in"), [{ email: "producer@example.com", password: "secret pw" }]);
  assert.equal(await page.evaluate(() => localStorage.getItem("tavrine-account-email")), "producer@example.com");
  assert.equal(await page.inputValue("#login-password"), "");
  assert.equal(await page.isHidden("#login-card"), true);
  assert.equal(await page.textContent("#acct-signin-line"), "Signed in as producer@example.com with a password.");
  assert.equal(await page.textContent("#chat-status"), "Connected to your Tavrine Studio plan.");
  assert.ok((await toasts(page)).includes("Signed in"));
  // The signed-in steps read the account: the sidebar names its plan.
  assert.equal(await page.textContent("#account-foot-label"), "Pro");
  assert.equal(await page.evaluate(() => __page.hasAccount()), true);
  assert.equal(await activeView(page), "view-account");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

const KEYRING = "Tavrine Studio could not keep your sign-in because this computer's keyring is not available. " +
  "Start or unlock your keyring (such as GNOME Keyring), then sign in again.";

test("password sign-in failures are shown in the page's own words and keep the fields", async () => {
  const cases = [
    ["Invalid login credentials",
      "Incorrect email or password. Choose your password first, with “Set or reset your password” below."],
    ["Incorrect email or password.",
      "Incorrect email or password. Choose your password first, with “Set or reset your password” below."],
    ["For security purposes, you can only request this after 42 seconds.", "Wait 42 seconds, then try again."],
    ["Email rate limit exceeded: try again after 1 second", "Wait 1 seconds, then try again."],
    ["Email not confirmed", "Confirm your email first: open the link we sent you."],
    ["email rate limit exceeded", "Too many emails were sent. Wait a few minutes, then try again."],
    ["Could not reach the login server: Timeout was reached", "Tavrine could not reach the server. Check your connection."],
    ["DNS lookup failed", "Tavrine could not reach the server. Check your connection."],
    ["after many seconds", "after many seconds"],
    // The program's own sentence for a computer without a usable keyring says what to do already.
    [KEYRING, KEYRING],
    ["<b>User banned</b>", "<b>User banned</b>"],
  ];
  const page = await openSignedOut();
  await page.fill("#login-email", "a@b.c");
  await page.fill("#login-password", "pw");
  for (const [error, shown] of cases) {
    await page.evaluate((e) => __fake.answer("sign_in", { error: e }), error);
    await page.click("#login-submit");
    await page.waitForFunction((t) => document.getElementById("login-error").textContent === t && !document.getElementById("login-error").hidden, shown);
    assert.equal(await page.inputValue("#login-email"), "a@b.c");
    assert.equal(await page.inputValue("#login-password"), "pw");
  }
  assert.equal(await page.locator("#login-error b").count(), 0);
  assert.equal(await page.evaluate(() => __page.hasAccount()), false);
  assert.equal(await page.evaluate(() => localStorage.getItem("tavrine-account-email")), null);
  await page.context().close();
});

test("a sign-in lands on the welcome guide's second step when the guide is not finished", async () => {
  const page = await h.open({ bridge: signedOut() });
  assert.equal(await activeView(page), "view-welcome");
  await page.evaluate(() => __page.showLoginCard(true));
  await page.fill("#login-email", "a@b.c");
  await page.fill("#login-password", "pw");
  await page.click("#login-submit");
  await page.waitForFunction(() => document.body.dataset.access === "ok");
  await page.waitForFunction(() => document.querySelector(".view.active").id === "view-welcome");
  assert.equal(await page.textContent("#welcome-progress"), "Step 2 of 3");
  await page.context().close();
});

test("code requests: empty address, unknown address, failed status question and failed e-mail", async () => {
  const page = await openSignedOut();
  await page.click("#login-first");
  assert.equal(await page.textContent("#login-error"), "Type your email above, then press this again.");
  assert.equal(await page.evaluate(() => document.activeElement.id), "login-email");

  await page.fill("#login-email", " nobody@example.com ");
  await page.evaluate(() => __fake.answer("account_status", { value: "none" }));
  await page.click("#login-first");
  await page.waitForFunction(() => /^No account uses this address\./.test(document.getElementById("login-error").textContent));
  assert.deepEqual(await callsOf(page, "account_status"), [{ email: "nobody@example.com" }]);
  assert.deepEqual(await callsOf(page, "request_password_reset"), []);

  // A status question that fails counts as "limited": the code is asked for anyway.
  await page.evaluate(() => __fake.answer("account_status", { error: "boom" }));
  await page.evaluate(() => __fake.answer("request_password_reset", { error: "email rate limit exceeded" }));
  await page.click("#login-first");
  await page.waitForFunction(() => document.getElementById("login-error").textContent ===
    "The email could not be sent. Too many emails were sent. Wait a few minutes, then try again.");
  assert.deepEqual(await callsOf(page, "request_password_reset"), [{ email: "nobody@example.com" }]);
  assert.equal(await page.isHidden("#code-card"), true);
  await page.context().close();
});

test("code sign-in: the checks, the call, its failure and its success", async () => {
  const page = await openSignedOut();
  await page.fill("#login-email", " new@example.com ");
  await page.click("#login-first");
  await page.waitForSelector("#code-card:not([hidden])");
  assert.equal(await page.isHidden("#login-card"), true);
  assert.equal(await page.textContent("#code-email"), "new@example.com");
  assert.equal(await page.evaluate(() => document.activeElement.id), "code-input");

  // Navigation away and back keeps the code card up.
  await page.click('[data-view="settings"]');
  await page.click('[data-view="account"]');
  assert.equal(await page.isVisible("#code-card"), true);
  assert.equal(await page.isHidden("#login-card"), true);

  const checks = [
    ["12345", "longenough", "Type the code from the email."],
    ["12 34 5", "longenough", "Type the code from the email."],
    ["123 456", "seven77", "Use at least 8 characters."],
  ];
  for (const [code, password, message] of checks) {
    await page.fill("#code-input", code);
    await page.fill("#code-password", password);
    await page.click("#code-submit");
    await page.waitForFunction((m) => document.getElementById("code-error").textContent === m, message);
  }
  assert.deepEqual(await callsOf(page, "set_password_with_code"), []);

  await page.evaluate(() => __fake.answer("set_password_with_code", { error: "This code is wrong or has expired. Ask for a new one." }));
  await page.fill("#code-input", " 123 456 ");
  await page.fill("#code-password", "eight888");
  await page.press("#code-password", "Enter");
  await page.waitForFunction(() => document.getElementById("code-error").textContent === "This code is wrong or has expired. Ask for a new one.");

  await page.evaluate(() => __fake.answer("set_password_with_code", { value: null }));
  await page.fill("#code-input", "1234567890");
  await page.click("#code-submit");
  await page.waitForSelector("#acct-body:not([hidden])");
  assert.deepEqual(await callsOf(page, "set_password_with_code"), [
    { email: "new@example.com", code: "123 456", newPassword: "eight888" },
    { email: "new@example.com", code: "1234567890", newPassword: "eight888" },
  ]);
  assert.equal(await page.isHidden("#code-card"), true);
  assert.equal(await page.inputValue("#login-email"), "new@example.com");
  assert.equal(await page.inputValue("#code-input"), "");
  assert.equal(await page.evaluate(() => localStorage.getItem("tavrine-account-email")), "new@example.com");
  assert.ok((await toasts(page)).includes("Password set. You are signed in."));
  await page.context().close();
});

test("code card: a new code, its failure, and back to sign in", async () => {
  const page = await openSignedOut();
  await page.fill("#login-email", "new@example.com");
  await page.click("#login-first");
  await page.waitForSelector("#code-card:not([hidden])");
  await page.click("#code-resend");
  await page.waitForFunction(() => document.getElementById("code-error").textContent === "A new code is on its way.");
  await page.evaluate(() => __fake.answer("request_password_reset", { error: "Could not reach the login server: refused" }));
  await page.click("#code-resend");
  await page.waitForFunction(() => document.getElementById("code-error").textContent ===
    "The email could not be sent. Tavrine could not reach the server. Check your connection.");
  // The resend asks no status question.
  assert.equal((await callsOf(page, "account_status")).length, 1);
  assert.equal((await callsOf(page, "request_password_reset")).length, 3);
  await page.click("#code-back");
  assert.equal(await page.isVisible("#login-card"), true);
  assert.equal(await page.isHidden("#code-card"), true);
  await page.context().close();
});

const SESSION_LINK = "tavrine-studio://auth-callback#access_token=AT-secret&refresh_token=RT-secret&expires_in=3600";

test("Google: a failed start is a toast; a session link is taken only while a sign-in started here waits, once", async () => {
  const page = await openSignedOut({ sign_in_google: { error: "No browser could be opened." } });
  await page.click("#google-signin");
  await page.waitForFunction(() => window.__toasts.includes("No browser could be opened."));

  // Forged: no Google sign-in is pending (the failed one does not count).
  await page.evaluate((url) => __fake.emit("deep-link", url), SESSION_LINK);
  await settled(page);
  assert.deepEqual(await callsOf(page, "store_session"), []);

  await page.evaluate(() => __fake.answer("sign_in_google", { value: null }));
  await page.click("#google-signin");
  await page.waitForFunction(() => __fake.callsOf("sign_in_google").length === 2);
  const ignored = [
    "tavrine-studio://elsewhere#access_token=a&refresh_token=r",
    "https://auth-callback#access_token=a&refresh_token=r",
    "tavrine-studio://user@auth-callback#access_token=a&refresh_token=r",
    "tavrine-studio://auth-callback.evil#access_token=a&refresh_token=r",
    "tavrine-studio://auth-callback#access_token=a",
    "tavrine-studio://auth-callback",
    "tavrine-studio://auth-callback#",
    "tavrine-studio://auth-callback#refresh_token=r",
    "not a url",
  ];
  for (const url of ignored) await page.evaluate((u) => __fake.emit("deep-link", u), url);
  await settled(page);
  assert.deepEqual(await callsOf(page, "store_session"), []);

  await page.evaluate((url) => __fake.emit("deep-link", url), SESSION_LINK.replace("tavrine-studio://auth-callback", "TAVRINE-STUDIO://Auth-Callback"));
  await page.waitForFunction(() => document.body.dataset.access === "ok");
  assert.deepEqual(await callsOf(page, "store_session"), [{ refreshToken: "RT-secret" }]);
  assert.ok((await toasts(page)).includes("Signed in with Google"));
  assert.equal(await page.textContent("#chat-status"), "Connected to your Tavrine Studio plan.");

  // The same link again, or another, is not taken a second time.
  await page.evaluate((url) => __fake.emit("deep-link", url), SESSION_LINK);
  await settled(page);
  assert.equal((await callsOf(page, "store_session")).length, 1);

  // No token from a link is shown or stored by the page.
  const leaked = await page.evaluate(() => document.body.innerHTML.includes("secret") ||
    Object.keys(localStorage).some((k) => localStorage.getItem(k).includes("secret")));
  assert.equal(leaked, false);
  await page.context().close();
});

test("Google: a link that comes after the wait, or a failed store, signs nobody in", async () => {
  const start = new Date("2026-05-04T10:00:00Z").getTime();
  const page = await h.open({ bridge: signedOut({ store_session: { error: "The keyring is locked." } }), storage: WELCOMED, clockAt: start });
  await page.click('[data-view="account"]');
  await page.click("#google-signin");
  await page.evaluate((url) => __fake.emit("deep-link", url), SESSION_LINK);
  await page.waitForFunction(() => __fake.callsOf("store_session").length === 1);
  await settled(page);
  assert.equal(await page.evaluate(() => __page.hasAccount()), false);
  assert.equal(await page.getAttribute("body", "data-access"), "signedout");

  await page.evaluate(() => __fake.answer("store_session", { value: null }));
  await page.click("#google-signin");
  await page.clock.setFixedTime(start + 16 * 60 * 1000);
  await page.evaluate((url) => __fake.emit("deep-link", url), SESSION_LINK);
  await settled(page);
  assert.equal((await callsOf(page, "store_session")).length, 1);
  assert.equal(await page.evaluate(() => __page.hasAccount()), false);
  await page.context().close();
});

test("password links: recovery and invitation cards, even signed in; saving never signs in", async () => {
  const page = await h.open({ bridge: signedIn({ set_new_password: { error: "Password should be at least 6 characters." } }), storage: WELCOMED });
  await page.evaluate(() => __fake.emit("deep-link", "tavrine-studio://auth-callback#access_token=RECOVER&type=recovery"));
  await page.waitForSelector("#reset-card:not([hidden])");
  assert.equal(await activeView(page), "view-account");
  assert.equal(await page.textContent("#reset-title"), "Set a new password");
  assert.equal(await page.textContent("#reset-why"), "Opened from your password reset email.");
  assert.equal(await page.isVisible("#acct-body"), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "reset-password");

  await page.evaluate(() => __fake.emit("deep-link", "tavrine-studio://auth-callback#access_token=INVITE&type=invite"));
  await page.waitForFunction(() => document.getElementById("reset-title").textContent === "Welcome to Tavrine Studio");
  assert.equal(await page.textContent("#reset-why"), "Choose a password to sign in with.");

  await page.click("#reset-submit");
  assert.deepEqual(await callsOf(page, "set_new_password"), []);
  // No length rule of the page's own here: the backend's answer is shown.
  await page.fill("#reset-password", "short");
  await page.press("#reset-password", "Enter");
  await page.waitForFunction(() => document.getElementById("reset-error").textContent === "Password should be at least 6 characters.");

  await page.evaluate(() => __fake.answer("set_new_password", { value: null }));
  await page.click("#reset-submit");
  await page.waitForSelector("#reset-card[hidden]", { state: "attached" });
  assert.deepEqual(await callsOf(page, "set_new_password"), [
    { accessToken: "INVITE", newPassword: "short" }, { accessToken: "INVITE", newPassword: "short" }]);
  assert.equal(await page.inputValue("#reset-password"), "");
  assert.ok((await toasts(page)).includes("Password updated. Sign in with it now."));
  assert.deepEqual(await callsOf(page, "store_session"), []);
  // The token is forgotten: a second save does nothing.
  await page.evaluate(() => { document.getElementById("reset-password").value = "another"; return __page.saveLinkPassword(); });
  assert.equal((await callsOf(page, "set_new_password")).length, 2);
  await page.context().close();
});

test("My account shows the cached account at once, then the fresh one with this cycle's usage", async () => {
  const cached = { email: "cached@example.com", provider: "google", usage: [],
    profile: { credit_usd: 1, credit_reset_at: "2026-06-01T00:00:00Z", plans: { name: "Cached plan", monthly_credit_usd: 10 } } };
  const page = await h.open({
    bridge: signedIn({ account_overview: { hold: true }, account_usage: { hold: true } }),
    storage: Object.assign({ accountCache: JSON.stringify(cached) }, WELCOMED),
    clockAt: new Date("2026-05-20T12:00:00Z").getTime(),
    waitForBoot: false,
  });
  // The boot's state refresh waits for one overview; it fails, so only the cache is known.
  await page.waitForFunction(() => window.__fake && __fake.heldCount("account_overview") === 1);
  await page.evaluate(() => __fake.release("account_overview", { error: "offline" }));
  await page.waitForSelector("html[data-booted]", { state: "attached" });
  await page.click('[data-view="account"]');
  assert.equal(await page.textContent("#acct-signin-line"), "Signed in as cached@example.com with Google. There is no Tavrine password to change.");
  assert.equal(await page.isHidden("#acct-password"), true);
  assert.equal(await page.textContent("#acct-plan-name"), "Cached plan");
  assert.equal(await page.getAttribute("#acct-plan-name", "data-no-i18n"), "");

  const fresh = { email: "<img src=x onerror=alert(1)>", provider: "email", plans: [],
    profile: { credit_usd: 5, credit_reset_at: "2026-06-10T08:00:00.000Z", plans: { name: "<i>Max</i>", monthly_credit_usd: 10 } } };
  await page.waitForFunction(() => __fake.heldCount("account_overview") === 1);
  await page.evaluate((f) => __fake.release("account_overview", { value: f }), fresh);
  await page.waitForFunction(() => __fake.heldCount("account_usage") === 1);
  assert.deepEqual(await callsOf(page, "account_usage"), [{ since: "2026-05-11T08:00:00.000Z" }]);
  const rows = [{ cost_usd: 0.5, created_at: "2026-05-19T10:00:00Z" }];
  await page.evaluate((r) => __fake.release("account_usage", { value: r }), rows);
  await page.waitForFunction(() => document.getElementById("acct-plan-name").textContent === "<i>Max</i>");
  assert.equal(await page.textContent("#acct-signin-line"), "Signed in as <img src=x onerror=alert(1)> with a password.");
  assert.equal(await page.locator("#view-account img, #view-account i").count(), 0);
  assert.equal(await page.isVisible("#acct-password"), true);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("accountCache")));
  assert.deepEqual(stored, Object.assign({}, fresh, { usage: [] }));
  assert.deepEqual(await page.evaluate(() => __page.account.usage), rows);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("My account offline: nothing known says so; a known account stays; failed usage keeps the last list", async () => {
  let page = await h.open({ bridge: signedIn({ account_overview: { error: "Could not connect" } }), storage: WELCOMED });
  await page.click('[data-view="account"]');
  await page.waitForFunction(() => document.getElementById("account-credit-label").textContent ===
    "Your account could not be loaded. Check your connection and open this page again.");
  assert.equal(await page.getAttribute("body", "data-access"), "ok");
  await page.context().close();

  const row = { cost_usd: 1, created_at: "2029-12-20T00:00:00Z" };
  page = await h.open({ bridge: signedIn({ account_usage: { value: [row] } }), storage: WELCOMED });
  await page.click('[data-view="account"]');
  await page.waitForFunction(() => __page.account && __page.account.usage && __page.account.usage.length === 1);
  const shown = await page.textContent("#account-credit-label");
  await page.evaluate(() => __fake.answer("account_usage", { error: "Could not connect" }));
  await page.click('[data-view="settings"]');
  await page.click('[data-view="account"]');
  await page.waitForFunction(() => __fake.callsOf("account_usage").length === 2);
  await page.waitForFunction(() => __fake.callsOf("chat_warmup").length === 3);
  assert.deepEqual(await page.evaluate(() => __page.account.usage), [row]);

  await page.evaluate(() => __fake.answer("account_overview", { error: "Could not connect" }));
  await page.click('[data-view="settings"]');
  await page.click('[data-view="account"]');
  await page.waitForFunction(() => __fake.callsOf("account_overview").length === 4);
  assert.equal(await page.textContent("#account-credit-label"), shown);
  assert.equal(await page.isVisible("#acct-body"), true);
  await page.context().close();
});

test("changing the password: the checks in order, the call, its failure", async () => {
  const page = await h.open({ bridge: signedIn({ change_password: { error: "New password should be different from the old password." } }), storage: WELCOMED });
  await page.click('[data-view="account"]');
  await page.waitForSelector("#acct-password:not([hidden])");
  const checks = [["seven77", "other77", "Use at least 8 characters."], ["eight888", "eight889", "The two passwords do not match."]];
  for (const [first, second, message] of checks) {
    await page.fill("#account-new-password", first);
    await page.fill("#account-confirm-password", second);
    await page.click("#account-password-submit");
    await page.waitForFunction((m) => document.getElementById("account-password-msg").textContent === m, message);
  }
  assert.deepEqual(await callsOf(page, "change_password"), []);
  await page.fill("#account-confirm-password", "eight888");
  await page.click("#account-password-submit");
  await page.waitForFunction(() => document.getElementById("account-password-msg").textContent === "New password should be different from the old password.");
  await page.evaluate(() => __fake.answer("change_password", { value: null }));
  await page.click("#account-password-submit");
  await page.waitForFunction(() => document.getElementById("account-password-msg").textContent === "Password changed.");
  assert.deepEqual(await callsOf(page, "change_password"), [{ newPassword: "eight888" }, { newPassword: "eight888" }]);
  assert.deepEqual([await page.inputValue("#account-new-password"), await page.inputValue("#account-confirm-password")], ["", ""]);
  await page.context().close();
});

test("signing out forgets the account here even when the native side fails, and a late read does not bring it back", async () => {
  const page = await h.open({
    bridge: signedIn({ sign_out: { error: "The keyring is locked." } }),
    storage: Object.assign({ "tavrine-account-email": "producer@example.com" }, WELCOMED),
  });
  await page.click('[data-view="account"]');
  await page.waitForFunction(() => localStorage.getItem("accountCache") !== null);
  // An account read still under way when the producer signs out.
  await page.evaluate(() => __fake.answer("account_overview", { hold: true }));
  await page.click('[data-view="settings"]');
  await page.click('[data-view="account"]');
  await page.waitForFunction(() => __fake.heldCount("account_overview") === 1);
  await page.click("#account-signout-btn");
  await page.waitForFunction(() => window.__toasts.includes("Signed out"));
  await page.evaluate(() => __fake.release("account_overview", { value: { email: "old@example.com", provider: "email",
    profile: { credit_usd: 1, plans: { name: "Pro", monthly_credit_usd: 2 } }, plans: [] } }));
  await settled(page);
  assert.equal(await page.getAttribute("body", "data-access"), "signedout");
  assert.equal(await activeView(page), "view-account");
  assert.equal(await page.isVisible("#login-card"), true);
  assert.equal(await page.isHidden("#acct-body"), true);
  assert.equal(await page.textContent("#account-foot-label"), "Sign in");
  assert.equal(await page.isHidden("#credit-meter"), true);
  assert.equal(await page.isHidden("#usage-btn"), true);
  const left = await page.evaluate(() => [localStorage.getItem("accountCache"), localStorage.getItem("tavrine-account-email"), __page.account]);
  assert.deepEqual(left, [null, null, null]);
  assert.equal((await callsOf(page, "sign_out")).length, 1);
  await page.context().close();
});

test("sign-out clears the password fields and the messages of the session that ended", async () => {
  const page = await h.open({ bridge: signedIn(), storage: Object.assign({ "tavrine-account-email": "producer@example.com" }, WELCOMED) });
  await page.click('[data-view="account"]');
  await page.waitForSelector("#acct-body:not([hidden])");
  await page.fill("#account-new-password", "eight888");
  await page.fill("#account-confirm-password", "different");
  await page.click("#account-password-submit");
  assert.equal(await page.textContent("#account-password-msg"), "The two passwords do not match.");
  await page.evaluate(() => { document.getElementById("login-password").value = "typed before"; });
  await page.click("#account-signout-btn");
  await page.waitForFunction(() => document.body.dataset.access === "signedout");
  const left = await page.evaluate(() => ({
    fields: Array.from(document.querySelectorAll("#view-account input[type=password]")).map((f) => f.value).filter(Boolean),
    lines: Array.from(document.querySelectorAll("#view-account .form-error, #view-account .form-msg"))
      .filter((l) => !l.hidden && l.textContent).map((l) => l.textContent),
  }));
  assert.deepEqual(left, { fields: [], lines: [] });
  await page.context().close();
});

test("the preview: the example account, and every sign-in action says it runs in the app", async () => {
  let page = await h.open();
  await page.click('[data-view="account"]');
  assert.equal(await page.textContent("#acct-signin-line"), "Signed in as producer@example.com with a password.");
  assert.equal(await page.textContent("#acct-plan-name"), "Pro");
  await page.fill("#account-new-password", "eight888");
  await page.fill("#account-confirm-password", "eight888");
  await page.click("#account-password-submit");
  assert.equal(await page.textContent("#account-password-msg"), "Passwords change inside the app.");
  await page.click("#account-signout-btn");
  assert.ok((await toasts(page)).includes("Signed out"));
  assert.equal(await page.getAttribute("body", "data-access"), "ok");
  assert.equal(await page.isVisible("#acct-body"), true);
  assert.deepEqual(page.errors, []);
  await page.context().close();

  page = await h.open({ query: "?signedout" });
  await page.click('[data-view="account"]');
  await page.fill("#login-email", "a@b.c");
  await page.fill("#login-password", "pw");
  await page.click("#login-submit");
  await page.click("#google-signin");
  assert.deepEqual((await toasts(page)).filter((t) => t === "Sign-in runs inside the app").length, 2);
  await page.fill("#login-email", "");
  await page.click("#login-first");
  assert.equal(await page.textContent("#login-error"), "Type your email above, then press this again.");
  await page.fill("#login-email", "a@b.c");
  await page.click("#login-first");
  assert.equal(await page.textContent("#login-error"), "Passwords are set inside the app.");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the sidebar's My account holds two lines, the plan on the second once the account is read", async () => {
  const PLAN = "Studio Pro";
  const overview = { email: "producer@example.com", provider: "email", profile: { plans: { name: PLAN } } };
  const languages = [["en", "My account", "Signed in"], ["de", "Mein Konto", "Angemeldet"]];
  for (const [lang, title, signedInLine] of languages) {
    for (const width of [320, 460, 1280]) {
      const what = `${lang} at ${width} px`;
      const page = await h.open({
        viewport: { width, height: 860 },
        storage: { welcomed: "true", language: JSON.stringify(lang) },
        bridge: signedIn({ account_overview: { hold: true } }),
        waitForBoot: false,
      });
      await page.waitForFunction(() => window.__fake && __fake.heldCount("account_overview") === 1);
      assert.equal(await page.textContent('[data-view="account"] .foot-title'), title, what);
      assert.equal(await page.textContent("#account-foot-label"), signedInLine, what);
      await page.evaluate((o) => __fake.release("account_overview", { value: o }), overview);
      await page.waitForSelector("html[data-booted]");
      await page.waitForFunction((p) => document.getElementById("account-foot-label").textContent === p, PLAN);

      // Where the sidebar shows words (wider than 720 px), the name and the line under it are
      // two single lines, one above the other, inside the entry.
      const box = await page.evaluate(() => {
        const lines = (node) => new Set(Array.from((() => {
          const range = document.createRange();
          range.selectNodeContents(node);
          return range.getClientRects();
        })(), (r) => Math.round(r.top))).size;
        const rect = (node) => node.getBoundingClientRect().toJSON();
        const entry = document.querySelector('[data-view="account"]');
        const name = entry.querySelector(".foot-title");
        const line = document.getElementById("account-foot-label");
        return { shown: line.getClientRects().length > 0, entry: rect(entry), name: rect(name), line: rect(line),
          nameLines: lines(name), lineLines: lines(line), cut: line.scrollWidth > line.clientWidth };
      });
      if (width > 720) {
        assert.equal(box.shown, true, what);
        assert.equal(box.nameLines, 1, what);
        assert.equal(box.lineLines, 1, what);
        assert.ok(box.line.top >= box.name.bottom - 0.5, `${what}: the second line is not under the first`);
        assert.ok(Math.abs(box.line.left - box.name.left) < 1, what);
        assert.ok(box.line.right <= box.entry.right && box.line.bottom <= box.entry.bottom, what);
        assert.equal(box.cut, false, what);
      } else {
        assert.equal(box.shown, false, `${what}: the rail shows the icon alone`);
      }
      await h.screenshot(page, `account-entry-${lang}-${width}`);
      assert.deepEqual(page.errors, [], what);
      await page.context().close();
    }
  }
});
