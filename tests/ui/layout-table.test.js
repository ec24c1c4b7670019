// Every dialog and view stays inside the window in every language and at every
// width from the window's 320 px minimum: a table of language × width × scene
// that fails when a button, field or row leaves its dialog or the window, when a
// label, a tag or a field's invitation is cut or broken word by word, when a
// notice hides the control it would cover, or when a field or switch has no name
// of its own for the screen reader.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, drawn, settled } = require("./harness.js");
const fs = require("fs");
const path = require("path");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const LANGUAGES = ["en", "de", "fr", "it", "es", "pt", "ja"];
const WIDTHS = [320, 460, 1280];
const HEIGHT = 860;
const NOTICE = "This part of Tavrine Studio is not built yet.";
// A set with snapshots, so the sidebar's Snapshots item carries its count.
const NOW = Math.floor(Date.now() / 1000);
// With the safety copy of the last restore, oldest first as the native side lists them.
const LISTING = {
  connected: true, unsaved: false, live_open: true, project: "Night Drive", folder: "/x",
  source: "/home/p/Music/Projects/Night Drive Project/Night Drive.als",
  snapshots: [13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1].map((n) => ({
    file: `${n}.als`, taken_at: NOW - n * 600, reason: n === 13 ? "before restore" : "auto", size: 1048576, tracks: 12, tempo: 124,
    source_mtime: 0 })),
};
// Two sample folders, so their switches must be told apart.
const PROFILE = JSON.parse(fs.readFileSync(path.join(__dirname, "../../ui/data/profile.json"), "utf8"));
PROFILE.sample_banks = [
  { label: "Drums", path: "/home/p/Samples/Drums", files: 1200, enabled: true },
  { label: "Vocals", path: "/home/p/Samples/Vocals", files: 80, enabled: false },
];
// A restore that fails, with the native side's sentence.
const RESTORE_FAILED = "Live did not answer: is it open, with Tavrine selected as a Control Surface?";
const PROJECTS = { total: 12582912, projects: [{ name: "Night Drive", count: 12, size: 12582912, last: NOW - 600, current: true }] };
const ANSWERS = Object.assign({ list_snapshots: { value: LISTING }, snapshot_projects: { value: PROJECTS },
  jump_to_snapshot: { error: RESTORE_FAILED },
  load_studio: { value: { profile: PROFILE, devices: null, catalogue: null, enhance: false } },
  account_status: { value: "password" }, request_password_reset: { value: null } }, ACCOUNT_ANSWERS);

async function showView(page, view) {
  await page.evaluate((v) => __page.show(v), view);
}

async function closeDialogs(page) {
  await page.evaluate(() => document.querySelectorAll("dialog[open]").forEach((d) => d.close()));
}

// A drawer of the snapshot list is open once its height limit is let go.
async function drawerOpen(page, selector) {
  await page.waitForFunction((s) => {
    const drawer = document.querySelector(s);
    return drawer && drawer.style.maxHeight === "none";
  }, selector);
}

// The password pair between the narrow layout's 420 px and the start width, where both stand
// side by side in the narrow layout's smaller type: measured at each width, then back to 460.
const PAIR_WIDTHS = [421, 430, 440, 450];
async function passwordPairWidths(page) {
  const problems = [];
  const start = page.viewportSize();
  if (start.width !== 460) return problems;
  for (const width of PAIR_WIDTHS) {
    await page.setViewportSize({ width, height: start.height });
    await drawn(page);
    for (const p of await page.evaluate(measure)) if (/password|Type it again/i.test(p)) problems.push(`at ${width}: ${p}`);
  }
  await page.setViewportSize(start);
  await drawn(page);
  return problems;
}

