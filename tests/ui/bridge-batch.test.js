// The shell's own bridge script (src/shell/bridge.js) in a page, over a stand-in for the web
// view's message channels: the calls of one task leave in one message; the native side's batches
// of answers and events (a message's reply or a script call) reach the page in the order they were
// made, each answer settling its call before the next event's handlers run, and nothing in a
// batch is lost to a handler that throws or an item that cannot be read; every call settles.
"use strict";
const fs = require("fs");
const path = require("path");
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness } = require("./harness.js");

const BRIDGE = fs.readFileSync(path.resolve(__dirname, "../../src/shell/bridge.js"), "utf8")
  .replaceAll("@TAVRINE_FRAME_TOKEN@", "test-secret")
  .replaceAll("@TAVRINE_PLATFORM@", "linux");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

// A page with only the bridge over a stand-in for its call channel: each message the bridge
// posts is kept in window.__posted as { frame, calls (read back from the message's JSON) } and
// waits for its reply, which window.__reply(at, items) gives as the JSON text the native side
// sends, or window.__refuse(at, text) refuses. window.__batch(items) hands the page one batch as
// the web view's script call does. Items are [kind, key, text].
async function bridgePage() {
  const context = await h.browser.newContext();
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (err) => page.errors.push(String(err)));
  await page.addInitScript(() => {
    window.__posted = [];
    const settlers = [];
    window.webkit = { messageHandlers: { tavrineCall: { postMessage: (message) => {
      const [frame, calls] = message;
      window.__posted.push({ frame, calls: JSON.parse(calls) });
      return new Promise((resolve, reject) => settlers.push({ resolve, reject }));
    } } } };
    window.__reply = (at, items) => settlers[at].resolve(JSON.stringify(items.flat()));
    window.__replyText = (at, text) => settlers[at].resolve(text);
    window.__refuse = (at, text) => settlers[at].reject(new Error(text));
    // Waits for `condition` to hold, a task at a time; fails, naming what it waited for, after
    // ten seconds.
    window.__until = (condition, what) => new Promise((resolve, reject) => {
      const end = performance.now() + 10000;
      const wait = () => {
        if (condition()) resolve();
        else if (performance.now() > end) reject(new Error("waited ten seconds for " + what));
        else setTimeout(wait, 5);
      };
      wait();
    });
    window.__batch = (items) => {
      const parts = {};
      items.flat().forEach((text, at) => { parts[String(at)] = text; });
      window.__TAVRINE_RECEIVE__(parts, items.length * 3);
    };
  });
  await page.addInitScript({ content: BRIDGE });
  await page.route("**/bridge-only", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><title>Bridge</title>" }));
  await page.goto(h.origin + "/bridge-only");
  return page;
}

