// Long lists through the fake bridge: History with 1,000 chats and Snapshots with 1,000 stored
// projects draw only the rows in view, yet scrolling through them shows every row in the answer's
// order with what it shows, to a screen reader as one list of 1,000; an unchanged Snapshots redraw
// touches nothing and a changed answer changes exactly its rows; focus, tab order and an open
// question survive scrolling; the row on screen stays put on a redraw.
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
const chat = (i) => ({ id: String(1760000000000 - i * 3600000), title: i % 7 ? `Chat ${i}` : null,
  started_at: new Date(1760000000000 - i * 3600000).toISOString() });
// Every row should be drawn: a thousand of them in the page means the list is not windowed.
const MOST_DRAWN = 150;

function answers(projects, snapshots) {
  return {
    snapshot_projects: { value: { projects, total: 123456789 } },
    list_snapshots: { value: { connected: true, unsaved: false, live_open: true, project: "Song 0", source: "/p/Song 0.als", folder: "/x", snapshots } },
  };
}

// Page-side helpers, installed before each test's page loads.
function pageHelpers() {
  window.__frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  window.__view = (list) => {
    for (let node = list.parentElement; node; node = node.parentElement) {
      if (getComputedStyle(node).overflowY === "auto") return node;
    }
    return document.scrollingElement;
  };
  // The drawn rows of a list as [place in the set, text], and whether the pane's middle line is
  // on a row (nothing blank where rows should be).
  window.__drawn = (selector, text) => {
    const list = document.querySelector(selector);
    return Array.from(list.querySelectorAll(":scope > [role=listitem]"), (row) => [Number(row.getAttribute("aria-posinset")), text(row)]);
  };
  // Waits for frames until the rows cover the part of the list in the pane (the list's redraw
  // after a scroll comes in a frame); fails after a generous number of frames.
  window.__covered = async (list) => {
    for (let frames = 0; frames < 300; frames++) {
      await window.__frame();
      const pane = window.__view(list).getBoundingClientRect();
      const box = list.getBoundingClientRect();
      const style = getComputedStyle(list);
      const top = Math.max(pane.top, box.top + parseFloat(style.paddingTop)) + 1;
      const bottom = Math.min(pane.bottom, box.bottom - parseFloat(style.paddingBottom)) - 1;
      if (bottom <= top) return true;
      const rows = Array.from(list.querySelectorAll(":scope > [role=listitem]"), (row) => row.getBoundingClientRect());
      // Every 20 px of the list in view lies on a row or on the gap between two drawn rows.
      let covered = true;
      for (let y = top; y <= bottom && covered; y += 20) {
        covered = rows.some((r, i) => (r.top <= y && y <= r.bottom) || (rows[i + 1] && r.bottom <= y && y <= rows[i + 1].top && rows[i + 1].top - r.bottom < 20));
      }
      if (covered) return true;
    }
    return false;
  };
  // Scrolls the list's pane through the whole list and gathers every row by its place in the set.
  window.__readAll = async (selector, textSource) => {
    const text = new Function("row", "return (" + textSource + ")(row)");
    const list = document.querySelector(selector);
    const pane = window.__view(list);
    const seen = new Map();
    const sizes = new Set();
    let most = 0;
    let blank = 0;
    for (let at = 0; ; at += Math.max(40, pane.clientHeight / 2)) {
      pane.scrollTop = at;
      if (!(await window.__covered(list))) blank++;
      const rows = list.querySelectorAll(":scope > [role=listitem]");
      most = Math.max(most, rows.length);
      for (const row of rows) {
        sizes.add(row.getAttribute("aria-setsize"));
        seen.set(Number(row.getAttribute("aria-posinset")), text(row));
      }
      if (pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1) break;
    }
    pane.scrollTop = 0;
    const places = Array.from(seen.keys()).sort((a, b) => a - b);
    return { texts: places.map((place) => seen.get(place)), places, sizes: Array.from(sizes), most, blank,
      role: list.getAttribute("role") };
  };
}

async function open(options) {
  return h.open(Object.assign({ beforeLoad: (page) => page.addInitScript(pageHelpers) }, options));
}

const projectText = (row) => [row.querySelector("b").textContent, row.querySelector(".proj-text > .small.muted").textContent];
const historyText = (row) => [row.querySelector(".history-item-title").textContent, row.querySelector(".history-item-date").textContent];

