// Settings through the fake bridge: the update card, banner and install, the
// connection check, problem reports (also under a chat answer), the mail to
// support and removal from the computer.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, toasts, WINDOWS_UA } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const HOSTILE = `<img src=x onerror="window.__pwned=1">`;

async function openSettings(answers, extra = {}) {
  const page = await h.open(Object.assign({ bridge: { answers: answers || {} }, storage: { welcomed: "true" } }, extra));
  await page.click('.foot-item[data-view="settings"]');
  return page;
}
const callsOf = (page, name) => page.evaluate((n) => window.__fake.callsOf(n).map((c) => c.args), name);
const status = (page) => page.$eval("#update-status", (s) => [s.className, s.textContent]);
const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
const waitToast = (page, text) => page.waitForFunction((t) => window.__toasts.includes(t), text);

test("update events: the version line, the dot and the title-bar button from any view", async () => {
  const page = await openSettings();
  assert.equal(await page.textContent("#update-title"), "Tavrine Studio 0.1.1");
  assert.deepEqual(await status(page), ["update-status", "Checking for updates..."]);
  await emit(page, "update-error", null);
  assert.deepEqual(await status(page), ["update-status err", "Could not check for updates"]);
  await emit(page, "update-none", null);
  assert.deepEqual(await status(page), ["update-status ok", "You're up to date"]);

  await page.click('[data-view="assistant"]');
  await emit(page, "update-available", HOSTILE);
  assert.deepEqual(await status(page), ["update-status ready", `Version ${HOSTILE} is ready to install`]);
  assert.equal(await page.textContent("#update-sub"), `Version ${HOSTILE} is ready.`);
  assert.equal(await page.isVisible("#update-banner"), true);
  assert.equal(await page.getAttribute("#update-banner", "title"), `Version ${HOSTILE} is ready. Click to restart and install.`);
  assert.equal(await page.getAttribute('.foot-item[data-view="settings"]', "class"), "foot-item has-update");
  assert.equal(await page.$eval("#update-install", (b) => b.hidden), false);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});

// The loop tells its news once at start, before the page listens, then only six hours later:
// the page asks for the latest once its listeners stand, and news heard meanwhile is newer.
test("update news told before the page listened still reaches the card and the title bar", async () => {
  const cases = [
    { name: "off", news: { event: "update-off", payload: null }, status: ["update-status", "Updates are off in this copy"] },
    { name: "none", news: { event: "update-none", payload: null }, status: ["update-status ok", "You're up to date"] },
    { name: "error", news: { event: "update-error", payload: null }, status: ["update-status err", "Could not check for updates"] },
    { name: "available", news: { event: "update-available", payload: "0.2.0" }, status: ["update-status ready", "Version 0.2.0 is ready to install"], banner: true },
    { name: "no check ended yet", news: null, status: ["update-status", "Checking for updates..."] },
    { name: "unknown news", news: { event: "update-later", payload: null }, status: ["update-status", "Checking for updates..."] },
  ];
  for (const c of cases) {
    const page = await openSettings({ update_state: { value: c.news } });
    await page.evaluate(() => window.__fake.barrier());
    assert.equal((await callsOf(page, "update_state")).length, 1, c.name);
    assert.deepEqual(await status(page), c.status, c.name);
    assert.equal(await page.isVisible("#update-banner"), !!c.banner, c.name);
    if (c.banner) {
      assert.equal(await page.getAttribute("#update-banner", "title"), "Version 0.2.0 is ready. Click to restart and install.");
      assert.equal(await page.$eval('.foot-item[data-view="settings"]', (item) => item.classList.contains("has-update")), true);
    }
    assert.deepEqual(page.errors, [], c.name);
    await page.context().close();
  }

  // An event heard while the question was on its way is newer than its answer.
  const page = await openSettings({ update_state: { hold: true } });
  await page.waitForFunction(() => window.__fake.heldCount("update_state") === 1);
  await emit(page, "update-none", null);
  await page.evaluate(() => window.__fake.release("update_state", { value: { event: "update-error", payload: null } }));
  await page.evaluate(() => window.__fake.barrier());
  assert.deepEqual(await status(page), ["update-status ok", "You're up to date"]);
  await page.context().close();
});

