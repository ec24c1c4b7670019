// A stopped turn through the fake bridge, tried as a new user would: what is
// clicked while it ends waits for it, and what it said so far is kept.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, settled, drawn } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const FILING = ["chat_append", "chat_context", "chat_send", "chat_stop", "save_chat", "chat_forget_thread", "delete_chat"];

async function openChat(answers) {
  const all = { chat_history: { value: { project: "Night Drive", memo: [], messages: [] } } };
  for (const name of FILING) all[name] = { value: null };
  const page = await h.open({ bridge: { answers: Object.assign(all, answers || {}) }, storage: { welcomed: "true" } });
  await page.evaluate(() => { window.__fake.calls.length = 0; });
  return page;
}

const filing = (page) => page.evaluate((names) => window.__fake.calls.filter((c) => names.includes(c.name)), FILING);
const sentTexts = (page) => page.evaluate(() => window.__fake.callsOf("chat_send").map((c) => c.args.text));
const emit = (page, ...events) => page.evaluate((evs) => { for (const ev of evs) window.__fake.emit("assistant", ev); }, events);
const idle = (page) => page.evaluate(() => ({ busy: __page.chat.busy, button: document.getElementById("chat-send").textContent }));

async function type(page, message) {
  await page.fill("#chat-input", message);
  await page.press("#chat-input", "Enter");
}

test("a suggestion clicked while a stopped turn ends waits for it, and its answer ends the turn", async () => {
  const page = await openChat({ chat_context: { hold: true } });
  await type(page, "Make it longer");
  await page.waitForFunction(() => window.__fake.heldCount("chat_context") === 1);
  // The agent is starting (context held) when the producer starts afresh.
  await page.evaluate(() => window.__fake.answer("chat_context", { value: null }));
  await page.click("#chat-new");
  await page.waitForFunction(() => document.getElementById("chat-empty") !== null);
  await emit(page, { type: "stopped" });
  await page.click("#chat-empty .chip-btn >> nth=1");

  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  assert.deepEqual(await sentTexts(page), ["Suggest a melody in my key"]);
  // The first message's context answers only now: it belongs to the ended turn.
  await page.evaluate(() => window.__fake.release("chat_context"));
  await emit(page, { type: "text", delta: "Try **F, A♭, C**." }, { type: "done" });
  assert.deepEqual(await idle(page), { busy: false, button: "Send" });
  await drawn(page);
  assert.equal(await page.textContent("#messages > .msg.ai"), "Try F, A♭, C.");
  await settled(page);
  assert.deepEqual(await sentTexts(page), ["Suggest a melody in my key"], "the ended turn's message never went out");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a suggestion clicked while a silent stopped turn ends is queued and goes out after the bounded wait", async () => {
  const page = await openChat();
  await type(page, "Tidy it");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  await emit(page, { type: "text", delta: "Renaming" });
  await page.click("#chat-new");
  await page.fill("#chat-input", "half typed");
  await page.click("#chat-empty .chip-btn >> nth=0");
  assert.equal(await page.inputValue("#chat-input"), "half typed", "a queued suggestion leaves the composer alone");
  assert.deepEqual(await page.$$eval(".queue .msg.queued", (bs) => bs.map((b) => b.textContent)), ["Turn my loop into a full track"]);
  assert.equal(await page.textContent(".queued-note"), "Sends when Tavrine finishes");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 2, null, { timeout: 10000 });
  assert.deepEqual(await sentTexts(page), ["Tidy it", "Turn my loop into a full track"]);
  await emit(page, { type: "text", delta: "Arranged." }, { type: "done" });
  assert.deepEqual(await idle(page), { busy: false, button: "Send" });
  await page.context().close();
});

// Stop and New chat both end a turn under way; neither loses what was said.
for (const [how, action, expected] of [
  ["Stop", (page) => page.click("#chat-send"), ["chat_stop", "chat_append", "save_chat"]],
  ["New chat", (page) => page.click("#chat-new"), ["chat_append", "save_chat", "chat_stop", "chat_forget_thread"]],
]) {
  test(`${how} during an answer files the partial answer and writes the conversation`, async () => {
    const page = await openChat();
    await type(page, "Write a bassline");
    await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
    await emit(page, { type: "text", delta: "Here is a first idea:\n- root notes" }, { type: "text", delta: "\n[[replies: Mo" });
    await page.evaluate(() => { window.__fake.calls.length = 0; });
    await action(page);
    await page.waitForFunction((n) => window.__fake.calls.length >= n, expected.length);
    await emit(page, { type: "stopped" }, { type: "done" });
    await settled(page);

    const calls = await filing(page);
    assert.deepEqual(calls.map((c) => c.name), expected, "the stopped turn's late done files nothing twice");
    const partial = "Here is a first idea:\n- root notes";
    assert.deepEqual(calls.find((c) => c.name === "chat_append").args, { role: "assistant", text: partial });
    const saved = calls.find((c) => c.name === "save_chat").args;
    assert.equal(saved.title, "Write a bassline");
    assert.deepEqual(saved.messages, [{ role: "user", text: "Write a bassline" }, { role: "ai", text: partial }]);
    assert.deepEqual(await idle(page), { busy: false, button: "Send" });
    if (how === "Stop") {
      assert.equal(await page.locator(".msg.ai + .msg-foot .msg-report").count(), 1, "the partial answer can be reported");
      assert.equal(await page.textContent("#messages > .msg.err"), "Stopped.");
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

test("deleting the running conversation during an answer does not write it back", async () => {
  const page = await openChat({ list_chats: { value: [] } });
  await type(page, "Write a bassline");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  await emit(page, { type: "text", delta: "Here is" });
  const id = await page.evaluate(() => __page.chat.record.id);
  await page.evaluate(() => { window.__fake.calls.length = 0; });
  assert.equal(await page.evaluate((i) => __page.deleteChat(i), id), true);
  const names = (await filing(page)).map((c) => c.name);
  assert.deepEqual(names.filter((n) => n !== "chat_append"), ["delete_chat", "chat_stop", "chat_forget_thread"]);
  await page.context().close();
});
