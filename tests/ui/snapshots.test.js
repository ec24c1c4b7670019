// The Snapshots view through the fake bridge, with the clock pinned: the
// listing and its display rules, restore, deletion, the paused redraw and the
// stored projects.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, toasts } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

// 12:00 UTC, 13:00 in Berlin.
const NOW = Date.UTC(2027, 2, 10, 12, 0, 0) / 1000;
const HOSTILE = `<img src=x onerror="window.__pwned=1">`;

const entry = (file, ago, reason, size, tracks, tempo) => ({ file, taken_at: NOW - ago, reason, size, tracks, tempo, source_mtime: 0 });
// Oldest first, as the native side stores them.
const LISTING = {
  connected: true, unsaved: false, live_open: true,
  project: "Night Drive", source: "/home/p/Music/Projects/Night Drive Project/Night Drive.als", folder: "/x",
  snapshots: [
    entry("1.als", 3 * 86400, "auto", 0, 1, 118),
    entry("2.als", 7200, "before restore", 1048576, null, null),
    entry("3.als", 61, "bass line idea", 1048575, 16, null),
    entry("4.als", 59, "manual", 1500000, 0, 124.4),
  ],
};
const PROJECTS = {
  total: 3500000,
  projects: [
    { name: "Night Drive", count: 4, size: 3000000, last: NOW - 59, current: true },
    { name: "Old Song", count: 1, size: 500000, last: NOW - 2 * 86400, current: false },
  ],
};

async function openSnapshots(answers, extra = {}) {
  const page = await h.open(Object.assign({
    bridge: { answers: Object.assign({ list_snapshots: { value: LISTING }, snapshot_projects: { value: PROJECTS } }, answers) },
    storage: { welcomed: "true" },
    clockAt: (NOW - 600) * 1000,
    timezoneId: "Europe/Berlin",
  }, extra));
  await page.clock.pauseAt(NOW * 1000);
  await page.click('[data-view="snapshots"]');
  await page.waitForSelector("#proj-list .proj, #proj-list p");
  return page;
}

const rows = (page) => page.$$eval("#snap-list > .snap", (rs) => rs.map((r) => Array.from(r.querySelectorAll(
  ".snap-time b, .snap-time span, .snap-label, .snap-reason > span.muted, .snap-size")).map((n) => n.textContent)));
// Moves the pinned clock in small steps, so work that waits on a frame and then a timer gets through.
async function advance(page, ms) {
  for (let done = 0; done < ms; done += 50) await page.clock.runFor(50);
}
const callsOf = (page, name) => page.evaluate((n) => window.__fake.callsOf(n).map((c) => c.args), name);