// Each scene brings the page to one dialog or view; they run in this order on one page.
// A scene with a notice also shows a toast over the controls named, scrolled into sight.
const SCENES = [
  ["chat", async (page) => showView(page, "assistant"), ["#composer"]],
  ["studio", async (page) => showView(page, "setup"), [".view.active .savebar"]],
  ["snapshots", async (page) => showView(page, "snapshots")],
  ["settings", async (page) => showView(page, "settings"), ["#remove-start"]],
  ["account", async (page) => {
    await showView(page, "account");
    await page.waitForSelector("#acct-body:not([hidden])");
  }],
  ["delete-step-1", async (page) => page.click("#delete-start")],
  ["delete-step-2", async (page) => {
    await page.click("#delete-dialog .actions .btn.danger");
    await page.waitForSelector("#delete-msg", { state: "attached" });
  }],
  ["remove", async (page) => {
    await closeDialogs(page);
    await showView(page, "settings");
    await page.click("#remove-start");
  }],
  ["report", async (page) => {
    await closeDialogs(page);
    await page.evaluate(() => document.getElementById("report-dialog").showModal());
  }],
  ["an update ready", async (page) => {
    await closeDialogs(page);
    await showView(page, "settings");
    await page.evaluate(() => window.__fake.emit("update-available", "0.2.0"));
    await page.waitForSelector("#update-install:not([hidden])");
  }],
  ["the safety copy", async (page) => {
    await showView(page, "snapshots");
    await page.click(".safety-toggle");
    await drawerOpen(page, ".safety-wrap");
  }],
  ["the safety copy's question", async (page) => {
    await page.click(".snap.safety .snap-restore");
    await drawerOpen(page, ".snap.safety .confirm-wrap");
  }],
  // The list scrolled to its end under the notice of a failed restore.
  ["a failed restore", async (page) => {
    await page.click(".snap.safety.confirming .confirm-answers .btn:not(.primary)");
    await page.waitForSelector(".snap.confirming", { state: "detached" });
    await page.click(".snap:not(.safety) .snap-restore");
    await page.click(".snap.confirming .confirm-answers .btn.primary");
    await page.waitForSelector(".snap-busy.failed");
    await page.evaluate(() => { const view = document.querySelector(".view.active"); view.scrollTop = view.scrollHeight; });
  }],
  ["the password pair", async (page) => {
    await page.evaluate(() => document.querySelectorAll(".snap-busy").forEach((e) => e.remove()));
    await showView(page, "account");
    await page.waitForSelector("#acct-password:not([hidden])");
    return passwordPairWidths(page);
  }],
  ["the code card", async (page) => {
    await page.click("#account-signout-btn");
    await page.waitForSelector("#login-card:not([hidden])");
    await page.fill("#login-email", "producer@example.com");
    await page.click("#login-first");
    await page.waitForSelector("#code-card:not([hidden])");
  }],
];

