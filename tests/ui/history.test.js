// The chat's memory and the history view through the fake bridge: the project
// thread reloaded at start, New chat, and listing, reopening, continuing and
// deleting saved conversations.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, toasts, activeView } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const FILING = ["chat_append", "chat_context", "chat_send", "chat_stop", "save_chat", "chat_remember", "chat_forget_thread",
  "chat_reset", "delete_chat", "load_chat", "list_chats"];
const EVIL = "<img src=x onerror=window.__pwned=1>";

const RECORDS = {
  1760000000000: { id: "1760000000000", title: "Muddy low end", started_at: "2025-10-09T08:53:20.000Z",
    messages: [{ role: "user", text: "My low end sounds muddy" }, { role: "ai", text: "Cut **180 Hz** on the bass." }] },
  1750000000000: { id: "1750000000000", title: null, started_at: "2025-06-15T15:06:40.000Z",
    messages: Array.from({ length: 10 }, (_, i) => ({ role: i % 2 ? "ai" : "user", text: `turn ${i}` })) },
};
const LIST = [
  { id: "1760000000000", title: "Muddy low end", started_at: "2025-10-09T08:53:20.000Z" },
  { id: "1750000000000", title: null, started_at: "2025-06-15T15:06:40.000Z" },
  { id: "1740000000000", title: EVIL, started_at: "2025-02-19T21:20:00.000Z" },
];

async function openWith(answers, storage) {
  const all = {};
  for (const name of FILING) all[name] = { value: null };
  all.chat_history = { value: { project: "Night Drive", memo: [], messages: [] } };
  all.list_chats = { value: LIST };
  const page = await h.open({ bridge: { answers: Object.assign(all, answers || {}) }, storage: Object.assign({ welcomed: "true" }, storage) });
  await page.evaluate((records) => {
    window.__fake.calls.length = 0;
    // load_chat answers the record of the asked id.
    const invoke = window.__TAVRINE__.core.invoke;
    window.__TAVRINE__.core.invoke = (name, args) => {
      if (name !== "load_chat") return invoke(name, args);
      window.__fake.calls.push({ name, args });
      return Promise.resolve(records[args.id] ? JSON.parse(JSON.stringify(records[args.id])) : null);
    };
  }, RECORDS);
  return page;
}

const names = (page) => page.evaluate((f) => window.__fake.calls.filter((c) => f.includes(c.name)).map((c) => c.name), FILING);
const argsOf = (page, name) => page.evaluate((n) => window.__fake.callsOf(n).map((c) => c.args), name);

