// A streamed answer through the fake bridge: after every frame the bubble holds exactly the
// rendering of its whole text so far, and the cost of an answer grows with its length, not with
// its square.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

async function openChat() {
  const answers = { chat_history: { value: { project: "Night Drive", memo: [], messages: [] } } };
  for (const name of ["chat_append", "chat_context", "chat_send", "save_chat", "chat_remember"]) answers[name] = { value: null };
  return h.open({ bridge: { answers }, storage: { welcomed: "true" } });
}

// Texts whose block boundaries are where an incremental drawing could go wrong: long dashes
// that swallow a blank line from either side, white space runs, a replies marker cut back
// while half written, lists that continue across pieces.
const TEXTS = [
  "First paragraph.\n\nSecond **bold** one.\n\n- a\n- b\n\n3. three\n4. four",
  "Live \u2014\n\nwhat next\n\n\n\u2014 joined\n\nalone",
  "a\n\n  \n\n  indented\n\n\tb\n\nc \n\n\n",
  "Pick:\n\n- x\n- y\n[[replies: Louder | Softer]]",
  "see [[link]] and\n\nmore [[repl",
  "`code\n\nsplit` and **bold\n\nsplit**",
  "emoji 😀\n\n**😀**\n\n1) one\n\n2) two",
  // What the subset shows as its characters must stream the same: headings, fences whose body
  // holds blank lines, tables, links.
  "# Title\n\n## Sub **b**\n\ntext",
  "```js\nconst a = 1;\n\nconst b = `x`;\n```\n\nafter",
  "| a | b |\n|---|---|\n| `1` | **2** |\n\n| c |",
  "see [the docs](https://example.com/a_b) and <b>not markup</b>\n\n- [x] done",
];