// What leaves its box, measured in the page: each visible control or row of the
// open dialog (or else of the active view and the sidebar) against the dialog's
// box and the window; labels whose text is cut; a title or label broken word by
// word or leaving its last word alone on a line.
function measure() {
  const problems = [];
  const visible = (e) => {
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== "hidden";
  };
  const name = (e) => `${e.tagName.toLowerCase()}${e.id ? "#" + e.id : ""}.${[...e.classList].join(".")} "${
    (e.textContent || e.placeholder || "").trim().slice(0, 40)}"`;
  const dialog = document.querySelector("dialog[open]");
  const roots = dialog ? [dialog] : [document.querySelector(".view.active"), document.querySelector(".sidebar")];
  const bound = dialog ? dialog.getBoundingClientRect() : { left: 0, right: innerWidth };
  if (dialog) {
    const r = dialog.getBoundingClientRect();
    if (r.left < 0 || r.right > innerWidth + 0.5 || r.top < 0 || r.bottom > innerHeight + 0.5) {
      problems.push(`the dialog leaves the window: ${JSON.stringify([r.left, r.top, r.right, r.bottom].map(Math.round))}`);
    }
  }
  // The rectangles of each word of an element's text, in reading order.
  const wordBoxes = (e) => {
    const boxes = [];
    const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const m of node.data.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const rects = range.getClientRects();
        if (rects.length) boxes.push(rects[rects.length - 1]);
      }
    }
    return boxes;
  };
  // A tag stays whole on one line inside its row.
  for (const root of roots) {
    for (const tag of root.querySelectorAll(".safety-tag")) {
      if (!visible(tag)) continue;
      const row = tag.closest(".snap").getBoundingClientRect();
      const r = tag.getBoundingClientRect();
      if (r.right > row.right + 0.5 || r.left < row.left - 0.5) problems.push(`${name(tag)} runs ${Math.round(r.right - row.right)} px past its row`);
      if (tag.getClientRects().length > 1) problems.push(`${name(tag)} splits over ${tag.getClientRects().length} lines`);
    }
    // A field's one-line invitation is whole, in the field's own type. A field that ends a long
    // text in an ellipsis (a plugin picker's) is measured by its own table (questions-fit).
    for (const field of root.querySelectorAll("input[placeholder]")) {
      if (!visible(field) || field.value) continue;
      const style = getComputedStyle(field);
      if (style.textOverflow === "ellipsis") continue;
      const probe = document.createElement("span");
      probe.style.cssText = `position:absolute;visibility:hidden;white-space:pre;font:${style.font};letter-spacing:${style.letterSpacing}`;
      probe.textContent = field.placeholder;
      document.body.append(probe);
      const text = Math.ceil(probe.getBoundingClientRect().width);
      probe.remove();
      const inner = Math.floor(field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight));
      if (text > inner) problems.push(`${name(field)}'s placeholder is cut (${text} > ${inner})`);
    }
    // Every field and switch has a name of its own: not only its placeholder, and no two
    // switches of a view named alike.
    const switches = new Map();
    for (const field of root.querySelectorAll("input, select, textarea")) {
      if (field.type === "hidden" || (!visible(field) && !field.closest(".switch"))) continue;
      const byLabel = [...(field.labels || [])].map((l) => l.textContent.trim()).join(" ");
      const byIds = (field.getAttribute("aria-labelledby") || "").split(/\s+/).filter(Boolean)
        .map((id) => (document.getElementById(id) || { textContent: "" }).textContent.trim()).join(" ");
      const own = (field.getAttribute("aria-label") || "").trim() || byIds || byLabel;
      const called = `${field.tagName.toLowerCase()}${field.id ? "#" + field.id : ""}`;
      if (!own) problems.push(`${called} has no name${field.placeholder ? " but its placeholder" : ""}`);
      if (field.type === "checkbox" && own) {
        if (switches.has(own)) problems.push(`two switches are named "${own}"`);
        switches.set(own, field);
      }
    }
  }
  const CONTROLS = "button, input, select, textarea, .card, .chip-btn, .nav-item, .foot-item, .savebar, .actions, " +
    ".row-gap, .field-row, .field-pair, .view-title, .chat-title, .nav-title, .nav-text, .foot-title, .foot-sub, h2, li, p";
  for (const root of roots) {
    for (const e of root.querySelectorAll(CONTROLS)) {
      if (!visible(e)) continue;
      const r = e.getBoundingClientRect();
      if (r.left < bound.left - 0.5 || r.right > bound.right + 0.5) {
        problems.push(`${name(e)} leaves ${dialog ? "its dialog" : "the window"} (${Math.round(r.left)}..${Math.round(r.right)})`);
      }
      // A label cut by its own box (ellipsis or clipping), not a field's typed text.
      if (e.matches("button, .nav-title, .foot-title, .foot-sub, .view-title, .chat-title, h2") &&
          e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== "visible") {
        problems.push(`${name(e)} is cut (${e.scrollWidth} > ${e.clientWidth})`);
      }
      // Only a run of plain text: a button of two stacked labels has two lines by design.
      if (e.matches("button, .view-title, .chat-title, #chat-status, .nav-text, h2") &&
          [...e.childNodes].every((c) => c.nodeType === Node.TEXT_NODE)) {
        const words = wordBoxes(e);
        const lines = new Set(words.map((w) => Math.round(w.top))).size;
        if (words.length >= 2 && lines >= words.length) problems.push(`${name(e)} breaks word by word`);
        else if (words.length >= 3 && Math.round(words.at(-1).top) !== Math.round(words.at(-2).top)) {
          // A short last word under a full line, as "mix" under "Create and fix your".
          const above = words.filter((w) => Math.round(w.top) === Math.round(words.at(-2).top));
          const aboveWidth = above.at(-1).right - above[0].left;
          if (above.length >= 2 && words.at(-1).width < 0.4 * aboveWidth) {
            problems.push(`${name(e)} leaves its last word alone on a line`);
          }
        }
      }
    }
  }
  // The notice of a restore: as wide as its words need, up to its measure, and over none of the
  // view's buttons once the view is scrolled to its end.
  const busy = document.querySelector(".snap-busy");
  if (busy && !dialog) {
    const r = busy.getBoundingClientRect();
    const widest = Math.min(520, innerWidth - 32);
    const text = busy.querySelector(".snap-busy-text").getBoundingClientRect();
    if (text.height > 20 && r.width < widest - 1) problems.push(`the restore's notice is squeezed to ${Math.round(r.width)} of ${widest} px`);
    if (r.left < 0 || r.right > innerWidth) problems.push("the restore's notice leaves the window");
    for (const b of document.querySelectorAll(".view.active button")) {
      const c = b.getBoundingClientRect();
      if (!visible(b) || c.bottom < 0 || c.top > innerHeight) continue;
      if (c.left < r.right && r.left < c.right && c.top < r.bottom && r.top < c.bottom) problems.push(`the restore's notice covers ${name(b)}`);
    }
  }
  return problems;
}

// The controls a toast must not cover, scrolled into sight first.
async function noticeCovers(page, selectors) {
  return page.evaluate(async ({ selectors, notice }) => {
    for (const s of selectors) document.querySelector(s).scrollIntoView({ block: "end" });
    __page.toast(notice, "error");
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const t = document.getElementById("toast").getBoundingClientRect();
    const covered = [];
    for (const s of selectors) {
      const c = document.querySelector(s).getBoundingClientRect();
      if (t.left < c.right && c.left < t.right && t.top < c.bottom && c.top < t.bottom) covered.push(s);
    }
    const centre = (t.left + t.right) / 2;
    if (Math.abs(centre - innerWidth / 2) > 1) covered.push(`the toast off centre (${Math.round(centre)} of ${innerWidth})`);
    document.getElementById("toast").classList.remove("show");
    return covered;
  }, { selectors, notice: NOTICE });
}