test("the listing newest first, with every display rule, the header and the stored projects", async () => {
  const page = await openSnapshots();
  assert.deepEqual(await rows(page), [
    ["just now", "10 Mar, 12:59", "Manual save", "", "1.4 MB"],
    ["1 min ago", "10 Mar, 12:58", "Bass line idea", "16 tracks", "1024 KB"],
    ["3 d ago", "07 Mar, 13:00", "Auto save", "1 track", "1 KB"],
  ]);
  assert.equal(await page.textContent("#snap-state"), "3");
  assert.equal(await page.textContent(".snap-head b"), "Night Drive");
  assert.equal(await page.textContent(".snap-head .path"), "Night Drive Project/Night Drive.als");
  assert.equal(await page.getAttribute(".snap-head .path", "title"), LISTING.source);
  assert.equal(await page.textContent(".snap-count"), "3 snapshots, 124 BPM, kept in your User Library");
  assert.equal(await page.isEnabled("#snap-now"), true);

  // The safety copy waits behind its toggle, and stays open across redraws.
  assert.equal(await page.textContent(".safety-toggle"), "Show the safety copy from your last restore");
  const drawerHeight = () => page.$eval(".safety-wrap", (d) => d.getBoundingClientRect().height);
  assert.equal(await drawerHeight(), 0);
  await page.click(".safety-toggle");
  await advance(page, 400);
  assert.ok(await drawerHeight() > 40);
  assert.equal(await page.textContent(".snap.safety .snap-label"), "Before restoresafety copy");
  assert.equal(await page.textContent(".snap.safety .snap-size"), "1.0 MB");
  await page.evaluate(() => __page.renderSnapshots());
  assert.equal(await page.textContent(".safety-toggle.open"), "Hide the safety copy");
  assert.ok(await drawerHeight() > 40);

  assert.equal(await page.textContent("#snap-total"), "3.3 MB on disk");
  assert.deepEqual(await page.$$eval(".proj", (ps) => ps.map((p) => p.innerText.replace(/\s+/g, " ").trim())),
    ["Night Drive (open now) 4 snapshots, 2.9 MB, last one just now Delete",
      "Old Song 1 snapshot, 488 KB, last one 2 d ago Delete"]);

  const rules = await page.evaluate((now) => ({
    ago: [59, 60, 61, 3599, 3600, 7200, 86399, 86400, 3 * 86400, -30].map((d) => __page.ago(now - d)),
    weight: [0, 1, 511, 1500, 1048575, 1048576, 1500000, 13002342].map(__page.weight),
    label: ["auto", "manual", "before restore", "Before Restore", "my note", "éclair", "", null, undefined].map(__page.label),
  }), NOW);
  assert.deepEqual(rules, {
    ago: ["just now", "1 min ago", "1 min ago", "59 min ago", "1 h ago", "2 h ago", "23 h ago", "1 d ago", "3 d ago", "just now"],
    weight: ["1 KB", "1 KB", "1 KB", "1 KB", "1024 KB", "1.0 MB", "1.4 MB", "12.4 MB"],
    label: ["Auto save", "Manual save", "Before restore", "Before Restore", "My note", "Éclair", "Saved", "Saved", "Saved"],
  });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a stored project without snapshots shows its count and size but no age", async () => {
  const cases = [
    ["en", { name: "Empty", count: 0, size: 1024, last: 0, current: false }, "0 snapshots, 1 KB"],
    ["en", { name: "Gone", count: 0, size: 1024, last: null, current: false }, "0 snapshots, 1 KB"],
    ["ja", { name: "Empty", count: 0, size: 1024, last: 0, current: false }, null],
  ];
  for (const [lang, project, line] of cases) {
    const page = await h.open({ storage: { welcomed: "true", language: JSON.stringify(lang) },
      bridge: { answers: { list_snapshots: { value: LISTING }, snapshot_projects: { value: { total: 1024, projects: [project] } } } } });
    await page.evaluate(() => __page.show("snapshots"));
    await page.waitForSelector("#proj-list .proj");
    const shown = await page.textContent("#proj-list .proj-text .small");
    if (line) assert.equal(shown, line, JSON.stringify(project));
    assert.doesNotMatch(shown, /ago|last one|最新|\d+ ?d\b|日前/, `${lang}: ${shown}`);
    await page.context().close();
  }
});

test("the header's waiting lines and the state of Save & snapshot", async () => {
  const cases = [
    { name: "Live closed, nothing stored", listing: { connected: false, unsaved: false, snapshots: [] },
      projects: { projects: [], total: 0 }, head: "Live isn't connected. Open Ableton with Tavrine selected as a Control Surface.",
      enabled: false, badge: "", rows: 0, stored: "Nothing stored yet." },
    { name: "a never-saved set", listing: { connected: true, unsaved: true, snapshots: [] },
      head: "This set has never been saved.There is no file to copy yet. Press CtrlS in Live, give it a name, and snapshots start on their own. This page updates by itself.",
      enabled: false, badge: "", rows: 0 },
    { name: "only a safety copy", listing: { connected: true, project: "P", source: "/a/P.als", snapshots: [entry("9.als", 10, "BEFORE RESTORE", 5, 1, 1)] },
      head: "Waiting for the first snapshot…", enabled: true, badge: "", rows: 0, toggle: true },
    { name: "Live closed while a project is current, newest without a tempo",
      listing: { connected: false, project: "P", source: "C:\\Music\\P Project\\P.als",
        snapshots: [entry("1.als", 90, "auto", 5, 1, 120), entry("2.als", 80, "auto", 5, 1, null), entry("3.als", 70, "auto", 5, 1, 0)] },
      head: "PP Project/P.als3 snapshots, kept in your User Library", enabled: false, badge: "3", rows: 3 },
  ];
  for (const c of cases) {
    const answers = { list_snapshots: { value: c.listing } };
    if (c.projects) answers.snapshot_projects = { value: c.projects };
    const page = await openSnapshots(answers);
    const head = await page.$eval("#snap-info", (info) => Array.from(info.children).slice(0, -1).map((n) => n.textContent).join(""));
    assert.equal(head, c.head, c.name);
    assert.equal(await page.textContent(".snap-note-line"),
      "Automatic copies take the project file as it is on disk. Press CtrlS in Live first, so the copy holds what is on screen.", c.name);
    assert.equal(await page.isEnabled("#snap-now"), c.enabled, c.name);
    assert.equal(await page.textContent("#snap-state"), c.badge, c.name);
    assert.equal(await page.locator("#snap-list > .snap").count(), c.rows, c.name);
    assert.equal(await page.locator(".safety-toggle").count(), c.toggle ? 1 : 0, c.name);
    if (c.stored) assert.equal(await page.textContent("#proj-list"), c.stored, c.name);
    await page.context().close();
  }
});