// At start the version's answer, the replayed news and the loop's event come in any order: the
// line an update's news wrote is never put back to the card's first line.
test("the update card's second line tells the version announced, whatever order the answers come in", async () => {
  const steps = {
    news: (page) => page.evaluate(() => window.__fake.release("update_state", { value: { event: "update-available", payload: "0.2.0" } })),
    "no news": (page) => page.evaluate(() => window.__fake.release("update_state", { value: null })),
    event: (page) => emit(page, "update-available", "0.2.0"),
    version: (page) => page.evaluate(() => window.__fake.release("app.getVersion", { value: "0.1.1" })),
  };
  const orders = [
    ["the version's answer after the replayed news", ["news", "version"]],
    ["the version's answer before the replayed news", ["version", "news"]],
    ["the version's answer after the news heard as an event", ["event", "version", "no news"]],
  ];
  for (const [name, order] of orders) {
    const page = await openSettings({}, { bridge: { answers: { update_state: { hold: true } }, holdHost: ["app.getVersion"] } });
    await page.waitForFunction(() => window.__fake.heldCount("update_state") === 1 && window.__fake.heldCount("app.getVersion") === 1);
    for (const step of order) {
      await steps[step](page);
      await page.evaluate(() => window.__fake.barrier());
    }
    assert.equal(await page.textContent("#update-title"), "Tavrine Studio 0.1.1", name);
    assert.equal(await page.textContent("#update-sub"), "Version 0.2.0 is ready.", name);
    assert.deepEqual(await status(page), ["update-status ready", "Version 0.2.0 is ready to install"], name);
    assert.deepEqual(page.errors, [], name);
    await page.context().close();
  }
});

// A copy built without updates: the loop's event and the program's answer to a
// check by hand both show updates as off, and nothing blames the connection.
test("updates not set up: off on the card, by the loop's news or by a check by hand", async () => {
  const NOT_SET_UP = "Updates are not set up in this copy of Tavrine Studio.";
  const cases = [
    { name: "the loop's event", act: (page) => emit(page, "update-off", null) },
    {
      name: "a check by hand",
      act: async (page) => {
        await page.click("#update-check");
        await waitToast(page, NOT_SET_UP);
        assert.equal(await page.$eval("#toast", (t) => t.classList.contains("error")), false, "a plain toast");
      },
    },
  ];
  for (const c of cases) {
    const page = await openSettings({ check_update: { error: NOT_SET_UP } });
    await c.act(page);
    assert.deepEqual(await status(page), ["update-status", "Updates are off in this copy"], c.name);
    assert.equal(await page.textContent("#update-check"), "Check for updates", c.name);
    const shown = await page.evaluate(() => window.__toasts);
    assert.ok(!shown.some((t) => /connection/i.test(t)), `${c.name}: ${shown}`);
    await page.context().close();
  }
});

test("checking by hand: none, a version, a failure; install and its failure", async () => {
  const page = await openSettings({ check_update: { value: null }, install_update: { hold: true } });
  await page.click("#update-check");
  await waitToast(page, "You have the latest version");
  assert.deepEqual(await status(page), ["update-status ok", "You're up to date"]);
  assert.equal(await page.isVisible("#update-banner"), false);

  await page.evaluate(() => window.__fake.answer("check_update", { error: "Could not reach the release server." }));
  await page.click("#update-check");
  await waitToast(page, "Could not check for updates. Check your connection.");
  assert.deepEqual(await status(page), ["update-status err", "Could not check for updates"]);
  assert.equal(await page.$eval("#toast", (t) => t.classList.contains("error")), true);

  await page.evaluate(() => window.__fake.answer("check_update", { value: "0.2.0" }));
  await page.click("#update-check");
  await waitToast(page, "Version 0.2.0 is ready to install");
  assert.deepEqual(await status(page), ["update-status ready", "Version 0.2.0 is ready to install"]);
  assert.equal(await page.isVisible("#update-banner"), true);
  assert.equal(await page.getAttribute("#update-banner", "title"), "Restarts the app to finish installing");
  assert.equal(await page.textContent("#update-check"), "Check for updates");
  assert.equal(await page.isEnabled("#update-check"), true);

  // The card's button runs the banner's path.
  await page.click("#update-install");
  assert.equal(await page.textContent("#update-banner"), "Installing…");
  assert.equal(await page.isEnabled("#update-banner"), false);
  await page.evaluate(() => window.__fake.release("install_update", { error: "The package signature is not valid." }));
  await waitToast(page, "The package signature is not valid.");
  assert.equal(await page.$eval("#toast", (t) => t.classList.contains("error")), false, "a plain toast");
  assert.equal(await page.textContent("#update-banner"), "Update failed. Try again.");
  await page.click("#update-banner");
  assert.equal(await page.evaluate(() => window.__fake.heldCount("install_update")), 1);
  assert.deepEqual(await callsOf(page, "install_update"), [{}, {}]);
  await page.context().close();
});

