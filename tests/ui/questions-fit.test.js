// Every question and drawer of the page shows its answers whole: in English and the eight
// dictionaries, at 320, 460 and 1,280 px, with the window's scroll bars drawn as the window draws
// them. Each answer button must lie inside the window and be the element hit at its middle and at
// both ends, on the first opening and after the content reflowed under an open drawer (a scroll
// bar appearing, the window narrowed, another dictionary). In the same table the fields' one-line
// placeholders (the composer's, signed in and out, and the snapshot note's) fit their fields.
"use strict";
const fs = require("fs");
const path = require("path");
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

// The studio's own default profile, with one job given a plugin whose name is longer than its field.
const PROFILE = JSON.parse(fs.readFileSync(path.join(__dirname, "../../ui/data/profile.json"), "utf8"));
PROFILE.plugins[0] = Object.assign({}, PROFILE.plugins[0], {
  name: "Spectral Wavetable Synthesiser Deluxe Edition", uri: "plugin:spectral", source: "user" });

// An address longer than a narrow window's line, which must break only where an address may.
const EMAIL = "producer.longname@studio-example.com";

function answers(rows) {
  return Object.assign({}, ACCOUNT_ANSWERS, {
    account_overview: { value: Object.assign({}, ACCOUNT_ANSWERS.account_overview.value, { email: EMAIL }) },
    load_studio: { value: { profile: PROFILE, devices: null, catalogue: null, enhance: false } },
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

// Runs in the page: the answers of a question stand together at the right of its box: each one
// ends at the box's right edge or 8 px before the next answer on its line.
function answersAtRight(selector) {
  const faults = [];
  const buttons = [...document.querySelectorAll(selector)].filter((b) => b.getBoundingClientRect().width > 0);
  if (buttons.length === 0) return [`no ${selector}`];
  const box = buttons[0].closest(".history-confirm, .history-bar-confirm, .confirm-bar");
  const style = getComputedStyle(box);
  const right = box.getBoundingClientRect().right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
  for (const button of buttons) {
    const r = button.getBoundingClientRect();
    const next = buttons.find((b) => b !== button && Math.abs(b.getBoundingClientRect().top - r.top) < 1 &&
      b.getBoundingClientRect().left >= r.right);
    const atRight = Math.abs(r.right - right) <= 1;
    const beside = next && next.getBoundingClientRect().left - r.right <= 9;
    if (!atRight && !beside) {
      faults.push(`"${button.textContent.trim()}" stands apart (${Math.round(right - r.right)} px from the right, ${
        next ? Math.round(next.getBoundingClientRect().left - r.right) + " px before the next answer" : "alone on its line"})`);
    }
  }
  return faults;
}

// Runs in the page: nothing stands between a snapshot row's details and its open question: the
// actions hidden while it asks keep no line of their own.
function questionMeetsDetails(selector) {
  const row = document.querySelector(selector).closest(".snap");
  const shown = (e) => {
    const r = e.getBoundingClientRect();
    const style = getComputedStyle(e);
    return r.height > 0 && style.visibility !== "hidden" && parseFloat(style.opacity) > 0;
  };
  const details = [...row.querySelectorAll(":scope > :not(.confirm-wrap)")].filter(shown);
  const bottom = Math.max(...details.map((e) => e.getBoundingClientRect().bottom));
  const top = row.querySelector(".confirm-bar").getBoundingClientRect().top;
  return top - bottom <= 20 ? [] : [`a blank band of ${Math.round(top - bottom)} px above the question`];
}

// Runs in the page: each plugin picker's text (the chosen name, else the placeholder) ends before
// its badge begins, and a text longer than its room ends in an ellipsis.
function badgeFaults(selector) {
  const faults = [];
  const pickers = [...document.querySelectorAll(selector)];
  if (pickers.length === 0) return [`no ${selector}`];
  for (const picker of pickers) {
    const input = picker.querySelector(".picker-input");
    const badge = picker.querySelector(".picker-badge");
    const text = input.value || input.placeholder;
    const name = `"${text}" beside "${badge.textContent}"`;
    const style = getComputedStyle(input);
    const r = input.getBoundingClientRect();
    const left = r.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
    const right = r.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
    const b = badge.getBoundingClientRect();
    const box = picker.getBoundingClientRect();
    if (b.width < 1) faults.push(`${name}: the badge has no size`);
    if (right > b.left + 0.5) faults.push(`${name}: the text's room runs ${Math.round(right - b.left)} px under the badge`);
    if (b.right > box.right + 0.5 || b.left < box.left - 0.5) faults.push(`${name}: the badge leaves its field`);
    const probe = document.createElement("span");
    probe.style.cssText = `position:absolute;visibility:hidden;white-space:pre;font:${style.font};letter-spacing:${style.letterSpacing}`;
    probe.textContent = text;
    document.body.append(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    if (width > right - left + 0.5 && style.textOverflow !== "ellipsis") faults.push(`${name}: cut without an ellipsis`);
  }
  return faults;
}

// Runs in the page: where a line of the selected view ends, no word is cut: never between two
// Korean syllables, and the e-mail address of My account's sign-in line only after its "@" or
// before a dot.
function cutWords(selector) {
  const faults = [];
  const hangul = /\p{Script=Hangul}/u;
  // The characters of a text in reading order, each with its line's top and bottom; spaces and
  // the boundaries between texts of different elements end a word.
  const characters = (root) => {
    const found = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    let offset = 0;
    for (let node = walker.nextNode(); node; offset += node.data.length, node = walker.nextNode()) {
      if (!node.parentElement.getClientRects().length) continue;
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const rect = range.getClientRects()[0];
        if (rect && rect.width > 0) found.push({ ch: node.data[i], at: offset + i, top: rect.top, bottom: rect.bottom });
      }
    }
    return found;
  };
  const newLine = (a, b) => b.top >= (a.top + a.bottom) / 2;
  for (const root of document.querySelectorAll(selector)) {
    for (const block of root.querySelectorAll("p, h1, h2, span, button, label, div")) {
      if (![...block.childNodes].some((c) => c.nodeType === Node.TEXT_NODE && /\S/.test(c.data))) continue;
      const chars = characters(block);
      for (let i = 1; i < chars.length; i++) {
        const [a, b] = [chars[i - 1], chars[i]];
        if (b.at === a.at + 1 && hangul.test(a.ch) && hangul.test(b.ch) && newLine(a, b)) {
          faults.push(`a Korean word is cut: "${a.ch}|${b.ch}" in "${block.textContent.trim().slice(0, 50)}"`);
        }
      }
    }
    const line = root.querySelector("#acct-signin-line");
    const address = line && /\S+@\S+/.exec(line.textContent);
    if (!address) continue;
    const chars = characters(line).filter((c) => c.at >= address.index && c.at < address.index + address[0].length);
    for (let i = 1; i < chars.length; i++) {
      const [a, b] = [chars[i - 1], chars[i]];
      if (newLine(a, b) && a.ch !== "@" && b.ch !== ".") faults.push(`the address is cut: "${address[0].slice(0, a.at - address.index + 1)}|"`);
    }
  }
  return [...new Set(faults)];
}

// The two password fields of My account: side by side from 460 px, one under the other at full
// width below, and each placeholder whole.
async function passwordFaults(page) {
  const faults = [...await placeholderFaults(page, "#account-new-password"), ...await placeholderFaults(page, "#account-confirm-password")];
  const look = await page.evaluate(() => {
    const [a, b] = ["#account-new-password", "#account-confirm-password"].map((s) => document.querySelector(s).getBoundingClientRect());
    const pair = document.querySelector("#acct-password .field-pair").getBoundingClientRect();
    return { width: innerWidth, sideBySide: Math.abs(a.top - b.top) < 1, full: Math.abs(a.width - pair.width) < 1 && Math.abs(b.width - pair.width) < 1 };
  });
  if (look.width >= 460 && !look.sideBySide) faults.push("the password fields are stacked");
  if (look.width < 460 && (look.sideBySide || !look.full)) faults.push("the password fields are not stacked at full width");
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
const BADGES = (page, selector) => page.evaluate(badgeFaults, selector);
const WORDS = (page, selector) => page.evaluate(cutWords, selector);
const PASSWORDS = (page) => passwordFaults(page);
// A row's question: its answers whole, together at the right, and no band above it.
const ROW_QUESTION = async (page, selector) => [...await page.evaluate(answerFaults, selector),
  ...await page.evaluate(answersAtRight, selector), ...await page.evaluate(questionMeetsDetails, selector)];
// A conversation's question: its answers whole and together at the right.
const HISTORY_QUESTION = async (page, selector) => [...await page.evaluate(answerFaults, selector),
  ...await page.evaluate(answersAtRight, selector)];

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
  }, ROW_QUESTION],
  ["delete question", async (page) => click(page, `${REGULAR} .drop`), ROW_ANSWERS(REGULAR), async (page) => {
    await click(page, `${REGULAR}.confirming .confirm-answers .btn:not(.danger-solid)`);
    await gone(page, ".snap.confirming");
  }, ROW_QUESTION],
  ["safety drawer", async (page) => click(page, ".safety-toggle"), `${SAFETY} .snap-acts button`],
  ["safety copy's restore question", async (page) => click(page, `${SAFETY} .snap-restore`), ROW_ANSWERS(SAFETY), async (page) => {
    await click(page, `${SAFETY}.confirming .confirm-answers .btn:not(.primary)`);
    await gone(page, ".snap.confirming");
  }, ROW_QUESTION],
  ["safety copy's delete question", async (page) => click(page, `${SAFETY} .drop`), ROW_ANSWERS(SAFETY), async (page) => {
    await click(page, `${SAFETY}.confirming .confirm-answers .btn:not(.danger-solid)`);
    await gone(page, ".snap.confirming");
  }, ROW_QUESTION],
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
  }, HISTORY_QUESTION],
  ["an open conversation's deletion", async (page) => {
    await click(page, ".history-item .history-open");
    await page.waitForSelector("#history-viewer:not([hidden])");
    await click(page, "#history-delete");
  }, ".history-bar.confirming .history-bar-confirm .btn", null, HISTORY_QUESTION],
  ["the plugin pickers' badges", async (page) => {
    await show(page, "setup");
    await reach(page, "#role-grid");
  }, "#role-grid .picker", null, BADGES],
  ["the password fields", async (page) => {
    await show(page, "account");
    await page.waitForSelector("#acct-password:not([hidden])");
    await reach(page, "#acct-password");
  }, "#acct-password", null, PASSWORDS],
  ["My account's words", async (page) => show(page, "account"), ".view.active", null, WORDS],
  ["Settings' words", async (page) => show(page, "settings"), ".view.active", null, WORDS],
  ["the account deletion's first step", async (page) => {
    await show(page, "account");
    await page.waitForSelector("#acct-body:not([hidden])");
    await click(page, "#delete-start");
  }, "dialog[open] .actions .btn"],
  ["the account deletion's last step", async (page) => {
    await click(page, "#delete-dialog .actions .btn.danger");
    await page.waitForSelector("#delete-msg", { state: "attached" });
    // The last answer opens once the account's e-mail is typed.
    await page.fill("#delete-dialog input.field", EMAIL);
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
      for (const error of page.errors) problems.push(`${lang} at ${width} (${rows} rows): ${error}`);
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
      for (const error of page.errors) problems.push(`${scene}, ${reflow}: ${error}`);
      await page.context().close();
    }
  }
  assert.deepEqual(problems, []);
});