test("native texts are shown as text only", async () => {
  const listing = { connected: true, project: HOSTILE, source: `/x/${HOSTILE}/${HOSTILE}.als`,
    snapshots: [entry(`${HOSTILE}.als`, 100, HOSTILE, 5, 2, 120)] };
  const page = await openSnapshots({
    list_snapshots: { value: listing },
    snapshot_projects: { value: { total: 5, projects: [{ name: HOSTILE, count: 1, size: 5, last: NOW, current: true }] } },
    jump_to_snapshot: { error: `Error: ${HOSTILE}` },
  });
  assert.equal(await page.textContent(".snap-head b"), HOSTILE);
  assert.equal(await page.textContent(".snap .snap-label"), HOSTILE);
  assert.equal(await page.textContent(".proj b"), HOSTILE);
  await page.click(".snap .snap-restore");
  await page.click(".confirm-bar .btn.primary");
  await page.waitForSelector(".snap-busy.failed");
  assert.equal(await page.textContent(".snap-busy"), HOSTILE);
  assert.deepEqual(await callsOf(page, "jump_to_snapshot"), [{ file: `${HOSTILE}.als` }]);
  assert.equal(await page.locator("img").count(), 1, "only the brand mark is an image");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});

test("restore: refused, confirmed with one restore at a time, and failed with its overlay", async () => {
  const page = await openSnapshots({ jump_to_snapshot: { hold: true } });
  // Refused: Cancel closes the question and calls nothing.
  await page.click("#snap-list > .snap >> nth=1 >> .snap-restore");
  assert.match(await page.textContent(".snap.confirming.restoring .confirm-q"), /^Jump to this version\?/);
  await page.click(".snap.confirming >> text=Cancel");
  await advance(page, 400);
  await page.waitForSelector(".snap.confirming", { state: "detached" });
  assert.deepEqual(await callsOf(page, "jump_to_snapshot"), []);

  // Opening the delete question on one row closes the restore question on another.
  await page.click("#snap-list > .snap >> nth=0 >> .snap-restore");
  await page.click("#snap-list > .snap >> nth=2 >> .drop");
  await advance(page, 400);
  assert.deepEqual(await page.$$eval("#snap-list > .snap", (rs) => rs.map((r) => r.className)), ["snap", "snap", "snap confirming"]);
  await page.click(".snap.confirming >> text=Keep it");
  await advance(page, 400);

  // Confirmed, with a second restore started while the first runs.
  await page.click("#snap-list > .snap >> nth=1 >> .snap-restore");
  await page.click(".snap.confirming >> text=Restore & open");
  await page.waitForSelector(".snap-busy:not(.failed)");
  assert.equal(await page.textContent(".snap-busy"), "Saving your set, closing it in Live, and opening that version…");
  await page.click("#snap-list > .snap >> nth=0 >> .snap-restore");
  await page.click(".snap.confirming >> text=Restore & open");
  await advance(page, 400);
  await page.waitForFunction(() => window.__toasts.includes("A restore is already under way. Wait for it to finish."));
  assert.deepEqual(await callsOf(page, "jump_to_snapshot"), [{ file: "3.als" }]);
  assert.equal(await page.locator(".snap-busy").count(), 1);

  const reads = (await callsOf(page, "list_snapshots")).length;
  await page.evaluate(() => window.__fake.answer("list_snapshots", { hold: true }));
  await page.evaluate(() => window.__fake.release("jump_to_snapshot", { value: "/home/p/Night Drive.als" }));
  await page.waitForSelector(".snap-busy", { state: "detached" });
  assert.equal(await page.textContent("#snap-info"),
    "Restored./home/p/Night Drive.alsLive is opening it now. The version you left is in the list as “Before restore”.");
  assert.ok((await toasts(page)).includes("Restored. Live is opening that version."));
  assert.equal((await callsOf(page, "list_snapshots")).length, reads + 1);
  await page.evaluate((listing) => window.__fake.release("list_snapshots", { value: listing }), LISTING);
  await page.waitForSelector(".snap-head");

  // Failed: the red overlay shows the error without its "Error:" for 12 seconds, the list read again.
  await page.evaluate(() => window.__fake.answer("jump_to_snapshot",
    { error: "Error:  Saving from Tavrine is only available on macOS for now." }));
  await page.evaluate((listing) => window.__fake.answer("list_snapshots", { value: listing }), LISTING);
  const before = (await callsOf(page, "list_snapshots")).length;
  await page.click("#snap-list > .snap >> nth=0 >> .snap-restore");
  await page.click(".snap.confirming >> text=Restore & open");
  await page.waitForSelector(".snap-busy.failed");
  assert.equal(await page.textContent(".snap-busy.failed"), "Saving from Tavrine is only available on macOS for now.");
  await page.waitForFunction((n) => window.__fake.callsOf("list_snapshots").length === n + 1, before);
  await page.clock.runFor(11900);
  assert.equal(await page.locator(".snap-busy.failed").count(), 1);
  await page.clock.runFor(200);
  await page.waitForSelector(".snap-busy", { state: "detached" });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the 8-second redraw waits while a question is open or a project deletion is armed", async () => {
  const page = await openSnapshots({});
  const reads = async () => (await callsOf(page, "list_snapshots")).length;
  let count = await reads();
  await page.clock.runFor(8000);
  await page.waitForFunction((n) => window.__fake.callsOf("list_snapshots").length === n + 1, count);

  await page.click("#snap-list > .snap >> nth=0 >> .drop");
  count = await reads();
  await page.clock.runFor(24000);
  assert.equal(await reads(), count, "no redraw while the delete question is open");
  assert.equal(await page.locator(".snap.confirming").count(), 1);
  await page.click(".snap.confirming >> text=Keep it");
  await advance(page, 400);
  await page.waitForSelector(".snap.confirming", { state: "detached" });

  // Arming a project deletion: the button changes, the redraw waits, and 6 seconds disarm it.
  await page.click(".proj >> nth=1 >> button");
  await page.waitForSelector(".proj.confirming >> text=Confirm: delete them all");
  assert.equal(await page.getAttribute(".proj.confirming button", "class"), "btn small danger");
  count = await reads();
  await page.clock.runFor(5900);
  assert.equal(await reads(), count);
  assert.equal(await page.locator(".proj.confirming").count(), 1);
  await page.clock.runFor(200);
  await page.waitForSelector(".proj.confirming", { state: "detached" });
  assert.deepEqual(await page.$$eval(".proj button", (bs) => bs.map((b) => b.textContent)), ["Delete", "Delete"]);
  await page.clock.runFor(8000);
  await page.waitForFunction((n) => window.__fake.callsOf("list_snapshots").length > n, count);
  await page.context().close();
});