test("the project thread reloads its last 40 messages under a divider; an empty thread keeps the empty state", async () => {
  const messages = Array.from({ length: 55 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", text: `m${i}`, at: i }));
  const page = await openWith({ chat_history: { value: { project: EVIL, memo: ["Key is F minor"], messages } } });
  assert.equal(await page.textContent(".thread-start"), `Earlier in “${EVIL}”`);
  // The older messages go in above the newest a step at a time.
  await page.waitForFunction(() => document.querySelectorAll("#messages .msg").length >= 40);
  const shown = await page.$$eval("#messages .msg", (bs) => bs.map((b) => b.textContent));
  assert.equal(shown.length, 40);
  assert.equal(shown[0], "m15");
  assert.equal(await page.locator("#messages .msg-foot").count(), 20);
  assert.equal(await page.locator("#chat-empty").count(), 0);
  // The next message starts a fresh record and tells the agent the last 8 bubbles once.
  await page.fill("#chat-input", "next");
  await page.press("#chat-input", "Enter");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  const [context] = await argsOf(page, "chat_context");
  assert.deepEqual(context.context.memo, ["Key is F minor"]);
  assert.deepEqual(context.context.recent.map((r) => r.text), ["m47", "m48", "m49", "m50", "m51", "m52", "m53", "m54"]);
  assert.deepEqual(context.context.recent.map((r) => r.role).slice(0, 2), ["assistant", "user"]);
  await page.evaluate(() => window.__fake.emit("assistant", { type: "done" }));
  const [saved] = await argsOf(page, "save_chat");
  assert.deepEqual(saved.messages, [{ role: "user", text: "next" }], "a reloaded thread is not part of the record");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // New chat: the empty state returns, the thread forgets its messages, the context goes out again.
  await page.click("#chat-new");
  assert.equal((await toasts(page)).at(-1), "New chat. What I learned about this project is kept.");
  assert.equal(await page.locator("#chat-empty").count(), 1);
  assert.equal((await names(page)).filter((n) => n === "chat_forget_thread").length, 1);
  await page.click("#chat-empty .chip-btn >> nth=0");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 2);
  const contexts = await argsOf(page, "chat_context");
  assert.equal(contexts.length, 2);
  assert.deepEqual(contexts[1].context.recent, []);
  assert.deepEqual((await argsOf(page, "chat_send"))[1], { text: "Turn my loop into a full track" });
  await page.context().close();

  const empty = await openWith();
  assert.equal(await empty.locator("#chat-empty").count(), 1);
  await empty.click("#chat-new");
  assert.equal((await toasts(empty)).at(-1), "New chat");
  await empty.context().close();
});

test("history lists, reopens, continues with the context sent again, and deletes", async () => {
  const page = await openWith();
  await page.click("#chat-history");
  assert.equal(await activeView(page), "view-history");
  await page.waitForSelector(".history-item");
  assert.deepEqual(await page.$$eval(".history-item-title", (ts) => ts.map((t) => t.textContent)), ["Muddy low end", "Untitled", EVIL]);
  assert.equal(await page.textContent(".history-item-date >> nth=0"), "Oct 9, 2025, " +
    new Date("2025-10-09T08:53:20.000Z").toLocaleTimeString("en-US", { timeStyle: "short" }));

  // Reopen: the viewer shows the record, answers through the Markdown renderer.
  await page.click(".history-open >> nth=0");
  await page.waitForSelector("#history-viewer:not([hidden])");
  assert.equal(await page.isHidden("#history-list"), true);
  assert.equal(await page.innerHTML("#history-messages .msg.ai"), "<p>Cut <strong>180 Hz</strong> on the bass.</p>");
  await page.click("#history-back");
  assert.equal(await page.isVisible("#history-list"), true);

  // Continue the untitled one: reset, divider, its bubbles, and the next message joins that record.
  await page.click(".history-open >> nth=1");
  await page.waitForSelector("#history-viewer:not([hidden])");
  await page.click("#history-continue");
  await page.waitForFunction(() => document.querySelector(".view.active").id === "view-assistant");
  assert.equal(await page.textContent(".thread-start"), "Continuing “an earlier conversation”");
  assert.equal(await page.locator("#messages .msg").count(), 10);
  await page.fill("#chat-input", "and now?");
  await page.press("#chat-input", "Enter");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  await page.evaluate(() => { for (const ev of [{ type: "text", delta: "More." }, { type: "done" }]) window.__fake.emit("assistant", ev); });
  assert.deepEqual((await names(page)).filter((n) => n !== "list_chats" && n !== "load_chat"),
    ["chat_reset", "chat_append", "chat_context", "chat_send", "chat_append", "save_chat"]);
  const [context] = await argsOf(page, "chat_context");
  assert.deepEqual(context.context.recent.map((r) => r.text), ["turn 2", "turn 3", "turn 4", "turn 5", "turn 6", "turn 7", "turn 8", "turn 9"]);
  const [saved] = await argsOf(page, "save_chat");
  assert.equal(saved.id, "1750000000000");
  assert.equal(saved.startedAt, "2025-06-15T15:06:40.000Z");
  assert.deepEqual(saved.messages.slice(-2), [{ role: "user", text: "and now?" }, { role: "ai", text: "More." }]);

  // Deleting the running conversation from the list empties the chat and the thread.
  await page.click("#chat-history");
  await page.waitForSelector(".history-item");
  await page.hover(".history-item >> nth=1");
  await page.click(".history-item >> nth=1 >> .history-bin");
  assert.equal(await page.isVisible(".history-item.confirming .history-confirm"), true);
  await page.click(".history-item.confirming >> text=Cancel");
  assert.equal(await page.locator(".history-item.confirming").count(), 0);
  await page.hover(".history-item >> nth=1");
  await page.click(".history-item >> nth=1 >> .history-bin");
  await page.click(".history-item.confirming .btn.danger-solid");
  await page.waitForFunction(() => document.querySelectorAll(".history-item").length === 2);
  assert.deepEqual(await argsOf(page, "delete_chat"), [{ id: "1750000000000" }]);
  assert.equal(await page.evaluate(() => __page.chat.record), null);
  assert.equal(await page.locator("#messages #chat-empty").count(), 1);
  assert.ok((await names(page)).includes("chat_forget_thread"));
  assert.equal((await toasts(page)).at(-1), "Conversation deleted");

  // A refused delete keeps the row and says why.
  await page.evaluate(() => window.__fake.answer("delete_chat", { error: "No such file (os error 2)" }));
  await page.hover(".history-item >> nth=0");
  await page.click(".history-item >> nth=0 >> .history-bin");
  await page.click(".history-item.confirming .btn.danger-solid");
  await page.waitForFunction(() => document.getElementById("toast").classList.contains("error"));
  assert.equal((await toasts(page)).at(-1), "Could not delete it: No such file (os error 2)");
  assert.equal(await page.locator(".history-item").count(), 2);
  await page.click(".history-item.confirming >> text=Cancel");

  // Delete from the viewer's bar, then the last row: the empty line shows.
  await page.evaluate(() => window.__fake.answer("delete_chat", { value: null }));
  await page.evaluate((left) => window.__fake.answer("list_chats", { value: left }), [LIST[2]]);
  await page.click(".history-open >> nth=0");
  await page.waitForSelector("#history-viewer:not([hidden])");
  await page.click("#history-delete");
  assert.equal(await page.isVisible("#history-delete-yes"), true);
  assert.equal(await page.isHidden("#history-continue"), true);
  await page.click("#history-delete-yes");
  await page.waitForSelector("#history-list:not([hidden])");
  await page.waitForFunction(() => document.querySelectorAll(".history-item").length === 1);
  await page.hover(".history-item");
  await page.click(".history-item .history-bin");
  await page.click(".history-item.confirming .btn.danger-solid");
  await page.waitForSelector(".history-empty");
  assert.equal(await page.textContent(".history-empty"), "No conversations yet. Ask Tavrine anything and it will be kept here.");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await h.screenshot(page, "history-empty-start");
  await page.context().close();
});

// A long conversation, its answers through the Markdown renderer.
const LONG = { id: "1720000000000", title: "Long session", started_at: "2024-12-01T10:00:00.000Z",
  messages: Array.from({ length: 500 }, (_, i) => ({ role: i % 2 ? "ai" : "user", text: i % 2 ? `answer **${i}**\n\n- a\n- b` : `question ${i}` })) };
const LONG_TEXTS = LONG.messages.map((m, i) => (i % 2 ? `answer ${i}ab` : `question ${i}`));

// Watches an area as a saved conversation fills it: the texts of the messages each change put
// in, in order, change by change.
function watchFill(page, selector) {
  return page.evaluate((selector) => {
    const area = document.querySelector(selector);
    window.__fills = [];
    new MutationObserver((records) => {
      for (const record of records) {
        const added = [...record.addedNodes].filter((n) => n.nodeType === 1 && n.classList.contains("msg")).map((n) => n.textContent);
        if (added.length) window.__fills.push(added);
      }
    }).observe(area, { childList: true });
  }, selector);
}

// Once all are in: the area's messages in order, what the first change put in, the number of
// changes, and how far the scroller is from its end.
async function filled(page, selector, scroller, count) {
  await page.waitForFunction(({ selector, count }) => document.querySelectorAll(`${selector} .msg`).length >= count,
    { selector, count }, { timeout: 60000 });
  return page.evaluate(({ selector, scroller }) => {
    const s = document.querySelector(scroller);
    return {
      texts: [...document.querySelectorAll(`${selector} .msg`)].map((b) => b.textContent),
      first: window.__fills[0],
      changes: window.__fills.length,
      fromEnd: s.scrollHeight - s.scrollTop - s.clientHeight,
    };
  }, { selector, scroller });
}

test("a saved conversation of 500 messages, reread or continued, shows its newest first and ends whole, in order, at its end", async () => {
  const page = await openWith({ list_chats: { value: LIST.concat([LONG]) } });
  await page.evaluate((record) => {
    const invoke = window.__TAVRINE__.core.invoke;
    window.__TAVRINE__.core.invoke = (name, args) => (name === "load_chat" && args.id === record.id
      ? Promise.resolve(JSON.parse(JSON.stringify(record))) : invoke(name, args));
  }, LONG);
  await page.click("#chat-history");
  await page.waitForSelector(".history-item");
  await watchFill(page, "#history-messages");
  await page.click(".history-open >> nth=3");
  const reread = await filled(page, "#history-messages", "#view-history", 500);
  assert.deepEqual(reread.texts, LONG_TEXTS, "every message once, in order");
  // The first change put in the newest messages, not all of them; the rest followed in steps.
  assert.equal(reread.first.at(-1), LONG_TEXTS.at(-1));
  assert.ok(reread.first.length < 500 && reread.changes > 1, `${reread.first.length} first, ${reread.changes} changes`);
  assert.ok(reread.fromEnd < 2, `the viewer stands ${reread.fromEnd} px from its end`);
  // A saved message stands at once: hundreds of drop-ins would each lay their message out anew.
  // (The harness asks for reduced motion, which stops every animation; a producer's window moves.)
  await page.emulateMedia({ reducedMotion: "no-preference" });
  const animations = (selector) => page.$$eval(selector, (bs) => [...new Set(bs.map((b) => getComputedStyle(b).animationName))]);
  assert.deepEqual(await animations("#history-messages .msg"), ["none"]);

  await watchFill(page, "#messages");
  // The reread conversation is laid aside in parts before the chat shows, not in the chat's task.
  await page.evaluate(() => {
    const area = document.querySelector("#history-messages");
    window.__laidAside = { parts: [], leftAtSwitch: null };
    new MutationObserver((records) => {
      const removed = records.reduce((sum, r) => sum + r.removedNodes.length, 0);
      if (removed) window.__laidAside.parts.push(removed);
    }).observe(area, { childList: true });
    const chatView = document.querySelector("#view-assistant");
    new MutationObserver(() => {
      if (window.__laidAside.leftAtSwitch === null && chatView.classList.contains("active")) {
        window.__laidAside.leftAtSwitch = area.childElementCount;
      }
    }).observe(chatView, { attributes: true, attributeFilter: ["class"] });
  });
  await page.click("#history-continue");
  const continued = await filled(page, "#messages", "#messages", 500);
  const laidAside = await page.evaluate(() => window.__laidAside);
  assert.equal(laidAside.leftAtSwitch, 0, "the reread messages were still there when the chat showed");
  assert.ok(laidAside.parts.length > 1 && Math.max(...laidAside.parts) < 500, `laid aside in parts ${laidAside.parts}`);
  assert.deepEqual(continued.texts, LONG_TEXTS, "every message once, in order");
  assert.equal(continued.first.at(-1), LONG_TEXTS.at(-1));
  assert.ok(continued.first.length < 500 && continued.changes > 1, `${continued.first.length} first, ${continued.changes} changes`);
  assert.ok(continued.fromEnd < 2, `the chat stands ${continued.fromEnd} px from its end`);
  assert.equal(await page.textContent("#messages > :first-child"), "Continuing “Long session”");
  assert.equal(await page.locator("#messages .msg-foot").count(), 250);
  // The next message goes below the newest, and the agent is told the newest eight.
  await page.fill("#chat-input", "and now?");
  await page.press("#chat-input", "Enter");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  const [context] = await argsOf(page, "chat_context");
  assert.deepEqual(context.context.recent.map((r) => r.text.split("\n")[0]),
    LONG.messages.slice(-8).map((m) => m.text.split("\n")[0].replace(/\*\*/g, "")));
  assert.equal(await page.textContent("#messages .msg.user >> nth=-1"), "and now?");
  assert.deepEqual(await animations("#messages .msg.saved"), ["none"]);
  assert.deepEqual(await animations("#messages .msg.user >> nth=-1"), ["drop-in"], "a message sent now still drops in");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Each step is sized by the time its messages took to build and lay out, down to one message: on
// a clock that runs this many times as fast, every message seems to take longer than a step may,
// as on a machine too busy for more.
test("when one message takes longer than a step may, a saved conversation is drawn a message a step, newest first", async () => {
  const chat = { id: "1710000000000", title: "Slow machine", started_at: "2024-11-01T10:00:00.000Z",
    messages: Array.from({ length: 60 }, (_, i) => ({ role: i % 2 ? "ai" : "user", text: `turn **${i}**` })) };
  const page = await openWith({ list_chats: { value: [chat] } });
  await page.evaluate((record) => {
    const invoke = window.__TAVRINE__.core.invoke;
    window.__TAVRINE__.core.invoke = (name, args) => (name === "load_chat" && args.id === record.id
      ? Promise.resolve(JSON.parse(JSON.stringify(record))) : invoke(name, args));
    const own = performance.now.bind(performance);
    const origin = own();
    performance.now = () => origin + (own() - origin) * 1000;
    // The list hidden behind the reread conversation, measured: each step scrolls their pane.
    const list = document.getElementById("history-list");
    const measure = Element.prototype.getClientRects;
    window.__listMeasured = 0;
    Element.prototype.getClientRects = function () {
      if (this === list && list.hidden) window.__listMeasured++;
      return measure.call(this);
    };
  }, chat);
  await page.click("#chat-history");
  await page.waitForSelector(".history-item");
  await watchFill(page, "#history-messages");
  await page.click(".history-open");
  const texts = chat.messages.map((m, i) => (i % 2 ? `turn ${i}` : `turn **${i}**`));
  const reread = await filled(page, "#history-messages", "#view-history", 60);
  assert.deepEqual(reread.texts, texts);
  assert.equal(reread.first.at(-1), texts.at(-1));
  const sizes = await page.evaluate(() => window.__fills.map((added) => added.length));
  assert.deepEqual(sizes.slice(1), Array(60 - sizes[0]).fill(1), `messages per step: ${sizes}`);
  assert.ok(reread.fromEnd < 2, `the viewer stands ${reread.fromEnd} px from its end`);
  const measured = await page.evaluate(() => window.__listMeasured);
  // Once, as it hid (its size observer: anchored, then measured), and never for a step's scroll.
  assert.ok(measured <= 2, `the hidden list was laid out ${measured / 2} times as the steps scrolled`);
  // Back at the list, it is drawn again, at its size.
  await page.click("#history-back");
  await page.waitForSelector(".history-item");
  assert.equal(await page.locator(".history-item").count(), 1);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a conversation without a title is called so in the page's language; titles stay as written", async () => {
  const list = LIST.concat([{ id: "1730000000000", title: "Untitled", started_at: "2025-01-01T10:00:00.000Z" }]);
  const page = await openWith({ list_chats: { value: list } }, { language: JSON.stringify("de") });
  await page.click("#chat-history");
  await page.waitForSelector(".history-item");
  await page.waitForFunction(() => document.documentElement.lang === "de");
  assert.deepEqual(await page.$$eval(".history-item-title", (ts) => ts.map((t) => t.textContent)),
    ["Muddy low end", "Ohne Titel", EVIL, "Untitled"]);
});

test("Continue while an answer is under way only says so", async () => {
  const page = await openWith();
  await page.fill("#chat-input", "busy");
  await page.press("#chat-input", "Enter");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  await page.evaluate(() => __page.show("history"));
  await page.waitForSelector(".history-item");
  await h.screenshot(page, "history-list-start");
  await page.click(".history-open >> nth=0");
  await page.waitForSelector("#history-viewer:not([hidden])");
  await page.click("#history-continue");
  await page.waitForFunction(() => window.__toasts.length > 0);
  assert.equal((await toasts(page)).at(-1), "Tavrine is still answering. Try again in a moment.");
  assert.equal((await names(page)).includes("chat_reset"), false);
  assert.equal(await activeView(page), "view-history");
  await page.context().close();
});