test("the connection check's rows", async () => {
  const cases = [
    { name: "all well", answers: {}, rows: [
      ["check-row ok", "Ableton Live is connected", "128 BPM, 12 tracks"],
      ["check-row ok", "Tavrine is ready", null],
      ["check-row ok", "You are signed in", null]] },
    { name: "all wrong", answers: { ableton_status: { error: "boom" }, engine_status: { value: { setup: "error", message: HOSTILE } },
      has_account: { value: false } }, rows: [
      ["check-row bad", "Ableton Live is not connected", "Open Live. If it is open: quit it completely (Ctrl+Q) and open it again, then in Settings > Link, Tempo & MIDI choose Tavrine as a Control Surface, with Input and Output set to None."],
      ["check-row bad", "Tavrine could not finish setting up", HOSTILE],
      ["check-row bad", "You are signed out", "Sign in in My account."]] },
    { name: "preparing, no tempo, engine unreadable", answers: { ableton_status: { value: { connected: true, tempo: 0, tracks: 3 } },
      engine_status: { value: { setup: "running" } } }, rows: [
      ["check-row ok", "Ableton Live is connected", null],
      ["check-row bad", "Tavrine is still preparing", "A minute or two, on the first launch only."],
      ["check-row ok", "You are signed in", null]] },
    { name: "engine rejects", answers: { engine_status: { error: "x" } }, rowAt: 1, row: ["check-row ok", "Tavrine is ready", null] },
    { name: "preview", preview: true, rows: [
      ["check-row ok", "Ableton Live is connected", "125 BPM, 12 tracks"],
      ["check-row ok", "Tavrine is ready", null],
      ["check-row ok", "You are signed in", null]] },
  ];
  for (const c of cases) {
    const page = c.preview ? await h.open({ storage: { welcomed: "true" } }) : await openSettings(c.answers);
    if (c.preview) await page.click('.foot-item[data-view="settings"]');
    await page.click("#help-check");
    await page.waitForSelector("#help-result:not([hidden]) .check-row");
    const rows = await page.$$eval(".check-row", (rs) => rs.map((r) => [r.className, r.querySelector("b").textContent,
      r.querySelector(".check-detail") ? r.querySelector(".check-detail").textContent : null]));
    if (c.rows) assert.deepEqual(rows, c.rows, c.name);
    else assert.deepEqual(rows[c.rowAt], c.row, c.name);
    assert.equal(await page.textContent("#help-check"), "Check the connection", c.name);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.context().close();
  }
});

test("a report from Settings: refused when blank, with and without details, and failed", async () => {
  const page = await openSettings({ report_problem: { hold: true } });
  await page.click("#report-open");
  assert.equal(await page.evaluate(() => document.activeElement.id), "report-text");
  await page.fill("#report-text", "  \n  ");
  await page.click("#report-send");
  await waitToast(page, "Say in a few words what happened.");
  assert.deepEqual(await callsOf(page, "report_problem"), []);

  await page.fill("#report-text", "  Live froze when I asked for a bass line  ");
  await page.uncheck("#report-details");
  await page.click("#report-send");
  assert.equal(await page.textContent("#report-send"), "Sending...");
  await page.evaluate(() => window.__fake.release("report_problem", { error: "Sign in to send a report, or email support." }));
  await waitToast(page, "Sign in to send a report, or email support.");
  assert.equal(await page.isVisible("#report-form"), true);
  assert.equal(await page.inputValue("#report-text"), "  Live froze when I asked for a bass line  ");

  await page.check("#report-details");
  await page.click("#report-send");
  await page.evaluate(() => window.__fake.release("report_problem", { value: null }));
  await waitToast(page, "Thanks, your report was sent. We read every one.");
  assert.equal(await page.isVisible("#report-form"), false);
  assert.equal(await page.textContent("#report-send"), "Send report");
  await page.click("#report-open");
  assert.equal(await page.inputValue("#report-text"), "");
  assert.deepEqual(await callsOf(page, "report_problem"), [
    { message: "Live froze when I asked for a bass line", details: false, excerpt: null },
    { message: "Live froze when I asked for a bass line", details: true, excerpt: null },
  ]);
  await page.context().close();
});

