// Long lists through the fake bridge: Snapshots with 1,000 stored projects keeps every row an
// unchanged redraw would draw the same and changes exactly the rows whose answer changed;
// History with 1,000 chats draws them all, in order, with their dates.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

// Whole days ago, so the shown ages cannot change while the test runs.
const DAY = 86400;
const now = () => Math.floor(Date.now() / 1000);
const project = (i, extra) => Object.assign({ name: `Song ${i}`, count: 1 + (i % 50), size: 1000000 + i, last: now() - (2 + i % 9) * DAY, current: i === 0 }, extra);
const copy = (i, extra) => Object.assign({ file: `${i}.als`, taken_at: now() - (3 + i) * DAY, reason: i % 3 ? "auto" : "manual", size: 2000000 + i, tracks: 8, tempo: 120, source_mtime: 0 }, extra);

function answers(projects, snapshots) {
  return {
    snapshot_projects: { value: { projects, total: 123456789 } },
    list_snapshots: { value: { connected: true, unsaved: false, live_open: true, project: "Song 0", source: "/p/Song 0.als", folder: "/x", snapshots } },
  };
}

// Redraws the view with the given answers and tells which rows of both lists were taken out and
// put in (by their text), and how many other changes were seen inside the lists.
async function redraw(page, next) {
  return page.evaluate(async (next) => {
    const lists = ["#proj-list", "#snap-list"].map((id) => document.querySelector(id));
    const records = [];
    const watch = new MutationObserver((found) => records.push(...found));
    for (const list of lists) watch.observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
    for (const [name, answer] of Object.entries(next)) window.__fake.answer(name, answer);
    await __page.renderSnapshots();
    // Rows that are built anew come in slices, each a task; the last has run when both lists are whole.
    const projectCount = next.snapshot_projects.value.projects.length;
    while (document.querySelectorAll("#proj-list > .proj").length !== projectCount) await new Promise((r) => setTimeout(r, 0));
    records.push(...watch.takeRecords());
    watch.disconnect();
    const name = (node) => node.nodeType === Node.ELEMENT_NODE ? (node.querySelector(".snap-size") || node.querySelector("b") || node).textContent : "#text";
    const rowLevel = records.filter((r) => r.type === "childList" && lists.includes(r.target));
    return {
      added: rowLevel.flatMap((r) => Array.from(r.addedNodes, name)).sort(),
      removed: rowLevel.flatMap((r) => Array.from(r.removedNodes, name)).sort(),
      inside: records.length - rowLevel.length,
    };
  }, next);
}

test("an unchanged Snapshots redraw touches no row; a changed answer changes exactly its rows", async () => {
  const projects = Array.from({ length: 1000 }, (_, i) => project(i));
  const snapshots = Array.from({ length: 50 }, (_, i) => copy(i));
  const page = await h.open({ bridge: { answers: answers(projects, snapshots) }, storage: { welcomed: "true" } });
  await page.click('[data-view="snapshots"]');
  await page.waitForFunction(() => document.querySelectorAll("#proj-list > .proj").length === 1000);
  assert.equal(await page.locator("#snap-list > .snap").count(), 50);
  await page.evaluate(() => { window.__rowsBefore = Array.from(document.querySelectorAll("#proj-list > .proj, #snap-list > .snap")); });

  const same = await redraw(page, answers(projects, snapshots));
  assert.deepEqual(same, { added: [], removed: [], inside: 0 }, "an unchanged redraw changes nothing in the lists");
  assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll("#proj-list > .proj, #snap-list > .snap"))
    .every((row, i) => row === window.__rowsBefore[i])), true, "every row is the one drawn before");

  // One project counts another copy, one is gone, one is new at the top; one copy grew.
  const changedProjects = [project(1000, { name: "Brand New" }), ...projects.filter((p) => p.name !== "Song 500")];
  changedProjects[11] = project(10, { count: 49 });
  const changedSnapshots = snapshots.slice();
  changedSnapshots[20] = copy(20, { size: 9 * 1048576 });
  const changed = await redraw(page, answers(changedProjects, changedSnapshots));
  assert.deepEqual(changed.removed, ["1.9 MB", "Song 10", "Song 500"].sort());
  assert.deepEqual(changed.added, ["9.0 MB", "Brand New", "Song 10"].sort());
  assert.equal(changed.inside, 0);
  const shown = await page.$$eval("#proj-list > .proj", (rows) => rows.map((r) => [r.querySelector("b").textContent, r.querySelector(".small.muted:last-child").textContent]));
  assert.deepEqual(shown.map((r) => r[0]), changedProjects.map((p) => p.name), "the rows follow the answer's order");
  assert.match(shown[11][1], /^49 snapshots, /);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("History with 1,000 chats draws every row in order with its date", async () => {
  const chats = Array.from({ length: 1000 }, (_, i) => ({
    id: String(1760000000000 - i * 3600000), title: i % 7 ? `Chat ${i}` : null,
    started_at: new Date(1760000000000 - i * 3600000).toISOString(),
  }));
  const page = await h.open({ bridge: { answers: { list_chats: { value: chats }, chat_history: { value: { project: "", memo: [], messages: [] } } } },
    storage: { welcomed: "true", language: JSON.stringify("fr") }, timezoneId: "Asia/Tokyo" });
  await page.evaluate(() => __page.show("history"));
  await page.waitForFunction(() => document.querySelectorAll("#history-list .history-item").length === 1000);
  const rows = await page.$$eval("#history-list .history-item", (rs) => rs.map((r) =>
    [r.querySelector(".history-item-title").textContent, r.querySelector(".history-item-date").textContent]));
  const expected = await page.evaluate((list) => list.map((c) => [c.title || "Untitled",
    new Date(c.started_at).toLocaleString("fr-FR", { dateStyle: "medium", timeStyle: "short" })]), chats);
  assert.deepEqual(rows, expected);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
