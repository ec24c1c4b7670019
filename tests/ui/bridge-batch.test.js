// The shell's own bridge script (src/shell/bridge.js) in a page, over a stand-in for the web
// view's message channels: the native side's batches of answers and events reach the page in the
// order they were made, each answer settling its call before the next event's handlers run, and
// nothing in a batch is lost to a handler that throws or an item that cannot be read.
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

// A page with only the bridge: the calls it posts are kept in window.__posted, and
// window.__batch(items) hands it one batch as the web view does, items as [kind, key, text].
async function bridgePage() {
  const context = await h.browser.newContext();
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (err) => page.errors.push(String(err)));
  await page.addInitScript(() => {
    window.__posted = [];
    window.webkit = { messageHandlers: { tavrineCall: { postMessage: (message) => { window.__posted.push(message); } } } };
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
    const calls = ["one", "two", "three"].map((name) => bridge.core.invoke(name, {}).then(
      (value) => log.push("answer " + value), (error) => log.push("refused " + error)));
    const [one, two, three] = window.__posted.map((message) => message.call);
    window.__batch([
      ["answer", one, '{"ok":1}'],
      ["event", "agent", '{"n":1}'],
      ["event", "live", '{"n":2}'],
      ["answer", two, '{"error":"Live did not answer."}'],
      ["answer", three, '{"ok":3}'],
      ["event", "agent", '{"n":3}'],
    ]);
    // A batch that comes while the first one waits for its next task queues behind it.
    window.__batch([["event", "live", '{"n":4}']]);
    await Promise.all(calls);
    // The last item of the last batch: everything before it has been handled by then.
    await new Promise((resolve) => { const wait = () => (log.includes("live 4") ? resolve() : setTimeout(wait, 5)); wait(); });
    return log;
  });
  assert.deepEqual(seen, ["answer 1", "agent 1", "live 2", "refused Live did not answer.", "answer 3", "agent 3", "live 4"]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("each call is posted with the window's secret and a number of its own", async () => {
  const page = await bridgePage();
  const posted = await page.evaluate(() => {
    window.__TAVRINE__.core.invoke("list_chats", {});
    window.__TAVRINE__.app.getVersion();
    return window.__posted;
  });
  assert.equal(posted.length, 2);
  assert.deepEqual(posted.map((m) => [m.frame, m.kind, m.name || m.op]), [["test-secret", "invoke", "list_chats"], ["test-secret", "op", "app.version"]]);
  assert.equal(typeof posted[0].call, "string");
  assert.notEqual(posted[0].call, posted[1].call);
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
      const call = window.__posted[window.__posted.length - 1].call;
      window.__batch([eval(source)(call), ["event", "agent", '{"n":7}']]);
      await new Promise((resolve) => { const wait = () => (log.length ? resolve() : setTimeout(wait, 5)); wait(); });
      stop();
      return { state, log };
    }, item.toString());
    assert.deepEqual(seen, { state: outcome, log: ["agent 7"] }, name);
  }
  await page.context().close();
});
