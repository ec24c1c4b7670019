// Every question and drawer of the page shows its answers whole: in English and the eight
// dictionaries, at 320, 460 and 1,280 px, with the window's scroll bars drawn as the window draws
// them. Each answer button must lie inside the window and be the element hit at its middle and at
// both ends, on the first opening and after the content reflowed under an open drawer (a scroll
// bar appearing, the window narrowed, another dictionary). In the same table the fields' one-line
// placeholders (the composer's, signed in and out, and the snapshot note's) fit their fields.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, drawn, settled, placeholderFit } = require("./harness.js");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
// The window draws classic scroll bars that take width from the page; headless Chromium hides its
// own unless asked, and a scroll bar appearing is one of the reflows a drawer must follow.
before(() => h.start({ scrollbars: true }));
after(() => h.stop());

const LANGUAGES = ["en", "de", "es", "fr", "it", "ja", "ko", "pt", "zh"];
const WIDTHS = [320, 460, 1280];
const HEIGHT = 860;
const NOW = Math.floor(Date.now() / 1000);
const entry = (n, reason) => ({ file: `${n}.als`, taken_at: NOW - n * 600, reason, size: 1048576, tracks: 12, tempo: 124, source_mtime: 0 });
// Few rows: the view has no scroll bar until a drawer opens; many rows: it has one from the start.
const listing = (count) => ({
  connected: true, unsaved: false, live_open: true, project: "Night Drive", folder: "/x",
  source: "/home/p/Music/Projects/Night Drive Project/Night Drive.als",
  snapshots: [entry(count + 1, "before restore"), ...Array.from({ length: count }, (_, i) => entry(count - i, "auto"))],
});
const PROJECTS = { total: 12582912, projects: [{ name: "Night Drive", count: 12, size: 12582912, last: NOW - 600, current: true },
  { name: "Morning Tape", count: 3, size: 3145728, last: NOW - 7200, current: false }] };
const CHATS = [{ id: "1760000000000", title: "Muddy low end", started_at: "2025-10-09T08:53:20.000Z" }];
const RECORD = { id: "1760000000000", title: "Muddy low end", started_at: "2025-10-09T08:53:20.000Z",
  messages: [{ role: "user", text: "My low end sounds muddy" }, { role: "ai", text: "Cut 180 Hz on the bass." }] };

function answers(rows) {
  return Object.assign({}, ACCOUNT_ANSWERS, {
    list_snapshots: { value: listing(rows) },
    snapshot_projects: { value: PROJECTS },
    list_chats: { value: CHATS },
    load_chat: { value: RECORD },
    chat_history: { value: { project: "Night Drive", memo: [], messages: [] } },
  });
}

// Runs in the page: every visible button of the given selector brought into sight, then checked
// inside the window and hit at its middle and 2 px inside each end. Answers the faults found.
function answerFaults(selector) {
  const faults = [];
  const buttons = [...document.querySelectorAll(selector)];
  if (buttons.length === 0) return [`no ${selector}`];
  // Into sight through the scrolling boxes only: scrolling the button itself into view would
  // scroll a clipping drawer too, and show what the producer cannot see.
  const bringIntoSight = (button) => {
    for (let box = button.parentElement; box; box = box.parentElement) {
      if (!/auto|scroll/.test(getComputedStyle(box).overflowY) || box.scrollHeight <= box.clientHeight) continue;
      const r = button.getBoundingClientRect();
      const frame = box.getBoundingClientRect();
      box.scrollTop += r.top + r.height / 2 - (frame.top + frame.height / 2);
    }
    const r = button.getBoundingClientRect();
    window.scrollBy(0, r.top + r.height / 2 - innerHeight / 2);
  };
  for (const button of buttons) {
    const name = `"${button.textContent.trim()}"`;
    bringIntoSight(button);
    const r = button.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) {
      faults.push(`${name} has no size`);
      continue;
    }
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    if (r.left < -0.5 || r.top < -0.5 || r.right > width + 0.5 || r.bottom > height + 0.5) {
      faults.push(`${name} leaves the window (${[r.left, r.top, r.right, r.bottom].map(Math.round)} in ${width}x${height})`);
    }
    const y = r.top + r.height / 2;
    for (const [where, x] of [["left end", r.left + 2], ["middle", r.left + r.width / 2], ["right end", r.right - 2]]) {
      const hit = document.elementFromPoint(x, y);
      if (!hit || !button.contains(hit)) {
        faults.push(`${name} is not hit at its ${where} (${hit ? hit.tagName.toLowerCase() + "." + [...hit.classList].join(".") : "nothing"})`);
      }
    }
  }
  return faults;
}