test("deleting a snapshot and a project, with their failures", async () => {
  const page = await openSnapshots({ delete_snapshot: { error: "That is not a snapshot of this project." } });
  // A failed deletion: the row goes at once, the error shows, and the list read again brings it back.
  await page.click("#snap-list > .snap >> nth=1 >> .drop");
  await page.click(".snap.confirming .danger-solid");
  await advance(page, 400);
  await page.waitForFunction(() => window.__fake.callsOf("delete_snapshot").length === 1);
  assert.equal(await page.getAttribute("#snap-list > .snap.removing", "data-file"), "3.als");
  assert.ok((await toasts(page)).includes("Could not delete it: That is not a snapshot of this project."));
  const reads = (await callsOf(page, "list_snapshots")).length;
  await advance(page, 400);
  await page.waitForFunction((n) => window.__fake.callsOf("list_snapshots").length === n + 1, reads);
  await page.waitForFunction(() => document.querySelectorAll("#snap-list > .snap").length === 3);
  assert.deepEqual(await callsOf(page, "delete_snapshot"), [{ file: "3.als" }]);

  await page.evaluate(() => window.__fake.answer("delete_snapshot", { value: null }));
  await page.click("#snap-list > .snap >> nth=0 >> .drop");
  await page.click(".snap.confirming .danger-solid");
  await advance(page, 400);
  await page.waitForFunction(() => window.__toasts.includes("Snapshot deleted"));

  // A project: two clicks; another project's Delete arms that one instead.
  await page.evaluate(() => window.__fake.answer("delete_project_snapshots", { value: 1572864 }));
  await page.click(".proj >> nth=0 >> button");
  await page.waitForSelector(".proj.confirming");
  await page.click(".proj >> nth=1 >> button");
  await page.waitForFunction(() => document.querySelector(".proj.confirming b").textContent === "Old Song");
  await page.click(".proj.confirming button");
  await page.waitForFunction(() => window.__toasts.includes("Deleted, 1.5 MB freed"));
  assert.deepEqual(await callsOf(page, "delete_project_snapshots"), [{ name: "Old Song" }]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("Save & snapshot: with a note, without, refused; in the preview it only gives its notice", async () => {
  const page = await openSnapshots({ save_and_snapshot: { hold: true } });
  await page.fill("#snap-note", "  new chorus  ");
  await page.click("#snap-now");
  assert.equal(await page.textContent("#snap-now"), "Saving in Live…");
  assert.equal(await page.isEnabled("#snap-now"), false);
  await page.evaluate(() => window.__fake.release("save_and_snapshot", { value: null }));
  await page.waitForFunction(() => window.__toasts.includes("Saved and copied: new chorus"));
  assert.equal(await page.inputValue("#snap-note"), "");
  await page.click("#snap-now");
  await page.evaluate(() => window.__fake.release("save_and_snapshot", { error: "No saved Live set is open." }));
  await page.waitForFunction(() => window.__toasts.includes("No saved Live set is open."));
  assert.equal(await page.textContent("#snap-now"), "Save & snapshot");
  assert.equal(await page.isEnabled("#snap-now"), true);
  assert.deepEqual(await callsOf(page, "save_and_snapshot"), [{ reason: "new chorus" }, { reason: "manual" }]);
  await page.context().close();

  const preview = await h.open({ storage: { welcomed: "true" } });
  await preview.click('[data-view="snapshots"]');
  assert.equal(await preview.textContent("#snap-info"), "Snapshots run in the Tavrine Studio app.");
  await preview.click("#snap-now");
  assert.deepEqual(await toasts(preview), ["Snapshots run in the Tavrine Studio app."]);
  assert.deepEqual(preview.errors, []);
  await preview.context().close();
});

test("a failed Save & snapshot reads the list again: a copy it made and a set no longer saved show", async () => {
  const page = await openSnapshots({ save_and_snapshot: { error: "Live did not answer in time." } });
  const reads = (await callsOf(page, "list_snapshots")).length;
  const later = Object.assign({}, LISTING, { unsaved: true, snapshots: [...LISTING.snapshots, entry("5.als", 1, "manual", 2048, 4, 120)] });
  await page.evaluate((listing) => window.__fake.answer("list_snapshots", { value: listing }), later);
  await page.click("#snap-now");
  await page.waitForFunction(() => window.__toasts.includes("Live did not answer in time."));
  await page.waitForFunction(() => document.querySelectorAll("#snap-list > .snap").length === 4);
  assert.equal((await callsOf(page, "list_snapshots")).length, reads + 1);
  assert.equal(await page.textContent("#snap-now"), "Save & snapshot");
  assert.equal(await page.isEnabled("#snap-now"), false);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("screenshots of the view at the start size and a wide size", async () => {
  for (const [size, viewport] of Object.entries({ start: { width: 460, height: 860 }, wide: { width: 1280, height: 860 } })) {
    const page = await openSnapshots({ jump_to_snapshot: { error: "Saving from Tavrine is only available on macOS for now." } }, { viewport });
    await page.click(".safety-toggle");
    await page.click("#snap-list > .snap >> nth=0 >> .snap-restore");
    await advance(page, 400);
    const overflow = await page.evaluate(() => {
      const view = document.querySelector(".view.active");
      return document.documentElement.scrollWidth > innerWidth || view.scrollWidth > view.clientWidth;
    });
    assert.equal(overflow, false, size);
    await h.screenshot(page, `snapshots-${size}`);
    await page.click(".snap.confirming .btn.primary");
    await page.waitForSelector(".snap-busy.failed");
    await page.click(".proj >> nth=1 >> button");
    await page.waitForSelector(".proj.confirming");
    await page.evaluate(() => document.querySelector(".proj.confirming").scrollIntoView());
    await h.screenshot(page, `snapshots-failed-${size}`);
    await page.context().close();
  }
});

// Records, task by task, the copies laid out to ready the view for its first showing: a mutation
// observer's callback runs once after each task, so each call holds one task's copies.
function watchReadying() {
  window.__readying = [];
  new MutationObserver((records) => {
    const copies = records.flatMap((r) => Array.from(r.addedNodes)).filter((node) => node.classList && node.classList.contains("unseen"));
    if (!copies.length) return;
    window.__readying.push({
      booted: document.documentElement.dataset.booted === "true",
      copies: copies.length,
      gone: copies.every((copy) => !copy.isConnected),
      ids: copies.flatMap((copy) => [copy, ...copy.querySelectorAll("[id]")].map((node) => node.id)),
      snapRows: copies.reduce((n, copy) => n + copy.querySelectorAll(".snap").length, 0),
      projRows: copies.reduce((n, copy) => n + copy.querySelectorAll(".proj").length, 0),
      title: copies.some((copy) => copy.querySelector(".view-title")),
    });
  }).observe(document, { childList: true, subtree: true });
}

test("the view is readied for its first showing after the boot, a part per task, unseen, and left as it was", async () => {
  const page = await h.open({
    bridge: { answers: { list_snapshots: { value: LISTING }, snapshot_projects: { value: PROJECTS } } },
    storage: { welcomed: "true" },
    beforeLoad: (p) => p.addInitScript(watchReadying),
  });
  await page.waitForSelector("#proj-list .proj", { state: "attached" });
  const before = await page.evaluate(() => {
    window.__rowsBefore = Array.from(document.querySelectorAll("#snap-list > *, #proj-list > *"));
    return document.querySelector("#view-snapshots").outerHTML;
  });
  // The stored projects' first row is the last part readied.
  await page.waitForFunction(() => window.__readying.some((task) => task.projRows), null, { timeout: 20000 });
  const tasks = await page.evaluate(() => window.__readying);

  assert.ok(tasks.every((task) => task.booted), "nothing is readied before the page has booted");
  assert.ok(tasks.every((task) => task.copies === 1 && task.gone), "one part per task, taken out in the same task");
  assert.ok(tasks.some((task) => task.title), "the title");
  for (const id of ["snap-note", "snap-info", "snap-list", "snap-storage", "proj-list"]) assert.ok(tasks.some((task) => task.ids.includes(id)), id);
  // A list's first row stands for its rows, and it is alone in its task.
  assert.deepEqual(tasks.filter((task) => task.snapRows).map((task) => task.snapRows), [1]);
  assert.deepEqual(tasks.filter((task) => task.projRows).map((task) => task.projRows), [1]);

  // Left as it was: hidden, every row the same node.
  assert.equal(await page.evaluate(() => document.querySelector("#view-snapshots").outerHTML), before);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("#view-snapshots")).display), "none");
  assert.ok(await page.evaluate(() => Array.from(document.querySelectorAll("#snap-list > *, #proj-list > *"))
    .every((row, i) => row === window.__rowsBefore[i])));
  assert.equal(await page.evaluate(() => document.querySelectorAll(".unseen").length), 0);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