test("reporting one answer: its excerpt cut whole, unticked, without a question, and failed", async () => {
  const page = await h.open({ bridge: { answers: { chat_history: { value: { project: null, memo: [], messages: [] } } } },
    storage: { welcomed: "true" } });
  // 1999 units and then an emoji of two: the cut keeps the emoji out rather than half of it.
  const question = "q".repeat(1999) + "😀" + "tail";  // 2005 units
  const answer = "a".repeat(5999) + "😀";
  await page.evaluate(([q, a]) => {
    __page.addSavedMsg("assistant", "An answer with no question before it");
    __page.addSavedMsg("user", q);
    __page.addSavedMsg("assistant", a + "\n[[replies: Yes | No]]");
    __page.addSavedMsg("assistant", "**Second** answer\n[[replies: More | Less]]");
  }, [question, answer]);
  const send = async (text) => {
    await page.fill("#answer-report-text", text);
    await page.click("#answer-report-send");
  };

  await page.evaluate(() => document.querySelectorAll(".msg-report")[1].click());
  assert.equal(await page.evaluate(() => document.getElementById("report-dialog").open), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "answer-report-text");
  await send("   ");
  await waitToast(page, "Say in a few words what went wrong.");
  await page.evaluate(() => window.__fake.answer("report_problem", { error: "Reports cannot be received yet. Email support instead." }));
  await send("It cut off");
  await waitToast(page, "Reports cannot be received yet. Email support instead.");
  assert.equal(await page.evaluate(() => document.getElementById("report-dialog").open), true);
  assert.equal(await page.inputValue("#answer-report-text"), "It cut off");
  await page.evaluate(() => window.__fake.answer("report_problem", { value: null }));
  await page.click("#answer-report-send");
  await waitToast(page, "Thanks, your report was sent. We read every one.");
  assert.equal(await page.evaluate(() => document.getElementById("report-dialog").open), false);

  // The second answer's question is the same message; its raw text is sent without the replies line.
  await page.evaluate(() => document.querySelectorAll(".msg-report")[2].click());
  assert.equal(await page.inputValue("#answer-report-text"), "");
  assert.equal(await page.isChecked("#answer-report-excerpt"), true);
  await send("Too short");
  await waitToast(page, "Thanks, your report was sent. We read every one.");
  await page.evaluate(() => document.querySelectorAll(".msg-report")[2].click());
  await page.uncheck("#answer-report-excerpt");
  await page.uncheck("#answer-report-details");
  await send("Again");
  await page.waitForFunction(() => window.__fake.callsOf("report_problem").length === 4);
  await page.evaluate(() => document.querySelectorAll(".msg-report")[0].click());
  await send("No question here");
  await page.waitForFunction(() => window.__fake.callsOf("report_problem").length === 5);

  const calls = await callsOf(page, "report_problem");
  assert.deepEqual(calls.map((c) => [c.message, c.details, c.excerpt && c.excerpt.question.length, c.excerpt && c.excerpt.answer.length]),
    [["It cut off", true, 1999, 5999], ["It cut off", true, 1999, 5999], ["Too short", true, 1999, 17],
      ["Again", false, null, null], ["No question here", true, 0, 36]]);
  assert.equal(calls[0].excerpt.question, "q".repeat(1999));
  assert.equal(calls[2].excerpt.answer, "**Second** answer");
  assert.equal(calls[3].excerpt, null);
  assert.deepEqual(calls[4].excerpt, { question: "", answer: "An answer with no question before it" });
  await page.context().close();
});

test("removal: the dialog's last line names what each system's build starts", async () => {
  const cases = [
    [{ bridge: { answers: {}, platform: "linux" } }, "Once the app has closed, its own folder is removed too, with any folder it made that is left empty."],
    [{ bridge: { answers: {}, platform: "windows" } }, "Windows' uninstaller then opens to remove the app itself."],
    [{ bridge: { answers: {}, platform: "macos" } }, "The app then shows itself in the Finder: drag it to the Trash to finish."],
  ];
  for (const [options, line] of cases) {
    const page = await h.open(Object.assign({ storage: { welcomed: "true" } }, options, options.bridge.platform === "windows" ? { userAgent: WINDOWS_UA } : {}));
    await page.click('.foot-item[data-view="settings"]');
    await page.click("#remove-start");
    assert.equal(await page.textContent("#remove-next"), line, options.bridge.platform);
    await page.context().close();
  }
});