// Redraws the view with the given answers and tells what changed in both lists: the rows put in
// and taken out (by their text), rows moved (taken out and put back), and every change inside a
// row other than its place in the set, which a row new above it changes.
async function redraw(page, next) {
  return page.evaluate(async (next) => {
    const lists = ["#proj-list", "#snap-list"].map((id) => document.querySelector(id));
    const records = [];
    const watch = new MutationObserver((found) => records.push(...found));
    for (const list of lists) watch.observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
    for (const [name, answer] of Object.entries(next)) window.__fake.answer(name, answer);
    await __page.renderSnapshots();
    for (const list of lists) await window.__covered(list);
    records.push(...watch.takeRecords());
    watch.disconnect();
    const name = (node) => node.nodeType === Node.ELEMENT_NODE ? (node.querySelector(".snap-size") || node.querySelector("b") || node).textContent : "#text";
    const isRow = (node) => node.nodeType === Node.ELEMENT_NODE && node.getAttribute("role") === "listitem";
    const rowLevel = records.filter((r) => r.type === "childList" && lists.includes(r.target));
    const removed = rowLevel.flatMap((r) => Array.from(r.removedNodes).filter(isRow));
    return {
      added: rowLevel.flatMap((r) => Array.from(r.addedNodes).filter(isRow).map(name)).sort(),
      removed: removed.map(name).sort(),
      moved: removed.filter((row) => row.isConnected).map(name),
      spacers: records.filter((r) => r.target.className === "row-spacer").length,
      inside: records.filter((r) => !lists.includes(r.target) && r.target.className !== "row-spacer" &&
        !(r.type === "attributes" && r.attributeName === "aria-posinset")).length,
      scrollTop: window.__view(lists[0]).scrollTop,
    };
  }, next);
}

