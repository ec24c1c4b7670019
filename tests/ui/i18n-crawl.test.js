// Every view, in the browser preview and through the fake bridge, in each of
// the eight languages: no English may be left on screen outside the elements
// that are never translated. A text counts as left English when the layer did
// not put its translation there, or when it holds English words that no key
// covers (the report names those, so they can become keys).
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, quiet } = require("./harness.js");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const CODES = ["fr", "es", "de", "it", "pt", "ja", "zh", "ko"];
const VIEWS = ["assistant", "setup", "menu", "snapshots", "account", "settings"];
// Texts that stay as they are in every language: the brand, the preview's own
// banner, symbols, and the names of products, plans and formats.
const KEPT = [
  "Tavrine Studio", "Prototype: changes stay in this browser and are not written to your studio yet.",
];
const NAME_WORDS = ["Tavrine", "Studio", "Ableton", "Live", "Cmd", "Ctrl", "BPM", "MB", "KB", "Pro", "EQ", "Mac",
  "Windows", "macOS", "VST", "VST3", "AU", "AUv2", "MIDI", "Google"];

// 12:00 UTC on a fixed day, so ages and dates read the same on every run.
const NOW = Date.UTC(2027, 2, 10, 12, 0, 0) / 1000;
const snap = (file, ago, reason, size, tracks, tempo) => ({ file, taken_at: NOW - ago, reason, size, tracks, tempo, source_mtime: 0 });
const BRIDGE_ANSWERS = Object.assign({}, ACCOUNT_ANSWERS, {
  list_snapshots: { value: {
    connected: true, unsaved: false, live_open: true, project: "Night Drive",
    source: "/home/p/Music/Projects/Night Drive Project/Night Drive.als", folder: "/x",
    snapshots: [snap("1.als", 3 * 86400, "auto", 5000, 1, 118), snap("2.als", 7200, "before restore", 1048576, 4, null),
      snap("3.als", 59, "manual", 1500000, 12, 124.4)],
  } },
  snapshot_projects: { value: { total: 3500000, projects: [
    { name: "Night Drive", count: 3, size: 3000000, last: NOW - 59, current: true },
    { name: "Old Song", count: 1, size: 500000, last: NOW - 2 * 86400, current: false },
  ] } },
  account_usage: { value: [{ created_at: "2027-03-01T10:00:00Z", cost_usd: 0.4 }, { created_at: "2027-03-08T10:00:00Z", cost_usd: 1.2 }] },
  list_chats: { value: [{ id: "1760000000000", title: "Muddy low end", started_at: "2025-10-09T08:53:20.000Z" }] },
  chat_history: { value: { project: "Night Drive", memo: [], messages: [] } },
  sample_index_info: { value: { file_count: 36047, banks: [], updated: "2027-03-01T10:00:00Z" } },
});

const MODES = {
  preview: {},
  bridge: { bridge: { answers: BRIDGE_ANSWERS }, clockAt: NOW * 1000, timezoneId: "Europe/Berlin" },
  signedOut: { bridge: { answers: Object.assign({}, BRIDGE_ANSWERS, { has_account: { value: false } }) } },
};
// What a view shows only after a click: its dialogs and its answers.
const ACTIONS = {
  settings: ["#help-check", "#report-open", "#remove-start"],
  account: ["#delete-start"],
};

// Runs in the page: every text node and translated attribute outside the
// never-translated elements, checked against what the layer makes of its source.
function problemsOnScreen({ kept, nameWords }) {
  const names = new RegExp(`\\b(${nameWords.join("|")})\\b`, "g");
  const english = (text) => /[A-Za-z]{2,}/.test(text.replace(names, ""));
  const found = [];
  const check = (shown, memory) => {
    const source = memory && shown === memory.output ? memory.source : shown;
    const text = normalise(source);
    if (!text || kept.includes(text)) return;
    if (shown !== shownValue(source).output) found.push(`not translated: ${text}`);
    else if (!tr(source) && english(text)) found.push(`no key: ${text}`);
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (/\S/.test(node.data) && !holdsNoScreenText(parent) && !isLeftAlone(parent)) check(node.data, textMemory.get(node));
  }
  for (const element of document.body.querySelectorAll("[placeholder], [title], [aria-label]")) {
    if (isLeftAlone(element)) continue;
    const memory = attributeMemory.get(element) || {};
    for (const name of ["placeholder", "title", "aria-label"]) {
      if (element.hasAttribute(name)) check(element.getAttribute(name), memory[name]);
    }
  }
  return found;
}


async function crawl(page, found) {
  const look = async () => {
    await quiet(page);
    for (const problem of await page.evaluate(problemsOnScreen, { kept: KEPT, nameWords: NAME_WORDS })) found.add(problem);
  };
  await look();
  for (const view of VIEWS) {
    await page.evaluate((name) => __page.show(name), view);
    await look();
    for (const button of ACTIONS[view] || []) {
      if (!(await page.isVisible(button))) continue;
      await page.click(button);
      await look();
      await page.evaluate(() => { for (const dialog of document.querySelectorAll("dialog[open]")) dialog.close(); });
    }
  }
  await page.evaluate(() => __page.show("assistant"));
  await page.click("#chat-history");
  await look();
}

for (const code of CODES) {
  test(`no English left on screen in ${code}`, async () => {
    const found = new Set();
    for (const options of Object.values(MODES)) {
      const storage = { language: JSON.stringify(code), welcomed: "true" };
      const page = await h.open(Object.assign({ storage }, options));
      await crawl(page, found);
      await page.context().close();
      const guide = await h.open(Object.assign({ storage: { language: JSON.stringify(code) }, query: "?welcome" }, options));
      await quiet(guide);
      for (const problem of await guide.evaluate(problemsOnScreen, { kept: KEPT, nameWords: NAME_WORDS })) found.add(problem);
      await guide.context().close();
    }
    assert.deepEqual([...found].sort(), [], `${code}:\n${[...found].sort().join("\n")}`);
  });
}
