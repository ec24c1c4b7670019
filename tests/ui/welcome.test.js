// The welcome guide through the fake bridge: from the first start to the chat.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, toasts, activeView } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const KNOWN = { path: "/home/p/Samples", label: "Samples", files: 12, enabled: true };
const FOUND = [
  { enabled: true, files: 40, label: "Samples again", path: "/home/p/Samples" },
  { enabled: true, files: 5672, label: "Splice", path: "/home/p/Splice/sounds" },
  { enabled: true, files: 1127, label: "Ableton User Library", path: "/home/p/Music/Ableton/User Library/Samples" },
];

function firstStart(answers, options = {}) {
  return h.open({
    storage: options.storage,
    bridge: { answers: Object.assign({
      ableton_status: { value: { connected: false, tempo: null, tracks: null } },
      save_profile: { value: "/data/profile.json" },
      sample_index_info: { value: null },
      index_samples: { value: { banks: [], file_count: 0, updated: null } },
      count_audio: { value: 3 },
    }, answers) },
  });
}

const callsOf = (page, name) => page.evaluate((n) => window.__fake.callsOf(n).map((c) => c.args), name);
const bankRows = (page) => page.$$eval("#welcome-banks .bank-row", (rows) => rows.map((r) => ({
  name: r.querySelector(".bank-name").textContent, off: r.classList.contains("off") })));

test("first start, signed in: account, Live, found folders merged by path, then Start saves, indexes and opens the chat", async () => {
  const profile = { version: 1, sample_banks: [KNOWN], plugins: [], notes: "" };
  const page = await firstStart({
    load_studio: { value: { profile, devices: null, catalogue: null, enhance: true } },
    detect_sample_banks: { value: FOUND },
    // The stored index covers the known folder only, so the boot builds nothing.
    sample_index_info: { value: { banks: ["/home/p/Samples"], file_count: 12, updated: "x" } },
  });
  assert.equal(await activeView(page), "view-welcome");
  assert.equal(await page.textContent("#welcome-progress"), "Step 1 of 3");
  assert.equal(await page.textContent("#welcome-account-title"), "Your account");
  assert.equal(await page.textContent("#welcome-account-line"), "Signed in as producer@example.com.");
  await page.click("#welcome-account-actions button");
  assert.equal(await page.textContent("#welcome-progress"), "Step 2 of 3");
  assert.equal(await page.isVisible("#welcome-conn-steps"), true);
  await page.click("#welcome-conn-next");
  assert.equal(await page.textContent("#welcome-progress"), "Step 3 of 3");
  await page.waitForFunction(() => document.querySelectorAll("#welcome-banks .bank-row").length === 3);
  assert.equal(await page.textContent("#welcome-banks-intro"),
    "Tavrine found these on your computer. Switch off any it should leave alone.");
  assert.deepEqual((await bankRows(page)).map((r) => r.name), ["Samples", "Splice", "Ableton User Library"]);

  // A switch flipped off dims its row and saves nothing yet; a chosen folder is added without a notice.
  await page.click("#welcome-banks .bank-row:nth-child(2) .switch");
  assert.deepEqual((await bankRows(page))[1], { name: "Splice", off: true });
  await page.evaluate(() => window.__fake.dialogAnswer("/home/p/Samples"));
  await page.click("#welcome-add-bank");
  await page.waitForFunction(() => document.querySelectorAll("#welcome-banks .bank-row").length === 4);
  assert.equal((await callsOf(page, "save_profile")).length, 0);
  assert.deepEqual(await toasts(page), []);

  // Showing step 3 again does not detect again.
  await page.evaluate(() => __page.welcomeGo(3));
  assert.equal((await callsOf(page, "detect_sample_banks")).length, 1);

  await page.click("#welcome-start");
  await page.waitForFunction(() => document.querySelector(".view.active").id === "view-assistant");
  const [{ profile: saved }] = await callsOf(page, "save_profile");
  assert.deepEqual(saved.sample_banks, [KNOWN,
    { path: "/home/p/Splice/sounds", label: "Splice", files: 5672, enabled: false },
    { path: "/home/p/Music/Ableton/User Library/Samples", label: "Ableton User Library", files: 1127, enabled: true },
    { path: "/home/p/Samples", label: "Samples", files: 3, enabled: true }]);
  assert.equal(await page.evaluate(() => localStorage.getItem("welcomed")), "true");
  await page.waitForFunction(() => window.__fake.callsOf("index_samples").length === 1);
  // My studio shows what the guide saved.
  assert.equal(await page.$$eval("#bank-list .bank-row", (rows) => rows.length), 4);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("first start with nothing found: the empty intro, and Start saves no banks and asks for no index", async () => {
  const page = await firstStart({ has_account: { value: false }, detect_sample_banks: { error: "task 3 panicked" } });
  assert.equal(await page.textContent("#welcome-account-title"), "Sign in");
  assert.equal(await page.isVisible("#welcome-signin"), true);
  await page.evaluate(() => __page.welcomeGo(3));
  await page.waitForFunction(() => document.getElementById("welcome-banks-intro").textContent.startsWith("No sample"));
  assert.equal(await page.textContent("#welcome-banks-intro"),
    "No sample folder found in the usual places. Add yours, or skip: Tavrine also works with Live's own sounds.");
  await page.click("#welcome-start");
  await page.waitForFunction(() => document.querySelector(".view.active").id === "view-assistant");
  const [{ profile: saved }] = await callsOf(page, "save_profile");
  assert.deepEqual(saved.sample_banks, []);
  assert.equal((await callsOf(page, "sample_index_info")).length, 0);
  assert.equal((await callsOf(page, "index_samples")).length, 0);
  await page.context().close();
});

test("Start while the detection is still looking waits for it, so the found folders are saved", async () => {
  const page = await firstStart({ detect_sample_banks: { hold: true } });
  await page.evaluate(() => __page.welcomeGo(3));
  assert.equal(await page.textContent("#welcome-banks-intro"), "Looking in the usual places…");
  await page.click("#welcome-start");
  assert.equal((await callsOf(page, "save_profile")).length, 0);
  await page.evaluate((found) => window.__fake.release("detect_sample_banks", { value: found }), FOUND.slice(1));
  await page.waitForFunction(() => window.__fake.callsOf("save_profile").length === 1);
  const [{ profile: saved }] = await callsOf(page, "save_profile");
  assert.deepEqual(saved.sample_banks.map((b) => b.label), ["Splice", "Ableton User Library"]);
  await page.context().close();
});

test("a failed save at Start still finishes the guide", async () => {
  const page = await firstStart({ save_profile: { error: "No space left on device (os error 28)" }, detect_sample_banks: { value: [] } });
  await page.evaluate(() => __page.welcomeGo(3));
  await page.click("#welcome-start");
  await page.waitForFunction(() => document.querySelector(".view.active").id === "view-assistant");
  assert.equal((await toasts(page)).at(-1), "Could not save your studio: No space left on device (os error 28)");
  assert.equal(await page.evaluate(() => localStorage.getItem("welcomed")), "true");
  await page.context().close();
});

test("Sign in on step 1 marks the way back and opens the account view; a finished guide stays finished", async () => {
  const page = await firstStart({ has_account: { value: false } });
  await page.click("#welcome-signin");
  assert.equal(await page.evaluate(() => __page.state.welcomeReturn), true);
  assert.equal(await activeView(page), "view-account");
  await page.context().close();

  const again = await firstStart({}, { storage: { welcomed: "true" } });
  assert.equal(await activeView(again), "view-assistant");
  await again.context().close();
});