test("after every frame the streamed bubble is exactly the rendering of its text so far", async () => {
  const page = await openChat();
  const mismatches = await page.evaluate(async (texts) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const expected = (raw) => {
      const box = document.createElement("div");
      box.append(__page.renderMarkdown(__page.splitReplies(raw).text));
      return box.innerHTML;
    };
    const wrong = [];
    for (const text of texts) {
      let raw = "";
      // Pieces of 1, 2 and 3 characters put every piece boundary everywhere in the text.
      for (let at = 0, size = 1; at < text.length; at += size, size = size % 3 + 1) {
        const piece = text.slice(at, at + size);
        raw += piece;
        window.__fake.emit("assistant", { type: "text", delta: piece });
        await frame();
        const bubble = Array.from(document.querySelectorAll("#messages > .msg.ai")).at(-1);
        if (bubble.innerHTML !== expected(raw)) wrong.push({ text, raw, shown: bubble.innerHTML });
      }
      window.__fake.emit("assistant", { type: "done" });
      const bubble = Array.from(document.querySelectorAll("#messages > .msg.ai")).at(-1);
      if (bubble.innerHTML !== expected(raw)) wrong.push({ text, end: true, shown: bubble.innerHTML });
      if (bubble.dataset.raw !== __page.splitReplies(raw).text) wrong.push({ text, raw: bubble.dataset.raw });
    }
    return wrong;
  }, TEXTS);
  assert.deepEqual(mismatches.slice(0, 3), []);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Puts on the page what the sliced-drawing tests read after each frame: the start of `received`
// whose rendering the bubble holds, looked for among the ends of line-feed runs and the whole text
// from `from` (the start shown after the frame before) on; -1 when none is. A frame that drew
// anything but a start's rendering, or went back, finds none.
async function watchSlices(page) {
  await page.evaluate(() => {
    const render = (raw) => {
      const box = document.createElement("div");
      box.append(__page.renderMarkdown(raw));
      return box.innerHTML;
    };
    window.__slices = {
      render,
      frame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
      startShown(bubble, received, from) {
        const shown = bubble.innerHTML;
        const ends = [];
        for (let end = from; end <= received.length; end++) {
          if (end === from || end === received.length || (received[end - 1] === "\n" && received[end] !== "\n")) ends.push(end);
        }
        // A longer start renders longer: the first end whose rendering is as long as what is
        // shown is found by halving, then the ends of that length are compared.
        const length = (at) => render(received.slice(0, ends[at])).length;
        let low = 0;
        for (let high = ends.length - 1; low < high;) {
          const middle = (low + high) >> 1;
          if (length(middle) < shown.length) low = middle + 1;
          else high = middle;
        }
        for (let at = low; at < ends.length; at++) {
          const html = render(received.slice(0, ends[at]));
          if (html === shown) return ends[at];
          if (html.length > shown.length) break;
        }
        return -1;
      },
    };
  });
}

// The table's texts again and again, until an answer is long.
const LONG_ANSWER_UNITS = 16000;
function longAnswers() {
  return TEXTS.map((text) => {
    let long = text;
    while (long.length < LONG_ANSWER_UNITS) long += "\n\n" + text;
    return long;
  });
}

// The page draws an answer by the time each frame may spend on it. On a clock that runs this many
// times as fast, that time is spent on a small part of the text, so a long answer takes many
// frames on any machine.
const FAST_CLOCK = 50;
function runClockFast(page) {
  return page.evaluate((factor) => {
    const own = performance.now.bind(performance);
    const origin = own();
    performance.now = () => origin + (own() - origin) * factor;
  }, FAST_CLOCK);
}

test("a long answer arriving at once fills its bubble over many frames, each showing a start's rendering, up to its whole rendering", async () => {
  const page = await openChat();
  await watchSlices(page);
  await runClockFast(page);
  const { wrong, frames } = await page.evaluate(async (texts) => {
    const { frame, render, startShown } = window.__slices;
    const emit = (pieces) => pieces.forEach((delta) => window.__fake.emit("assistant", { type: "text", delta }));
    const wrong = [];
    const frames = [];
    for (const long of texts) {
      const pieces = long.match(/[\s\S]{1,16}/g);
      const half = pieces.length >> 1;
      // Half the answer in one task, as a batch from the native side brings it, then a frame
      // while it still streams.
      emit(pieces.slice(0, half));
      await frame();
      const bubble = Array.from(document.querySelectorAll("#messages > .msg.ai")).at(-1);
      const received = __page.splitReplies(pieces.slice(0, half).join("")).text;
      let from = startShown(bubble, received, 0);
      if (from < 0) wrong.push({ long, streaming: true, shown: bubble.innerHTML.slice(0, 200) });
      // The rest and the answer's end in the next task; the bubble keeps filling after it.
      emit(pieces.slice(half));
      window.__fake.emit("assistant", { type: "done" });
      const whole = __page.splitReplies(long).text;
      if (bubble.dataset.raw !== whole) wrong.push({ long, raw: bubble.dataset.raw });
      if (!whole.startsWith(received.slice(0, from))) from = 0;
      let count = 1;
      for (; from >= 0 && from < whole.length && count < 2000; count++) {
        await frame();
        from = startShown(bubble, whole, from);
      }
      // A replies marker cuts the shown text short: only long ones must take many frames.
      if (whole.length >= long.length / 2) frames.push(count);
      if (from !== whole.length || bubble.innerHTML !== render(whole)) wrong.push({ long, end: from, shown: bubble.innerHTML.slice(-200) });
    }
    return { wrong, frames };
  }, longAnswers());
  assert.deepEqual(wrong.slice(0, 3), []);
  // Drawn in one frame, an answer would show nothing of the drawing in steps.
  assert.ok(frames.length >= TEXTS.length - 2 && Math.min(...frames) >= 3, `frames per long answer: ${frames}`);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// The engine's clock tells whole milliseconds, so a slice drawn within one reads as free. On a
// clock that stands still every slice reads so: each frame may still draw at most twice what the
// one before drew (a block more where a slice ends inside one), never the whole rest at once.
test("a clock that reads a slice as free does not make the next frame draw the rest of a long answer", async () => {
  const page = await openChat();
  await watchSlices(page);
  let long = TEXTS[0];
  while (long.length < 64000) long += "\n\n" + TEXTS[0];
  const drawn = await page.evaluate(async (long) => {
    const { frame, startShown } = window.__slices;
    const now = performance.now();
    performance.now = () => now;
    window.__fake.emit("assistant", { type: "text", delta: long });
    window.__fake.emit("assistant", { type: "done" });
    const bubble = Array.from(document.querySelectorAll("#messages > .msg.ai")).at(-1);
    const ends = [];
    for (let from = 0; from >= 0 && from < long.length && ends.length < 200;) {
      await frame();
      from = startShown(bubble, long, from);
      ends.push(from);
    }
    return ends;
  }, long);
  assert.equal(drawn.at(-1), long.length, `drawn after each frame: ${drawn}`);
  const BLOCK = TEXTS[0].length + 2;
  for (let at = 1; at < drawn.length; at++) {
    const slice = drawn[at] - drawn[at - 1];
    const before = drawn[at - 1] - (drawn[at - 2] || 0);
    assert.ok(slice <= 2 * before + BLOCK, `frame ${at + 1} drew ${slice} units after ${before}: ${drawn}`);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a step, the next answer and the replies that come after an answer's end sit after its bubble while it fills", async () => {
  const page = await openChat();
  await watchSlices(page);
  await runClockFast(page);
  const [first, second] = longAnswers();
  const seen = await page.evaluate(async ({ first, second }) => {
    const { frame, render } = window.__slices;
    const messages = document.getElementById("messages");
    const atEnd = () => messages.scrollHeight - messages.scrollTop - messages.clientHeight < 2;
    const order = () => Array.from(messages.children, (node) => node.className);
    const emit = (...events) => events.forEach((event) => window.__fake.emit("assistant", event));
    emit({ type: "text", delta: first }, { type: "tool", name: "tavrine_set_tempo" }, { type: "tool_done", name: "tavrine_set_tempo", ok: true },
      { type: "text", delta: second + "\n[[replies: Louder | Softer]]" }, { type: "done" });
    const bubbles = Array.from(messages.querySelectorAll(".msg.ai"));
    const whole = () => bubbles.map((bubble) => bubble.innerHTML === render(bubble.dataset.raw));
    const atOnce = { order: order(), whole: whole() };
    for (let frames = 0; whole().includes(false) && frames < 2000; frames++) await frame();
    await frame();
    return { atOnce, filled: { order: order(), whole: whole(), atEnd: atEnd() }, raw: bubbles.map((bubble) => bubble.dataset.raw) };
  }, { first, second });
  const order = ["msg ai", "activity folded", "msg ai", "msg-foot", "reply-chips"];
  assert.deepEqual(seen.atOnce, { order, whole: [false, false] });
  assert.deepEqual(seen.filled, { order, whole: [true, true], atEnd: true });
  assert.deepEqual(seen.raw, [first, second]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the transcript follows a streamed answer to its end by the next frame, unless the user scrolled up", async () => {
  const page = await openChat();
  const seen = await page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const messages = document.getElementById("messages");
    const jump = document.getElementById("chat-jump");
    const atEnd = () => messages.scrollHeight - messages.scrollTop - messages.clientHeight < 2;
    // The pieces and the answer's end in one task, as a batch from the native side brings them.
    const answer = (lines) => {
      for (let i = 0; i < lines; i++) window.__fake.emit("assistant", { type: "text", delta: `line ${i}\n\n` });
      window.__fake.emit("assistant", { type: "done" });
    };
    answer(200);
    await frame();
    await frame();
    const followed = { overflows: messages.scrollHeight > 2 * messages.clientHeight, atEnd: atEnd(), jumpHidden: jump.hidden };
    const scrolled = new Promise((resolve) => messages.addEventListener("scroll", resolve, { once: true }));
    messages.scrollTop = 0;
    await scrolled;
    answer(50);
    await frame();
    await frame();
    return { followed, scrolledUp: { top: messages.scrollTop, jumpHidden: jump.hidden } };
  });
  assert.deepEqual(seen, { followed: { overflows: true, atEnd: true, jumpHidden: true }, scrolledUp: { top: 0, jumpHidden: false } });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the task that brings an answer's last pieces, its end and its suggested replies reads no layout", async () => {
  const page = await openChat();
  const reads = await page.evaluate(() => {
    // Every read that makes the engine lay out what the pieces brought, counted by name.
    const counted = {};
    const count = (name) => { counted[name] = (counted[name] || 0) + 1; };
    const restore = [];
    for (const name of ["clientWidth", "clientHeight", "scrollHeight", "scrollWidth", "offsetWidth", "offsetHeight", "offsetTop", "offsetLeft"]) {
      const owner = Object.prototype.hasOwnProperty.call(HTMLElement.prototype, name) ? HTMLElement.prototype : Element.prototype;
      const own = Object.getOwnPropertyDescriptor(owner, name);
      Object.defineProperty(owner, name, { configurable: true, get() { count(name); return own.get.call(this); } });
      restore.push(() => Object.defineProperty(owner, name, own));
    }
    const ownRect = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = function () { count("getBoundingClientRect"); return ownRect.call(this); };
    const ownStyle = window.getComputedStyle;
    window.getComputedStyle = (...args) => { count("getComputedStyle"); return ownStyle(...args); };
    try {
      for (let i = 0; i < 200; i++) window.__fake.emit("assistant", { type: "text", delta: `line ${i}\n\n` });
      window.__fake.emit("assistant", { type: "text", delta: "[[replies: Louder | Softer]]" });
      window.__fake.emit("assistant", { type: "done" });
    } finally {
      for (const undo of restore) undo();
      Element.prototype.getBoundingClientRect = ownRect;
      window.getComputedStyle = ownStyle;
    }
    return { counted, replies: document.querySelectorAll("#messages .reply-chip").length };
  });
  assert.deepEqual(reads, { counted: {}, replies: 2 });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Sixteen-character pieces of an ordinary answer: paragraphs, a list, bold and code.
const PIECES = [
  "The low end is m", "uddy because the", " bass and the **k", "ick** share 80 Hz", ".\n\n", "- Cut `180 Hz` o",
  "n the bass by 3 ", "dB\n- Sidechain t", "he bass to the ki", "ck\n\nThen listen ", "again at a low v", "olume.\n\n",
];

// Feeds `count` pieces as the bridge delivers them, a few per task, and answers the time the
// page's script spent on them (handling the pieces and its frame callbacks, forced layouts
// included) until the last one is on screen, or null once that passes `budget` milliseconds.
// Script time, not the time on the clock: the browser's own frames and a loaded machine's
// pauses are the same for every row and would only blur the comparison.
function streamCost(page, count, budget) {
  return page.evaluate(async ({ pieces, count, budget }) => {
    const nextTask = () => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(null);
    });
    const timed = (work) => {
      const start = performance.now();
      work();
      spent += performance.now() - start;
    };
    let spent = 0;
    const ownFrame = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => ownFrame((time) => timed(() => callback(time)));
    try {
      window.__fake.emit("assistant", { type: "done" });
      spent = 0;
      let raw = "";
      for (let i = 0; i < count; i++) {
        const piece = pieces[i % pieces.length];
        raw += piece;
        timed(() => window.__fake.emit("assistant", { type: "text", delta: piece }));
        if (i % 8 === 7) {
          await nextTask();
          if (spent > budget) return null;
        }
      }
      // The page draws what a frame's time allows, so it may run a few frames behind the last piece. Its own
      // frame callback was asked for before this one, so it has run when this runs.
      const box = document.createElement("div");
      box.append(__page.renderMarkdown(raw));
      const bubble = Array.from(document.querySelectorAll("#messages > .msg.ai")).at(-1);
      for (let frames = 0; bubble.textContent.length < box.textContent.length; frames++) {
        if (frames > 1000) throw new Error("the streamed answer never finished drawing");
        await new Promise((resolve) => ownFrame(() => resolve()));
      }
      if (bubble.innerHTML !== box.innerHTML) throw new Error("the streamed answer is not its one-shot rendering");
      return spent;
    } finally {
      window.requestAnimationFrame = ownFrame;
    }
  }, { pieces: PIECES, count, budget });
}

test("the time to show a streamed answer grows with its length, not with its square", async () => {
  const page = await openChat();
  // Each row is a longer answer than the one before; the cost of one row against the first is
  // held far under the square of their length ratio. A warm-up row first, so the first
  // measured row is not the one that pays for compiling the page's code.
  await streamCost(page, 200, 60000);
  const rows = [[400, null], [1600, null], [3200, null]];
  rows[0][1] = await streamCost(page, rows[0][0], 60000);
  assert.ok(rows[0][1] !== null, "the shortest answer did not show within a minute");
  for (const row of rows.slice(1)) {
    const ratio = row[0] / rows[0][0];
    // A quarter of the square, and never under twice the ratio, so linear growth on a loaded
    // machine has room: a re-render of the whole answer per piece lands near the square.
    const budget = Math.max(rows[0][1], 50) * Math.max(ratio * ratio / 4, ratio * 2);
    // The cheapest of three tries: a loaded machine's pause can land in one, while a render of the
    // whole answer per piece is over the budget in every one.
    for (let attempt = 0; attempt < 3 && row[1] === null; attempt++) row[1] = await streamCost(page, row[0], budget);
    assert.ok(row[1] !== null, `${row[0]} pieces took more than ${Math.round(budget)} ms against ${Math.round(rows[0][1])} ms for ${rows[0][0]}`);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