test("an unchanged Snapshots redraw touches nothing; a changed answer changes exactly its rows and keeps the view", async () => {
  const projects = Array.from({ length: 1000 }, (_, i) => project(i));
  const snapshots = Array.from({ length: 50 }, (_, i) => copy(i));
  const page = await open({ bridge: { answers: answers(projects, snapshots) }, storage: { welcomed: "true" } });
  await page.click('[data-view="snapshots"]');
  // Far below the copies, no stored project is in view yet: the list is one spacer.
  await page.waitForFunction(() => document.querySelector("#snap-list > .snap[aria-setsize='50']") &&
    document.querySelector("#proj-list > .row-spacer"));
  // The stored projects' first rows at the top of the pane, the newest copies' last rows above them.
  await page.evaluate(async () => {
    const list = document.querySelector("#proj-list");
    window.__view(list).scrollTop += list.getBoundingClientRect().top - window.__view(list).getBoundingClientRect().top - 30;
    await window.__covered(list);
  });
  const before = await page.evaluate(() => {
    window.__rowsBefore = Array.from(document.querySelectorAll("#proj-list > .proj, #snap-list > .snap"));
    return { drawn: window.__rowsBefore.length, scrollTop: window.__view(document.querySelector("#proj-list")).scrollTop,
      top: document.querySelector("#proj-list > .proj").getBoundingClientRect().top };
  });
  assert.ok(before.drawn < MOST_DRAWN, `only the rows in view are drawn (${before.drawn})`);

  const same = await redraw(page, answers(projects, snapshots));
  assert.deepEqual(same, { added: [], removed: [], moved: [], spacers: 0, inside: 0, scrollTop: before.scrollTop },
    "an unchanged redraw changes nothing in the lists and keeps the view where it was");
  assert.equal(await page.evaluate(() => Array.from(document.querySelectorAll("#proj-list > .proj, #snap-list > .snap"))
    .every((row, i) => row === window.__rowsBefore[i])), true, "every row is the one drawn before");

  // One project counts another copy, one far below is gone, one is new at the top; a copy in view grew.
  const changedProjects = [project(1000, { name: "Brand New" }), ...projects.filter((p) => p.name !== "Song 500")];
  changedProjects[11] = project(10, { count: 49 });
  const changedSnapshots = snapshots.slice();
  changedSnapshots[2] = copy(2, { size: 9 * 1048576 });
  const changed = await redraw(page, answers(changedProjects, changedSnapshots));
  // The new row comes in above the view; the rows on screen stay where they were.
  const topNow = await page.evaluate(() => document.querySelector("#proj-list > .proj:nth-child(2)").getBoundingClientRect().top);
  assert.ok(Math.abs(topNow - before.top) < 1, `the first row drawn before is where it was (${topNow} against ${before.top})`);
  assert.ok(changed.added.includes("Brand New") && changed.added.includes("Song 10") && changed.added.includes("9.0 MB"), JSON.stringify(changed));
  assert.ok(changed.removed.includes("Song 10") && changed.removed.includes("1.9 MB"), JSON.stringify(changed));
  assert.deepEqual(changed.moved, [], "no row is taken out and put back");
  assert.equal(changed.inside, 0, "no kept row changes inside");
  const kept = await page.evaluate(() => Array.from(document.querySelectorAll("#proj-list > .proj, #snap-list > .snap"))
    .filter((row) => window.__rowsBefore.includes(row)).map((row) => row.querySelector(".snap-size, b").textContent));
  const rebuiltKept = kept.filter((name) => ["Song 10", "1.9 MB"].includes(name));
  assert.deepEqual(rebuiltKept, [], "the changed rows are new");
  assert.ok(kept.length > 20, "the unchanged rows in view are the ones drawn before");

  const all = await page.evaluate((text) => window.__readAll("#proj-list", text), projectText.toString());
  assert.deepEqual(all.texts.map((t) => t[0]), changedProjects.map((p) => p.name), "the rows follow the answer's order");
  assert.match(all.texts[11][1], /^49 snapshots, /);
  assert.deepEqual(all.sizes, ["1000"]);
  assert.equal(all.blank, 0, "no part of the list in view is left blank");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Every width the window has and two languages: the same rows in the same order, with their
// dates, told as one list of 1,000, never all in the page and never a blank stretch in view.
const HISTORY_CASES = [
  { width: 320, language: "en", locale: "en-US", untitled: "Untitled" },
  { width: 460, language: "de", locale: "de-DE", untitled: "Ohne Titel" },
  { width: 1280, language: "fr", locale: "fr-FR", untitled: "Sans titre" },
];
for (const c of HISTORY_CASES) {
  test(`History with 1,000 chats shows every row in order with its date at ${c.width} px in ${c.language}`, async () => {
    const chats = Array.from({ length: 1000 }, (_, i) => chat(i));
    const page = await open({ bridge: { answers: { list_chats: { value: chats }, chat_history: { value: { project: "", memo: [], messages: [] } } } },
      storage: { welcomed: "true", language: JSON.stringify(c.language) }, timezoneId: "Asia/Tokyo", viewport: { width: c.width, height: 860 } });
    await page.evaluate(() => __page.show("history"));
    await page.waitForFunction(() => document.querySelector("#history-list .history-item[aria-setsize='1000']"));
    await h.screenshot(page, `history-long-${c.language}-${c.width}`);
    const all = await page.evaluate((text) => window.__readAll("#history-list", text), historyText.toString());
    const expected = await page.evaluate(({ list, locale, untitled }) => list.map((item) => [item.title || untitled,
      new Date(item.started_at).toLocaleString(locale, { dateStyle: "medium", timeStyle: "short" })]),
    { list: chats, locale: c.locale, untitled: c.untitled });
    assert.deepEqual(all.places, Array.from({ length: 1000 }, (_, i) => i + 1));
    assert.deepEqual(all.texts.map((t) => t[0]), expected.map((t) => t[0]));
    assert.deepEqual(all.texts.map((t) => t[1]), expected.map((t) => t[1]));
    assert.deepEqual({ role: all.role, sizes: all.sizes, blank: all.blank }, { role: "list", sizes: ["1000"], blank: 0 });
    assert.ok(all.most < MOST_DRAWN, `only the rows in view are drawn (at most ${all.most})`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

test("keyboard focus and an open question stay on their rows through scrolling; Tab runs on over the rows", async () => {
  const chats = Array.from({ length: 1000 }, (_, i) => chat(i));
  const page = await open({ bridge: { answers: { list_chats: { value: chats }, delete_chat: { value: null },
    chat_history: { value: { project: "", memo: [], messages: [] } } } }, storage: { welcomed: "true" } });
  await page.evaluate(() => __page.show("history"));
  await page.waitForFunction(() => document.querySelector("#history-list .history-item[aria-setsize='1000']"));

  // Tab from the first row's button on through sixty rows: each Tab lands on the next row's button.
  await page.focus("#history-list .history-item[aria-posinset='1'] .history-open");
  for (let i = 0; i < 2 * 60; i++) await page.keyboard.press("Tab");
  assert.deepEqual(await page.evaluate(() => {
    const row = document.activeElement.closest(".history-item");
    return [row && row.getAttribute("aria-posinset"), document.activeElement.className];
  }), ["61", "history-open"]);

  // A question opened on one row, focus on another; both rows scrolled far away and back.
  await page.evaluate(async () => {
    const list = document.querySelector("#history-list");
    window.__view(list).scrollTop = 0;
    await window.__covered(list);
    list.querySelector(".history-item[aria-posinset='3'] .history-bin").click();
    window.__asking = list.querySelector(".history-item.confirming");
    list.querySelector(".history-item[aria-posinset='5'] .history-open").focus();
    window.__focused = document.activeElement;
  });
  const far = await page.evaluate(async () => {
    const list = document.querySelector("#history-list");
    const pane = window.__view(list);
    pane.scrollTop = pane.scrollHeight / 2;
    await window.__covered(list);
    return { asking: window.__asking.isConnected, focused: document.activeElement === window.__focused,
      posinsets: Array.from(list.querySelectorAll(".history-item"), (row) => Number(row.getAttribute("aria-posinset"))) };
  });
  assert.equal(far.asking, true, "the row with its question open stays in the page");
  assert.equal(far.focused, true, "the focused button keeps focus");
  assert.ok(far.posinsets.includes(3) && far.posinsets.includes(5) && far.posinsets.some((p) => p > 400), JSON.stringify(far.posinsets));
  assert.deepEqual(far.posinsets, far.posinsets.slice().sort((a, b) => a - b), "the rows stay in the list's order");
  await page.evaluate(async () => {
    const list = document.querySelector("#history-list");
    window.__view(list).scrollTop = 0;
    await window.__covered(list);
  });
  assert.equal(await page.evaluate(() => document.querySelector("#history-list .history-item.confirming") === window.__asking), true);
  // The question answered: the row is deleted and the rows after it move up a place.
  await page.click("#history-list .history-item.confirming .btn.danger-solid");
  await page.waitForFunction(() => document.querySelector("#history-list .history-item[aria-setsize='999']") &&
    !document.querySelector("#history-list .history-item[aria-setsize='1000']"));
  assert.deepEqual(await page.$$eval("#history-list .history-item", (rows) => rows.slice(0, 4).map((r) => r.querySelector(".history-item-title").textContent)),
    ["Untitled", "Chat 1", "Chat 3", "Chat 4"]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Screenshots of both long lists scrolled into their middle, at every width in English and
// German, to be looked at: the drawn rows sit where the whole list would put them, with nothing
// spilling out and no blank stretch where rows should be.
test("screenshots of History and the stored projects scrolled halfway, at 320, 460 and 1280 px in English and German", async () => {
  const chats = Array.from({ length: 1000 }, (_, i) => chat(i));
  const projects = Array.from({ length: 1000 }, (_, i) => project(i));
  const snapshots = Array.from({ length: 3 }, (_, i) => copy(i));
  for (const language of ["en", "de"]) {
    for (const width of [320, 460, 1280]) {
      const page = await open({ bridge: { answers: Object.assign({ list_chats: { value: chats } }, answers(projects, snapshots)) },
        storage: { welcomed: "true", language: JSON.stringify(language) }, viewport: { width, height: 860 } });
      for (const [view, selector] of [["history", "#history-list"], ["snapshots", "#proj-list"]]) {
        await page.evaluate((v) => __page.show(v), view);
        await page.waitForFunction((s) => document.querySelector(`${s} > [aria-setsize='1000']`), selector);
        const look = await page.evaluate(async (s) => {
          const list = document.querySelector(s);
          const pane = window.__view(list);
          pane.scrollTop = pane.scrollHeight / 2;
          const covered = await window.__covered(list);
          return { covered, spills: pane.scrollWidth > pane.clientWidth };
        }, selector);
        assert.deepEqual(look, { covered: true, spills: false }, `${view} at ${width} px in ${language}`);
        await h.screenshot(page, `long-${view}-${language}-${width}`);
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  }
});

// Opening a view lays out, in the task of the click, every row its lists hold: a list drawn while
// its view is hidden holds no more than a first screen of rows at the guessed row height, and
// fills in once shown.
test("a list drawn hidden holds one screen of rows, and covers the pane once shown", async () => {
  const GUESSED_ROW_PX = 56;
  const projects = Array.from({ length: 1000 }, (_, i) => project(i));
  const snapshots = Array.from({ length: 50 }, (_, i) => copy(49 - i));
  for (const viewport of [{ width: 460, height: 860 }, { width: 1280, height: 600 }]) {
    const page = await open({ viewport, bridge: { answers: answers(projects, snapshots) }, storage: { welcomed: "true" } });
    await page.waitForSelector("#proj-list .proj", { state: "attached" });
    const hidden = await page.evaluate(() => ["#snap-list", "#proj-list"].map((selector) =>
      document.querySelectorAll(selector + " > [role=listitem]").length));
    for (const rows of hidden) {
      assert.ok(rows > 0 && rows * GUESSED_ROW_PX <= viewport.height + GUESSED_ROW_PX, `${rows} rows drawn hidden at ${viewport.height} px`);
    }
    await page.click('[data-view="snapshots"]');
    assert.equal(await page.evaluate(() => window.__covered(document.querySelector("#snap-list"))), true);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
});