for (const lang of LANGUAGES) {
  test(`dialogs, views and notices stay inside the window in ${lang}`, async () => {
    const problems = [];
    for (const width of WIDTHS) {
      const page = await h.open({
        viewport: { width, height: HEIGHT },
        bridge: { answers: ANSWERS },
        storage: { welcomed: "true", language: JSON.stringify(lang) },
      });
      await settled(page);
      for (const [scene, reach, covered] of SCENES) {
        // A scene may measure more than its end state (the widths it passes through).
        const seen = await reach(page);
        if (Array.isArray(seen)) for (const p of seen) problems.push(`${scene} at ${width}: ${p}`);
        await drawn(page);
        for (const p of await page.evaluate(measure)) problems.push(`${scene} at ${width}: ${p}`);
        await h.screenshot(page, `layout-${lang}-${width}-${scene}`);
        if (covered) for (const c of await noticeCovers(page, covered)) problems.push(`${scene} at ${width}: the toast covers ${c}`);
      }
      await page.context().close();
    }
    assert.deepEqual(problems, []);
  });
}

test("the chat's title stands where every other view's title stands", async () => {
  for (const width of WIDTHS) {
    const page = await h.open({ viewport: { width, height: HEIGHT }, storage: { welcomed: "true" } });
    const lefts = {};
    for (const [view, title] of [["assistant", ".chat-title"], ["settings", ".view-title"], ["setup", ".view-title"]]) {
      await showView(page, view);
      lefts[view] = await page.evaluate((t) => Math.round(document.querySelector(`.view.active ${t}`).getBoundingClientRect().left), title);
    }
    assert.equal(lefts.assistant, lefts.settings, `at ${width}: ${JSON.stringify(lefts)}`);
    assert.equal(lefts.setup, lefts.settings, `at ${width}`);
    await page.context().close();
  }
});

test("a plugin picker's list opens above the sticky save bar", async () => {
  const page = await h.open({ viewport: { width: 460, height: HEIGHT }, storage: { welcomed: "true" } });
  await showView(page, "setup");
  const inputs = await page.$$("#role-grid .picker-input");
  const last = inputs[inputs.length - 1];
  // The last picker just above the save bar, so its list runs under the bar.
  await page.evaluate((input) => {
    const bar = document.querySelector("#view-setup .savebar").getBoundingClientRect();
    const view = document.querySelector("#view-setup");
    view.scrollTop += input.getBoundingClientRect().bottom - (bar.top - 8);
  }, last);
  await last.focus();
  await drawn(page);
  const hit = await page.evaluate(() => {
    const list = [...document.querySelectorAll(".picker-options")].find((l) => !l.hidden);
    const bar = document.querySelector("#view-setup .savebar").getBoundingClientRect();
    const r = list.getBoundingClientRect();
    const y = Math.min(r.bottom, bar.bottom) - 4;
    if (y < bar.top) return "the list does not reach the bar";
    const top = document.elementFromPoint((r.left + r.right) / 2, y);
    return list.contains(top) ? "list" : top.className;
  });
  assert.equal(hit, "list");

  // A choice made in the first picker, just above the bar with the rest of its card under the
  // bar, the list closes while the picker keeps the focus: the bar, with its news of the unsaved
  // change, is seen again. The focus moves and the choice is made in one task and the bar is looked
  // at in that same frame: the last picker's list, left by the focus, must close when the first
  // opens, not on a timer of its own (which cannot have run yet here, however fast the machine).
  const after = await page.evaluate((input) => {
    const bar = document.querySelector("#view-setup .savebar");
    const view = document.querySelector("#view-setup");
    view.scrollTop += input.getBoundingClientRect().bottom - (bar.getBoundingClientRect().top - 8);
    input.focus();
    const open = [...document.querySelectorAll(".picker-options")].filter((l) => !l.hidden);
    const openOnFocus = open.length === 1 && input.parentElement.contains(open[0]);
    open[0].querySelector(".picker-opt:not(.hl)").dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    const r = bar.getBoundingClientRect();
    const points = [[r.left + 6, r.top + r.height / 2], [(r.left + r.right) / 2, r.top + r.height / 2], [r.right - 6, r.top + r.height / 2]];
    return {
      openOnFocus,
      focused: document.activeElement === input,
      status: document.getElementById("setup-status").textContent,
      seen: points.every(([x, y]) => bar.contains(document.elementFromPoint(x, y))),
    };
  }, inputs[0]);
  assert.deepEqual(after, { openOnFocus: true, focused: true, status: "Unsaved changes. Press Save setup.", seen: true });
  await page.context().close();
});
