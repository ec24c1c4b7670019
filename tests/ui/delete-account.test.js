// Deleting the account: the two-step dialog, the e-mail match, the call, its
// failures and what success clears.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, toasts, activeView } = require("./harness.js");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const STORAGE = { welcomed: "true", "tavrine-account-email": "producer@example.com" };

async function openDialog(answers = {}) {
  const page = await h.open({ bridge: { answers: Object.assign({}, ACCOUNT_ANSWERS, answers) }, storage: STORAGE });
  await page.click('[data-view="account"]');
  await page.waitForFunction(() => localStorage.getItem("accountCache") !== null);
  await page.click("#delete-start");
  return page;
}

async function toStepTwo(page, reason, comment) {
  if (reason) await page.click(`#delete-dialog [data-reason="${reason}"]`);
  if (comment !== undefined) await page.fill("#delete-dialog .why-comment", comment);
  await page.click("#delete-dialog >> text=Continue");
  await page.waitForSelector("#delete-msg", { state: "attached" });
}

const confirmButton = "#delete-dialog >> text=Delete my account for good";

test("step one: what goes, the reasons as chips picked one at a time, Keep my account", async () => {
  const page = await openDialog();
  assert.equal(await page.evaluate(() => document.getElementById("delete-dialog").open), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "delete-dialog");
  assert.equal(await page.textContent("#delete-dialog h2"), "Delete your account?");
  const chips = await page.$$eval("#delete-dialog .chip-btn", (cs) => cs.map((c) => [c.dataset.reason, c.textContent]));
  assert.deepEqual(chips.map((c) => c[0]), ["unused", "too_expensive", "missing_features", "low_quality", "too_complex",
    "switched_service", "other"]);
  assert.equal(chips[3][1], "The results aren't good enough");
  const picked = () => page.$$eval("#delete-dialog .chip-btn.picked", (cs) => cs.map((c) => c.dataset.reason));
  await page.click('[data-reason="unused"]');
  await page.click('[data-reason="other"]');
  assert.deepEqual(await picked(), ["other"]);
  await page.click('[data-reason="other"]');
  assert.deepEqual(await picked(), []);
  // Enter on the dialog itself does nothing.
  await page.keyboard.press("Enter");
  assert.equal(await page.textContent("#delete-dialog h2"), "Delete your account?");
  await page.click("#delete-dialog >> text=Keep my account");
  assert.equal(await page.evaluate(() => document.getElementById("delete-dialog").open), false);
  assert.deepEqual(await page.evaluate(() => __fake.callsOf("delete_account")), []);
  await page.context().close();
});

test("step two: only the account's e-mail, trimmed and in any case, enables the last button", async () => {
  const page = await openDialog();
  await toStepTwo(page);
  assert.equal(await page.textContent("#delete-dialog h2"), "Delete it for good?");
  assert.equal(await page.evaluate(() => document.activeElement.type), "email");
  assert.equal(await page.getAttribute("#delete-dialog input", "placeholder"), "producer@example.com");
  const cases = [["", false], ["producer@example.co", false], ["producer@example.com.", false], ["other@example.com", false],
    ["  PRODUCER@Example.COM  ", true], ["producer@example.com", true]];
  for (const [typed, enabled] of cases) {
    await page.fill("#delete-dialog input", typed);
    assert.equal(await page.isEnabled(confirmButton), enabled, JSON.stringify(typed));
  }
  assert.deepEqual(await page.evaluate(() => __fake.callsOf("delete_account")), []);
  await page.context().close();
});

test("failures keep the dialog at step two with the reason, and Escape cannot close it while the request runs", async () => {
  const page = await openDialog({ delete_account: { hold: true } });
  await toStepTwo(page, "too_expensive", "  Too <b>pricey</b>  ");
  await page.fill("#delete-dialog input", "producer@example.com");
  await page.click(confirmButton);
  assert.equal(await page.textContent("#delete-msg"), "Deleting your account...");
  assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll("#delete-dialog button, #delete-dialog input"))
    .every((c) => c.disabled)), true);
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.getElementById("delete-dialog").open), true);
  assert.deepEqual(await page.evaluate(() => __fake.callsOf("delete_account").map((c) => c.args)),
    [{ reason: "too_expensive", comment: "Too <b>pricey</b>" }]);

  await page.evaluate(() => __fake.release("delete_account", { error: "Requested function was not found" }));
  await page.waitForFunction(() => document.getElementById("delete-msg").textContent ===
    "Deleting from the app is not available yet. Your account is unchanged.");
  assert.equal(await page.evaluate(() => document.getElementById("delete-msg").classList.contains("error")), true);
  assert.equal(await page.isEnabled(confirmButton), true);

  await page.click(confirmButton);
  await page.evaluate(() => __fake.release("delete_account", { error: "The server answered 500." }));
  await page.waitForFunction(() => document.getElementById("delete-msg").textContent ===
    "Your account could not be deleted. Nothing was changed. The server answered 500.");
  const kept = await page.evaluate(() => [__page.hasAccount(), !!__page.account, localStorage.getItem("accountCache") !== null,
    localStorage.getItem("tavrine-account-email"), document.body.dataset.access]);
  assert.deepEqual(kept, [true, true, true, "producer@example.com", "ok"]);
  // Escape closes it again once nothing runs.
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.getElementById("delete-dialog").open), false);
  await page.context().close();
});

test("success closes the dialog, forgets the account here and shows the sign-in card", async () => {
  const page = await openDialog();
  await toStepTwo(page);
  await page.fill("#delete-dialog input", "producer@example.com");
  await page.click(confirmButton);
  await page.waitForFunction(() => window.__toasts.includes("Your account is deleted"));
  await page.waitForFunction(() => document.body.dataset.access === "signedout");
  assert.deepEqual(await page.evaluate(() => __fake.callsOf("delete_account").map((c) => c.args)), [{ reason: null, comment: null }]);
  assert.equal(await page.evaluate(() => document.getElementById("delete-dialog").open), false);
  const left = await page.evaluate(() => [__page.hasAccount(), __page.account, localStorage.getItem("accountCache"),
    localStorage.getItem("tavrine-account-email")]);
  assert.deepEqual(left, [false, null, null, null]);
  assert.equal(await activeView(page), "view-account");
  assert.equal(await page.isVisible("#login-card"), true);
  assert.equal(await page.textContent("#account-foot-label"), "Sign in");
  assert.ok((await toasts(page)).includes("Your account is deleted"));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the preview deletes nothing and says where it happens", async () => {
  const page = await h.open();
  await page.click('[data-view="account"]');
  await page.click("#delete-start");
  await toStepTwo(page);
  await page.fill("#delete-dialog input", "Producer@Example.com");
  await page.click(confirmButton);
  assert.equal(await page.textContent("#delete-msg"), "Accounts are deleted inside the app.");
  assert.equal(await page.getAttribute("body", "data-access"), "ok");
  assert.equal(await page.evaluate(() => document.getElementById("delete-dialog").open), true);
  await page.context().close();
});