test("a batch of answers and events reaches the page in order, past a throwing handler", async () => {
  const page = await bridgePage();
  const seen = await page.evaluate(async () => {
    const log = [];
    const bridge = window.__TAVRINE__;
    bridge.event.listen("agent", () => { throw new Error("a handler's fault"); });
    bridge.event.listen("agent", (payload) => log.push("agent " + payload.n));
    bridge.event.listen("live", (payload) => log.push("live " + payload.n));
    // A listener that stops listening from inside its own call hears no later event.
    const stop = bridge.event.listen("live", (payload) => {
      log.push("once " + payload.n);
      stop();
    });
    const calls = ["one", "two", "three"].map((name) => bridge.core.invoke(name, {}).then(
      (value) => log.push("answer " + value), (error) => log.push("refused " + error)));
    await null;
    const [one, two, three] = window.__posted[0].calls.map((message) => message.call);
    window.__batch([
      ["answer", one, '{"ok":1}'],
      ["event", "agent", '{"n":1}'],
      ["event", "live", '{"n":2}'],
      ["answer", two, '{"error":"Live did not answer."}'],
      ["answer", three, '{"ok":3}'],
    ]);
    // A batch that comes while the first one waits for its next task queues behind it; its first
    // event still waits for the callbacks of the answer that ended the batch before.
    window.__batch([["event", "agent", '{"n":3}'], ["event", "live", '{"n":4}']]);
    await Promise.all(calls);
    // The last item of the last batch: everything before it has been handled by then.
    await window.__until(() => log.includes("live 4"), "the last event of the last batch");
    return log;
  });
  assert.deepEqual(seen, ["answer 1", "agent 1", "live 2", "once 2", "refused Live did not answer.", "answer 3", "agent 3", "live 4"]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// A long answer's thousands of pieces come in one batch. The page hands them over for a few
// milliseconds a task: on a clock that runs a thousand times as fast, each event seems to take
// longer than that, so each goes in a task of its own, and all arrive, in order, answers between.
test("a batch of many events is handed over a few milliseconds a task, in order, to its last event", async () => {
  const page = await bridgePage();
  const seen = await page.evaluate(async () => {
    const own = performance.now.bind(performance);
    const origin = own();
    performance.now = () => origin + (own() - origin) * 1000;
    const log = [];
    const bridge = window.__TAVRINE__;
    bridge.event.listen("assistant", (payload) => log.push(payload.n));
    const call = bridge.core.invoke("one", {}).then((value) => log.push("answer " + value));
    await null;
    const [one] = window.__posted[0].calls.map((message) => message.call);
    const events = (from, to) => Array.from({ length: to - from }, (_, i) => ["event", "assistant", `{"n":${from + i}}`]);
    window.__batch([...events(0, 100), ["answer", one, '{"ok":1}'], ...events(100, 200)]);
    const inTheTask = log.length;
    // A later batch queues behind what is left of the first.
    window.__batch(events(200, 300));
    await call;
    await window.__until(() => log.includes(299), "the last event of the last batch");
    return { inTheTask, log };
  });
  assert.ok(seen.inTheTask < 10, `${seen.inTheTask} events handed over in the task that brought the batch`);
  const expected = [...Array(100).keys(), "answer 1", ...Array.from({ length: 200 }, (_, i) => 100 + i)];
  assert.deepEqual(seen.log, expected);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the calls of one task go in one message with the window's secret, in order, each under a number of its own", async () => {
  const page = await bridgePage();
  const posted = await page.evaluate(async () => {
    window.__TAVRINE__.core.invoke("list_chats", { limit: 3 });
    window.__TAVRINE__.app.getVersion();
    window.__TAVRINE__.core.invoke("chat_send", { text: "hi" });
    await new Promise((resolve) => setTimeout(resolve, 0));
    window.__TAVRINE__.core.invoke("ableton_status");
    await new Promise((resolve) => setTimeout(resolve, 0));
    return window.__posted;
  });
  assert.deepEqual(posted.map((m) => m.frame), ["test-secret", "test-secret"]);
  assert.deepEqual(posted.map((m) => m.calls.map((c) => [c.kind, c.name || c.op, c.args])), [
    [["invoke", "list_chats", { limit: 3 }], ["op", "app.version", {}], ["invoke", "chat_send", { text: "hi" }]],
    [["invoke", "ableton_status", {}]],
  ]);
  const numbers = posted.flatMap((m) => m.calls.map((c) => c.call));
  assert.ok(numbers.every((n) => typeof n === "string" && n.length > 0 && n.length <= 64));
  assert.equal(new Set(numbers).size, 4);
  await page.context().close();
});

test("calls that together would pass the size the native side reads go in messages of their own, in order", async () => {
  const page = await bridgePage();
  const sizes = await page.evaluate(async () => {
    // Each alone is well within the 16 MiB the native side reads, as UTF-8 at three bytes a
    // character; two together are not.
    const big = "\u4e00".repeat(3 * 1024 * 1024);
    window.__TAVRINE__.core.invoke("save_chat", { text: big });
    window.__TAVRINE__.core.invoke("save_chat", { text: big });
    window.__TAVRINE__.core.invoke("list_chats", {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    return window.__posted.map((m) => m.calls.map((c) => c.name));
  });
  assert.deepEqual(sizes, [["save_chat"], ["save_chat", "list_chats"]]);
  await page.context().close();
});

test("a reply's events reach their listeners before the answers that follow them settle", async () => {
  const page = await bridgePage();
  const seen = await page.evaluate(async () => {
    const log = [];
    const bridge = window.__TAVRINE__;
    bridge.event.listen("agent", (payload) => log.push("agent " + payload.n));
    const first = bridge.core.invoke("chat_send", {}).then((value) => log.push("answer " + value));
    const second = bridge.core.invoke("list_chats", {}).then((value) => log.push("answer " + value));
    await null;
    const [one, two] = window.__posted[0].calls.map((c) => c.call);
    // A batch by script call, then the reply: the order they reach the page in.
    window.__batch([["event", "agent", '{"n":1}']]);
    window.__reply(0, [["event", "agent", '{"n":2}'], ["answer", one, '{"ok":"one"}'], ["event", "agent", '{"n":3}'], ["answer", two, '{"ok":"two"}']]);
    await Promise.all([first, second]);
    return log;
  });
  assert.deepEqual(seen, ["agent 1", "agent 2", "answer one", "agent 3", "answer two"]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a call whose answer comes after the reply settles from a later batch", async () => {
  const page = await bridgePage();
  const seen = await page.evaluate(async () => {
    const log = [];
    const bridge = window.__TAVRINE__;
    const quick = bridge.app.getVersion().then((value) => log.push("quick " + value));
    const slow = bridge.core.invoke("check_update", {}).then((value) => log.push("slow " + value));
    await null;
    const [q, s] = window.__posted[0].calls.map((c) => c.call);
    window.__reply(0, [["answer", q, '{"ok":"0.1.1"}']]);
    await quick;
    window.__batch([["answer", s, '{"ok":"none"}']]);
    await slow;
    return log;
  });
  assert.deepEqual(seen, ["quick 0.1.1", "slow none"]);
  await page.context().close();
});

test("every call of a message that gets no readable reply settles, and no other", async () => {
  const cases = [
    { name: "message refused", raw: null, outcome: "refused The bridge message cannot be read." },
    { name: "reply that is not JSON", raw: "{oops", outcome: "refused The bridge answered something unreadable." },
    { name: "reply that is not a list", raw: '{"answer":1}', outcome: "refused The bridge answered something unreadable." },
  ];
  const page = await bridgePage();
  for (const { name, raw, outcome } of cases) {
    const seen = await page.evaluate(async ({ raw, refusal }) => {
      const states = ["waiting", "waiting", "waiting"];
      const note = (at) => (promise) => promise.then((v) => { states[at] = "answer " + v; }, (e) => { states[at] = "refused " + e; });
      const start = window.__posted.length;
      note(0)(window.__TAVRINE__.core.invoke("one", {}));
      note(1)(window.__TAVRINE__.core.invoke("two", {}));
      await new Promise((resolve) => setTimeout(resolve, 0));
      note(2)(window.__TAVRINE__.core.invoke("other", {}));
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (raw === null) window.__refuse(start, refusal);
      else window.__replyText(start, raw);
      await window.__until(() => states[1] !== "waiting", "the second call of the message to settle");
      return states;
    }, { raw, refusal: "The bridge message cannot be read." });
    assert.deepEqual(seen, [outcome, outcome, "waiting"], name);
  }
  await page.context().close();
});

test("a call too long to be within the native side's bound is refused with its sentence and never sent", async () => {
  const page = await bridgePage();
  const seen = await page.evaluate(async () => {
    const bridge = window.__TAVRINE__;
    const settled = {};
    const call = (name, text) => bridge.core.invoke(name, { text }).then(
      () => { settled[name] = "answered"; }, (e) => { settled[name] = String(e); });
    // More UTF-16 units than the bound has bytes: surely past it. Fewer units, though past it as
    // UTF-8: only the native side can tell, so it is sent.
    call("surely_over", "a".repeat(16 * 1024 * 1024 + 1));
    call("maybe_over", "\u4e00".repeat(6 * 1024 * 1024));
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { settled, sent: window.__posted.map((m) => m.calls.map((c) => c.name)) };
  });
  assert.deepEqual(seen, {
    settled: { surely_over: "This request is too large for Tavrine Studio to read." },
    sent: [["maybe_over"]],
  });
  await page.context().close();
});

test("arguments JSON cannot carry refuse their own call alone", async () => {
  const page = await bridgePage();
  const seen = await page.evaluate(async () => {
    const states = {};
    const bridge = window.__TAVRINE__;
    bridge.core.invoke("big", { size: 10n }).then(() => { states.big = "answered"; }, () => { states.big = "refused"; });
    const fine = bridge.core.invoke("fine", {}).then((v) => { states.fine = "answer " + v; });
    await null;
    const calls = window.__posted[0].calls;
    window.__reply(0, [["answer", calls[0].call, '{"ok":1}']]);
    await fine;
    return { states, names: calls.map((c) => c.name) };
  });
  assert.deepEqual(seen, { states: { big: "refused", fine: "answer 1" }, names: ["fine"] });
  await page.context().close();
});

test("an item that cannot be read is passed over and the rest of the batch still arrives", async () => {
  const cases = [
    { name: "answer that is not JSON", item: (call) => ["answer", call, "{oops"], outcome: "refused The bridge answered something unreadable." },
    { name: "answer that is not an object", item: (call) => ["answer", call, "null"], outcome: "refused The bridge answered something unreadable." },
    { name: "answer under a number never sent", item: () => ["answer", "guess-1", '{"ok":"stolen"}'], outcome: "waiting" },
    { name: "event whose payload is not JSON", item: () => ["event", "agent", "{oops"], outcome: "waiting" },
    { name: "item of an unknown kind", item: (call) => ["shout", call, '{"ok":1}'], outcome: "waiting" },
  ];
  const page = await bridgePage();
  for (const { name, item, outcome } of cases) {
    const seen = await page.evaluate(async (source) => {
      const log = [];
      const stop = window.__TAVRINE__.event.listen("agent", (payload) => log.push("agent " + payload.n));
      let state = "waiting";
      window.__TAVRINE__.core.invoke("chat_send", { text: "hi" }).then(
        (value) => { state = "answer " + value; }, (error) => { state = "refused " + error; });
      await null;
      const posted = window.__posted[window.__posted.length - 1];
      const call = posted.calls[0].call;
      window.__batch([eval(source)(call), ["event", "agent", '{"n":7}']]);
      await window.__until(() => log.length > 0, "the event after the unreadable item");
      stop();
      return { state, log };
    }, item.toString());
    assert.deepEqual(seen, { state: outcome, log: ["agent 7"] }, name);
  }
  await page.context().close();
});