// The field's placeholder, as drawn in the field's font, against its inner width.
async function placeholderFaults(page, selector) {
  const fit = await page.evaluate(placeholderFit, selector);
  return fit.text <= fit.inner ? [] : [`"${fit.placeholder}" is cut (${fit.text} > ${fit.inner})`];
}

// Checked once the drawer has opened or the field has been fitted: the check is repeated until it
// passes or a second and a half has gone (a drawer opens in a quarter of a second; one left
// clipped never passes).
async function check(page, selector, faultsOf = (p, s) => p.evaluate(answerFaults, s)) {
  let faults = [];
  for (let tries = 0; tries < 15; tries++) {
    await drawn(page);
    faults = await faultsOf(page, selector);
    if (faults.length === 0) return [];
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  }
  return faults;
}
const PLACEHOLDER = placeholderFaults;

const click = (page, selector) => page.evaluate((s) => document.querySelector(s).click(), selector);
const show = (page, view) => page.evaluate((v) => __page.show(v), view);
// Rows are drawn as they come into sight: the list is brought there first.
const reach = (page, selector) => page.evaluate((s) => document.querySelector(s).scrollIntoView({ block: "center" }), selector);
const gone = (page, selector) => page.waitForSelector(selector, { state: "detached" });

const REGULAR = ".snap:not(.safety)";
const SAFETY = ".snap.safety";
const ROW_ANSWERS = (row) => `${row}.confirming .confirm-answers .btn`;

// The scenes of one page, in order: each opens one question or drawer and names the answers that
// must show whole (or brings a field on screen and names it), then answers it in the way that
// leaves the page as it was. The first question opened on the page is its first opening.
const SCENES = [
  ["the composer's placeholder", async (page) => show(page, "assistant"), "#chat-input", null, PLACEHOLDER],
  ["the snapshot note's placeholder", async (page) => show(page, "snapshots"), "#snap-note", null, PLACEHOLDER],
  ["restore question", async (page) => {
    await show(page, "snapshots");
    await drawn(page);
    await click(page, `${REGULAR} .snap-restore`);
  }, ROW_ANSWERS(REGULAR), async (page) => {
    await click(page, `${REGULAR}.confirming .confirm-answers .btn:not(.primary)`);
    await gone(page, ".snap.confirming");
  }],
  ["delete question", async (page) => click(page, `${REGULAR} .drop`), ROW_ANSWERS(REGULAR), async (page) => {
    await click(page, `${REGULAR}.confirming .confirm-answers .btn:not(.danger-solid)`);
    await gone(page, ".snap.confirming");
  }],
  ["safety drawer", async (page) => click(page, ".safety-toggle"), `${SAFETY} .snap-acts button`],
  ["safety copy's restore question", async (page) => click(page, `${SAFETY} .snap-restore`), ROW_ANSWERS(SAFETY), async (page) => {
    await click(page, `${SAFETY}.confirming .confirm-answers .btn:not(.primary)`);
    await gone(page, ".snap.confirming");
  }],
  ["safety copy's delete question", async (page) => click(page, `${SAFETY} .drop`), ROW_ANSWERS(SAFETY), async (page) => {
    await click(page, `${SAFETY}.confirming .confirm-answers .btn:not(.danger-solid)`);
    await gone(page, ".snap.confirming");
  }],
  ["project deletion", async (page) => {
    await reach(page, "#proj-list");
    await page.waitForSelector(".proj .btn", { state: "attached" });
    await click(page, ".proj .btn");
  }, ".proj.confirming .btn"],
  ["a conversation's deletion", async (page) => {
    await show(page, "history");
    await page.waitForSelector(".history-item .history-bin", { state: "attached" });
    await click(page, ".history-item .history-bin");
  }, ".history-item.confirming .history-confirm .btn", async (page) => {
    await click(page, ".history-item.confirming .history-confirm .btn.ghost");
    await gone(page, ".history-item.confirming");
  }],
  ["an open conversation's deletion", async (page) => {
    await click(page, ".history-item .history-open");
    await page.waitForSelector("#history-viewer:not([hidden])");
    await click(page, "#history-delete");
  }, ".history-bar.confirming .history-bar-confirm .btn"],
  ["the account deletion's first step", async (page) => {
    await show(page, "account");
    await page.waitForSelector("#acct-body:not([hidden])");
    await click(page, "#delete-start");
  }, "dialog[open] .actions .btn"],
  ["the account deletion's last step", async (page) => {
    await click(page, "#delete-dialog .actions .btn.danger");
    await page.waitForSelector("#delete-msg", { state: "attached" });
    // The last answer opens once the account's e-mail is typed.
    await page.fill("#delete-dialog input.field", "producer@example.com");
  }, "dialog[open] .actions .btn", async (page) => {
    await page.evaluate(() => document.querySelectorAll("dialog[open]").forEach((d) => d.close()));
  }],
  ["the removal's question", async (page) => {
    await show(page, "settings");
    await click(page, "#remove-start");
  }, "#remove-dialog .btn", async (page) => {
    await page.evaluate(() => document.querySelectorAll("dialog[open]").forEach((d) => d.close()));
  }],
  ["the composer's placeholder signed out", async (page) => {
    await show(page, "account");
    await click(page, "#account-signout-btn");
    await page.waitForFunction(() => document.body.dataset.access !== "ok");
    await show(page, "assistant");
  }, "#chat-input", null, PLACEHOLDER],
];
// With many rows the view has its scroll bar before any question opens.
const LONG_LIST_SCENES = SCENES.slice(2, 4).reverse();