// A question opened on a row at the window's bottom edge brings itself into sight as it opens:
// the producer sees its answers without scrolling. It opens to the height of the question as it
// reads in the language shown: a drawer that aimed at the English question's height and grew
// when let go left the last answer under the window's edge whenever that growth came after the
// last step of its following.
test("a question opened near the window's bottom comes into view as it opens", async () => {
  const problems = [];
  for (const [lang, width] of [["de", 320], ["de", 1280], ["pt", 320], ["pt", 1280]]) {
    for (const [scene, opener] of [["restore", ".snap-restore"], ["delete", ".drop"]]) {
      const page = await openPage(lang, width, 12);
      await show(page, "snapshots");
      await drawn(page);
      // The last row drawn, its bottom on the window's bottom edge.
      await page.evaluate(() => {
        const rows = [...document.querySelectorAll(".snap:not(.safety)")];
        const row = rows[rows.length - 1];
        row.scrollIntoView({ block: "end" });
        row.dataset.chosen = "";
      });
      await drawn(page);
      // The drawer's height, frame by frame, from the click until it is let go and one frame on.
      const heights = page.evaluate(() => new Promise((resolve) => {
        const wrap = document.querySelector(".snap[data-chosen] .confirm-wrap");
        const seen = [];
        const step = () => {
          seen.push({ height: wrap.getBoundingClientRect().height, released: wrap.style.maxHeight === "none" });
          if (seen.filter((s) => s.released).length >= 2) resolve(seen);
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }));
      await click(page, `.snap[data-chosen] ${opener}`);
      const seen = await heights;
      const before = seen.filter((s) => !s.released).at(-1);
      const after = seen.at(-1);
      if (before && after.height - before.height > 1) {
        problems.push(`${lang}, ${scene} at ${width}: the question grows by ${Math.round(after.height - before.height)} px once opened`);
      }
      const inSight = () => {
        const answers = [...document.querySelectorAll(".snap.confirming .confirm-answers .btn")];
        return answers.length > 0 && answers.every((b) => {
          const r = b.getBoundingClientRect();
          return r.height > 0 && r.top >= 0 && r.bottom <= document.documentElement.clientHeight;
        });
      };
      try {
        await page.waitForFunction(inSight, null, { timeout: 5000 });
      } catch (e) {
        problems.push(`${lang}, ${scene} at ${width}: the answers stay out of sight`);
      }
      assert.deepEqual(page.errors, [], `${lang}, ${scene} at ${width}`);
      await page.context().close();
    }
  }
  assert.deepEqual(problems, []);
});