test("removal: the dialog, its cancel, its failure; and the preview's notices", async () => {
  const page = await openSettings({ remove_from_computer: { error: "Could not find the program's own file." } });
  await page.click("#remove-start");
  assert.equal(await page.evaluate(() => document.getElementById("remove-dialog").open), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "remove-dialog");
  assert.equal(await page.textContent("#remove-next"), "Once the app has closed, its own folder is removed too, with any folder it made that is left empty.");
  await page.click("#remove-cancel");
  assert.equal(await page.evaluate(() => document.getElementById("remove-dialog").open), false);
  assert.deepEqual(await callsOf(page, "remove_from_computer"), []);
  await page.click("#remove-start");
  await page.click("#remove-go");
  await waitToast(page, "Could not find the program's own file.");
  assert.equal(await page.evaluate(() => document.getElementById("remove-dialog").open), true);
  assert.deepEqual(await callsOf(page, "remove_from_computer"), [{}]);
  await page.context().close();

  const preview = await h.open({ storage: { welcomed: "true" },
    userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36" });
  await preview.click('.foot-item[data-view="settings"]');
  assert.equal(await preview.textContent("#update-title"), "Tavrine Studio (browser preview)");
  assert.deepEqual(await status(preview), ["update-status ok", "You're up to date"]);
  await preview.click("#update-check");
  await preview.click("#remove-start");
  assert.equal(await preview.textContent("#remove-next"), "The app then shows itself in the Finder: drag it to the Trash to finish.");
  await preview.click("#remove-go");
  await preview.click("#report-open");
  await preview.fill("#report-text", "Hello");
  await preview.click("#report-send");
  assert.deepEqual(await toasts(preview), ["Updates are checked inside the app", "Removal runs inside the app", "Reports are sent from the app"]);
  assert.equal(await preview.evaluate(() => document.getElementById("remove-dialog").open), false);
  assert.deepEqual(preview.errors, []);
  await preview.context().close();
});

test("mail to support goes through open_external, with a notice when it cannot", async () => {
  const page = await openSettings({ open_external: { value: null } });
  await page.click("#support-mail");
  await page.waitForFunction(() => window.__fake.callsOf("open_external").length === 1);
  const [{ url }] = await callsOf(page, "open_external");
  const address = new URL(url);
  assert.equal(address.protocol + address.pathname, "mailto:support@tavrine.studio");
  assert.equal(address.searchParams.get("subject"), "Tavrine Studio: help");
  assert.equal(address.searchParams.get("body"), "\n\n\n---\nTavrine Studio 0.1.1\nAbleton Live: Connected\nSystem: other");
  assert.match(url, /\?subject=Tavrine%20Studio%3A%20help&body=%0A%0A%0A---%0A/);
  await page.evaluate(() => window.__fake.answer("open_external", { error: "This address cannot be opened." }));
  await page.click("#support-mail");
  await waitToast(page, "Write to support@tavrine.studio");
  await page.context().close();
});

test("screenshots of Settings and the answer report at the start size and a wide size", async () => {
  for (const [size, viewport] of Object.entries({ start: { width: 460, height: 860 }, wide: { width: 1280, height: 860 } })) {
    const page = await openSettings({ has_account: { value: true }, engine_status: { value: { setup: "running" } } }, { viewport });
    await emit(page, "update-available", "0.2.0");
    await page.click("#help-check");
    await page.waitForSelector(".check-row");
    await page.click("#report-open");
    const overflow = await page.evaluate(() => {
      const view = document.querySelector(".view.active");
      return document.documentElement.scrollWidth > innerWidth || view.scrollWidth > view.clientWidth;
    });
    assert.equal(overflow, false, size);
    await h.screenshot(page, `settings-help-${size}`);
    await page.evaluate(() => document.querySelector(".view.active").scrollTo(0, 10000));
    await page.click("#remove-start");
    await h.screenshot(page, `settings-remove-${size}`);
    await page.click("#remove-cancel");
    await page.click('[data-view="assistant"]');
    await page.evaluate(() => { __page.addSavedMsg("user", "Make the kick punchier"); __page.addSavedMsg("assistant", "I raised the kick by **2 dB**."); });
    await page.evaluate(() => document.querySelector(".msg-report").click());
    await h.screenshot(page, `report-dialog-${size}`);
    await page.context().close();
  }
});