async function openPage(lang, width, rows) {
  const page = await h.open({
    viewport: { width, height: HEIGHT },
    bridge: { answers: answers(rows) },
    storage: { welcomed: "true", language: JSON.stringify(lang) },
  });
  await settled(page);
  return page;
}

async function languageProblems(lang) {
  const problems = [];
  for (const width of WIDTHS) {
    for (const [rows, scenes] of [[2, SCENES], [12, LONG_LIST_SCENES]]) {
      const page = await openPage(lang, width, rows);
      if (rows === 12) {
        await show(page, "snapshots");
        await drawn(page);
      }
      for (const [scene, open, shown, answer, faultsOf] of scenes) {
        await open(page);
        for (const fault of await check(page, shown, faultsOf)) problems.push(`${lang}, ${scene} at ${width} (${rows} rows): ${fault}`);
        if (rows === 2) await h.screenshot(page, `questions-${lang}-${width}-${scene.replace(/\W+/g, "-")}`);
        if (answer) await answer(page);
      }
      assert.deepEqual(page.errors, [], `${lang} at ${width}`);
      await page.context().close();
    }
  }
  return problems;
}

// Three languages at a time, each on pages of its own.
test("every question and drawer shows its answers whole and every placeholder fits, in every language and at every width", async () => {
  const problems = [];
  for (let at = 0; at < LANGUAGES.length; at += 3) {
    for (const found of await Promise.all(LANGUAGES.slice(at, at + 3).map(languageProblems))) problems.push(...found);
  }
  assert.deepEqual(problems, []);
});

// A drawer opened stays the height of what it holds when that changes under it: a scroll bar
// appearing as the window gets shorter, the window made narrower, another dictionary.
test("an open question follows its content as it reflows", async () => {
  const REFLOWS = [
    ["a scroll bar appears", (page) => page.setViewportSize({ width: 460, height: 360 })],
    ["the window is narrowed", (page) => page.setViewportSize({ width: 320, height: HEIGHT })],
    ["another dictionary arrives", async (page) => {
      await show(page, "settings");
      await page.selectOption("#language", "de");
      await page.waitForFunction(() => document.documentElement.lang === "de");
      await show(page, "snapshots");
    }],
  ];
  const problems = [];
  for (const [reflow, act] of REFLOWS) {
    for (const [scene, opener] of [["restore", ".snap-restore"], ["delete", ".drop"]]) {
      const page = await openPage("en", 460, 2);
      await show(page, "snapshots");
      await drawn(page);
      await click(page, `${REGULAR} ${opener}`);
      // Open first, whole, as it stands.
      for (const fault of await check(page, `${REGULAR}.confirming .confirm-answers .btn`)) problems.push(`${scene}, before: ${fault}`);
      await act(page);
      for (const fault of await check(page, `${REGULAR}.confirming .confirm-answers .btn`)) problems.push(`${scene}, ${reflow}: ${fault}`);
      await page.context().close();
    }
  }
  assert.deepEqual(problems, []);
});
