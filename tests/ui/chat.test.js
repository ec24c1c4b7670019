// The chat through the fake bridge: a streamed answer, hostile answers, the
// queue and Stop, Undo, and what reaches save_chat.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, settled, drawn, toasts } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const CHAT_COMMANDS = new Set(["chat_append", "chat_context", "chat_send", "chat_stop", "save_chat", "chat_remember",
  "undo_last_turn", "chat_forget_thread", "chat_reset"]);
const THREAD = { project: "Night Drive", memo: ["Key is F minor"], messages: [] };

function chatAnswers(extra) {
  const answers = { chat_history: { value: THREAD } };
  for (const name of CHAT_COMMANDS) answers[name] = { value: null };
  return Object.assign(answers, extra || {});
}

async function openChat(options = {}) {
  const page = await h.open({ bridge: { answers: chatAnswers(options.answers) }, storage: { welcomed: "true" }, viewport: options.viewport });
  await page.evaluate(() => { window.__fake.calls.length = 0; });
  return page;
}

const chatCalls = (page) => page.evaluate((names) => window.__fake.calls.filter((c) => names.includes(c.name)),
  Array.from(CHAT_COMMANDS));
const emit = (page, ...events) => page.evaluate((evs) => { for (const ev of evs) window.__fake.emit("assistant", ev); }, events);
const text = (delta) => ({ type: "text", delta });

async function type(page, message) {
  await page.fill("#chat-input", message);
  await page.press("#chat-input", "Enter");
}

test("the list of changes lower-cases an item's first letter only where it starts no word in capitals", async () => {
  const cases = [
    [["Raised the kick", "EQ on bass", "Added a compressor", "A reverb on vocals", "LFO 2 to 50%", "X"],
      "Raised the kick, EQ on bass, added a compressor, a reverb on vocals, LFO 2 to 50%, x."],
  ];
  for (const [items, line] of cases) {
    const page = await openChat();
    await type(page, "Tidy my session");
    await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
    await emit(page, { type: "changes", items, undo: false }, text("Done."), { type: "done" });
    await page.waitForSelector(".changes-line");
    assert.equal(await page.textContent(".changes-line"), line);
    await page.context().close();
  }
});

test("one streamed answer: commands in order, Markdown, steps, replies and the saved record", async () => {
  const page = await openChat();
  await type(page, "Make the drums hit harder");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  assert.equal(await page.textContent("#chat-send"), "Stop");
  assert.equal(await page.textContent("#chat-status"), "Working in your session…");
  assert.equal(await page.isVisible(".tool-line.pending"), true);

  await emit(page, text("Sure—let me **look**"), text(" first."),
    { type: "tool", name: "tavrine_read_session" }, { type: "tool", name: "tavrine_read_session" },
    { type: "tool", name: "Checking the mix" }, { type: "tool_done", name: "tavrine_read_session", ok: true });
  // A repeated step stays one line with two open; the newest open one closes first.
  assert.deepEqual(await page.$$eval(".tool-line.step", (ls) => ls.map((l) => [l.textContent, l.dataset.open, l.className])),
    [["read session", "1", "tool-line step"], ["Checking the mix", "1", "tool-line step"]]);
  await emit(page, { type: "tool_done", name: "tavrine_read_session", ok: true }, { type: "tool_done", name: "Checking the mix" });
  assert.deepEqual(await page.$$eval(".tool-line.step", (ls) => ls.map((l) => l.className)),
    ["tool-line step done", "tool-line step failed"]);
  assert.equal(await page.isVisible(".tool-line.pending"), true, "all steps ended: deciding the next one");

  await emit(page, { type: "remember", note: "Drums bus is track 3" },
    { type: "changes", items: ["Raised the kick by 2 dB", "Added a compressor"], undo: true },
    text("Done:\n- Kick `+2 dB`\n- Bus comp\n\n3. check\n4. bounce\n[[replies: Louder | Undo it | More punch | Extra]]"));
  // The marker never shows, not even before the turn ends (pieces are drawn at the frames that
  // follow, as many as the answer needs): looked at once the text before it is drawn.
  await page.waitForFunction(() => [...document.querySelectorAll(".msg.ai")].at(-1).textContent.includes("bounce"));
  const bubbles = await page.$$eval(".msg.ai", (bs) => bs.map((b) => b.innerHTML));
  assert.deepEqual(bubbles, [
    "<p>Sure, let me <strong>look</strong> first.</p>",
    "<p>Done:</p><ul><li>Kick <code>+2 dB</code></li><li>Bus comp</li></ul><ol start=\"3\"><li>check</li><li>bounce</li></ol>",
  ]);
  await emit(page, { type: "done" });

  assert.equal(await page.textContent(".activity-count"), "2 steps in Live");
  assert.equal(await page.textContent(".changes-line"), "Raised the kick by 2 dB, added a compressor.");
  assert.deepEqual(await page.$$eval(".reply-chip", (bs) => bs.map((b) => [b.textContent, b.dataset.reply])),
    [["1.Louder", "Louder"], ["2.Undo it", "Undo it"], ["3.More punch", "More punch"]]);
  assert.equal(await page.locator(".msg-foot .msg-report").count(), 1);
  assert.equal(await page.textContent("#chat-send"), "Send");

  const calls = await chatCalls(page);
  const answer = "Done:\n- Kick `+2 dB`\n- Bus comp\n\n3. check\n4. bounce";
  assert.deepEqual(calls.map((c) => c.name),
    ["chat_append", "chat_context", "chat_send", "chat_remember", "chat_append", "save_chat"]);
  assert.deepEqual(calls[0].args, { role: "user", text: "Make the drums hit harder" });
  assert.deepEqual(calls[1].args, { context: { project: "Night Drive", memo: ["Key is F minor"], recent: [] } });
  assert.deepEqual(calls[2].args, { text: "Make the drums hit harder" });
  assert.deepEqual(calls[3].args, { note: "Drums bus is track 3" });
  assert.deepEqual(calls[4].args, { role: "assistant", text: answer }, "only the newest bubble is filed");
  const saved = calls[5].args;
  assert.match(saved.id, /^\d{13}$/);
  assert.equal(new Date(saved.startedAt).getTime(), Number(saved.id));
  assert.match(saved.startedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(saved.title, "Make the drums hit harder");
  assert.deepEqual(saved.messages, [{ role: "user", text: "Make the drums hit harder" }, { role: "ai", text: answer }]);

  // A reply sends its value; the context is not sent again and the record grows.
  await page.click(".reply-chip >> nth=1");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 2);
  assert.equal(await page.locator(".reply-chips").count(), 0);
  await emit(page, text("Undone."), { type: "exit" });
  assert.equal(await page.locator(".reply-chips").count(), 0, "exit shows no replies");
  const more = (await chatCalls(page)).slice(6);
  assert.deepEqual(more.map((c) => c.name), ["chat_append", "chat_send", "chat_append", "save_chat"]);
  assert.equal(more[3].args.id, saved.id);
  assert.deepEqual(more[3].args.messages.slice(2), [{ role: "user", text: "Undo it" }, { role: "ai", text: "Undone." }]);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("the Markdown subset, case by case", async () => {
  const page = await h.open({ storage: { welcomed: "true" } });
  const cases = [
    ["Two options:\n- A\n- B", "<p>Two options:</p><ul><li>A</li><li>B</li></ul>"],
    ["3) three\n4) four", "<ol start=\"3\"><li>three</li><li>four</li></ol>"],
    ["1. one\n2. two", "<ol><li>one</li><li>two</li></ol>"],
    ["line\n  - indented", "<p>line<br>  - indented</p>"],
    ["a\n\n\n  \nb\n \nc", "<p>a</p><p>b<br>c</p>"],
    ["Live—what \n— next", "<p>Live, what, next</p>"],
    ["**a** and **b**", "<p><strong>a</strong> and <strong>b</strong></p>"],
    ["****x** `` `c`", "<p><strong>**x</strong> <code>` </code>c`</p>"],
    ["`a **b** c`", "<p><code>a </code><strong><code>b</code></strong><code> c</code></p>"],
    ["# Head\n*em* [l](https://x.y)", "<p># Head<br>*em* [l](https://x.y)</p>"],
    ["```\n<b>x</b>\n```", "<p><code>`</code><br>&lt;b&gt;x&lt;/b&gt;<br><code>`</code></p>"],
    ["emoji **😀**", "<p>emoji <strong>😀</strong></p>"],
    // Marks dropped between two spans of the same kind join them into one element.
    ["`a``b` and **a****b**", "<p><code>ab</code> and <strong>ab</strong></p>"],
  ];
  for (const [raw, want] of cases) {
    const got = await page.evaluate((r) => { const d = document.createElement("div"); d.append(__page.renderMarkdown(r)); return d.innerHTML; }, raw);
    assert.equal(got, want, JSON.stringify(raw));
  }
  const splits = [
    ["Pick one\n[[replies: a | b | c | d]]", "Pick one", ["a", "b", "c"]],
    ["Ok [[REPLIES: yes]]  ", "Ok", ["yes"]],
    ["Ok\n[[repl", "Ok", []],
    ["Ok\n[[replies: a]]\n", "Ok\n[[replies: a]]\n", []],
    ["Ok [[replies:  | ]]", "Ok", []],
    ["see [[link]] and [[replies: x\ny | z]]", "see [[link]] and", ["x\ny", "z"]],
    ["a [[b", "a [[b", []],
  ];
  for (const [raw, textPart, replies] of splits) {
    assert.deepEqual(await page.evaluate((r) => __page.splitReplies(r), raw), { text: textPart, replies }, JSON.stringify(raw));
  }
  // The browser preview answers every message with its notice; a blank one sends nothing.
  await type(page, "   ");
  await type(page, "hello");
  assert.deepEqual(await page.$$eval("#messages .msg", (bs) => bs.map((b) => [b.className, b.textContent])), [
    ["msg user", "hello"], ["msg err", "The chat runs in the Tavrine Studio app, not in a browser preview."]]);
  // The field grows to 180 px, then scrolls; emptied, it is one row again.
  await page.fill("#chat-input", "line\n".repeat(30));
  const [tall, scrolls] = await page.$eval("#chat-input", (e) => [e.offsetHeight, getComputedStyle(e).overflowY]);
  assert.ok(tall > 150 && tall <= 180, String(tall));
  assert.equal(scrolls, "auto");
  await page.fill("#chat-input", "");
  assert.ok(await page.$eval("#chat-input", (e) => e.offsetHeight < 40 && getComputedStyle(e).overflowY === "hidden"));
  await page.context().close();

  const signedOut = await h.open({ query: "?signedout", storage: { welcomed: "true" } });
  assert.equal(await signedOut.getAttribute("#chat-input", "placeholder"), "Sign in to talk to Tavrine…");
  await type(signedOut, "keep me");
  assert.equal(await signedOut.evaluate(() => document.querySelector(".view.active").id), "view-account");
  assert.equal(await signedOut.inputValue("#chat-input"), "keep me");
  assert.equal(await signedOut.locator("#messages .msg").count(), 0);
  await signedOut.context().close();
});

test("a hostile answer shows only as text", async () => {
  const page = await openChat({ answers: { undo_last_turn: { error: "<img src=x onerror=window.__pwned=1>" } } });
  await type(page, "<b>hi</b>");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  const evil = "<script>window.__pwned=1</script> [x](javascript:window.__pwned=1) `<img src=x onerror=window.__pwned=1>`\n\n" +
    "| <b>a</b> | <a href=\"javascript:alert(1)\">b</a> |\n|---|---|\n**<iframe src=javascript:1>**";
  await emit(page, text(evil), { type: "tool", name: "<img src=x onerror=window.__pwned=1>" },
    { type: "changes", items: ["<svg onload=window.__pwned=1>"], undo: true },
    { type: "error", message: "<a href='javascript:1'>boom</a>" }, { type: "done" });
  await page.click(".undo-btn");
  await page.waitForFunction(() => document.getElementById("toast").classList.contains("error"));
  await settled(page);
  const tags = await page.$$eval("#messages *", (nodes) => Array.from(new Set(nodes.map((n) => n.tagName.toLowerCase()))).sort());
  for (const tag of tags) assert.ok(["button", "code", "div", "p", "span", "strong", "br"].includes(tag), tag);
  assert.equal(await page.$$eval("#messages [onerror], #messages [onload], #messages [href]", (n) => n.length), 0);
  assert.match(await page.textContent(".msg.ai"), /<script>window\.__pwned=1<\/script> \[x\]\(javascript:/);
  assert.equal(await page.textContent(".msg.ai code"), "<img src=x onerror=window.__pwned=1>");
  assert.equal(await page.textContent(".tool-line.step .label"), "<img src=x onerror=window.  pwned=1>");
  assert.equal(await page.textContent(".changes-line"), "<svg onload=window.__pwned=1>.");
  assert.equal(await page.textContent(".msg.err"), "<a href='javascript:1'>boom</a>");
  assert.equal(await page.textContent(".msg.user"), "<b>hi</b>");
  assert.equal((await toasts(page)).at(-1), "<img src=x onerror=window.__pwned=1>");
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});

test("the queue sends one message at a time in order; Stop ends the turn and its late events change nothing", async () => {
  const page = await openChat();
  const sent = () => page.evaluate(() => window.__fake.callsOf("chat_send").map((c) => c.args.text));
  await type(page, "first");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  for (const m of ["two", "three", "four"]) await type(page, m);
  assert.deepEqual(await page.$$eval(".queue .msg.queued", (bs) => bs.map((b) => b.textContent)), ["two", "three", "four"]);
  assert.equal(await page.textContent(".queued-note"), "Sent one by one when Tavrine finishes");
  await emit(page, text("one"));
  assert.equal(await page.evaluate(() => document.getElementById("messages").lastElementChild.className), "queue");

  for (const [i, next] of [[2, "two"], [3, "three"], [4, "four"]]) {
    await emit(page, { type: "done" });
    await page.waitForFunction((n) => window.__fake.callsOf("chat_send").length === n, i);
    assert.equal((await sent()).at(-1), next);
    assert.equal(await page.evaluate(() => __page.chat.busy), true);
    await emit(page, text("answer to " + next));
  }
  assert.equal(await page.locator(".queue").count(), 0);
  assert.deepEqual(await sent(), ["first", "two", "three", "four"]);
  assert.deepEqual(await page.$$eval("#messages > .msg.user", (bs) => bs.map((b) => b.textContent)), ["first", "two", "three", "four"]);

  // Stop during the fourth answer, with one message queued behind it.
  await emit(page, { type: "tool", name: "Adding a reverb" });
  await type(page, "five");
  assert.equal(await page.textContent(".queued-note"), "Sends when Tavrine finishes");
  await page.click("#chat-send");
  assert.equal(await page.evaluate(() => window.__fake.callsOf("chat_stop").length), 1);
  assert.equal(await page.textContent("#messages > .msg.err"), "Stopped.");
  assert.equal(await page.getAttribute(".tool-line.step", "class"), "tool-line step stopped");
  assert.equal(await page.textContent("#chat-send"), "Send");
  const before = await page.innerHTML("#messages");
  await emit(page, text(" late words"), { type: "tool", name: "late step" }, { type: "error", message: "late" });
  await settled(page);
  assert.equal(await page.innerHTML("#messages"), before, "late events of the stopped turn draw nothing");
  assert.equal((await sent()).length, 4, "the queue waits for the stopped turn's end");
  assert.equal(await page.evaluate(() => __page.chat.stopping), true, "the queue waits on the stopped turn, not on a timer");
  await emit(page, { type: "done" });
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 5);
  assert.equal((await sent()).at(-1), "five");
  assert.equal(await page.evaluate(() => __page.chat.busy), true, "the late done did not end the new turn");
  await emit(page, text("fresh"), { type: "done" });
  await page.waitForFunction(() => [...document.querySelectorAll("#messages > .msg.ai")].at(-1).textContent === "fresh");
  assert.equal(await page.$$eval("#messages > .msg.ai", (bs) => bs.at(-1).textContent), "fresh");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("Undo: undone, not fully undone, nothing to undo, refused and Live silent", async () => {
  const page = await openChat();
  const cases = [
    [{ value: { exact: true, undone: true } }, "Undone", "Your set is back to how it was before this answer."],
    [{ value: { exact: false, undone: true } }, "Not fully undone",
      "Live could not take this answer back exactly. Restore the snapshot taken before it, in Snapshots."],
    [{ value: { exact: null, undone: false } }, "Nothing to undo", "Live has nothing left to take back."],
  ];
  for (const [answer, title, line] of cases) {
    await emit(page, { type: "changes", items: ["Muted track 2"], undo: true });
    const card = page.locator(".changes-card").last();
    for (const error of ["Live refused the undo.", "Live did not answer. Is it open with Tavrine selected?"]) {
      await page.evaluate((e) => window.__fake.answer("undo_last_turn", { error: e }), error);
      await card.locator(".undo-btn").click();
      await page.waitForFunction((e) => document.getElementById("toast").textContent === e, error);
      assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("error")), true);
      assert.equal(await card.locator(".undo-btn").isEnabled(), true);
      assert.equal(await card.locator(".changes-title").textContent(), "Changed in Live");
    }
    await page.evaluate((a) => window.__fake.answer("undo_last_turn", a), answer);
    await card.locator(".undo-btn").click();
    await page.waitForFunction(() => document.querySelector(".changes-card:last-of-type").classList.contains("undone"));
    assert.deepEqual([await card.locator(".changes-title").textContent(), await card.locator(".changes-line").textContent()], [title, line]);
    assert.equal(await card.locator(".undo-btn").isDisabled(), true);
  }
  // A newer card disables the older Undo; a card without undo has no button.
  await emit(page, { type: "changes", items: ["A"], undo: true }, { type: "changes", items: [], undo: false });
  const cards = page.locator(".changes-card");
  assert.equal(await cards.nth(3).locator(".undo-btn").isDisabled(), true);
  assert.equal(await cards.nth(3).locator(".undo-btn").getAttribute("title"), "Only Tavrine's latest change can be undone from here");
  assert.equal(await cards.nth(4).locator(".undo-btn").count(), 0);
  assert.equal(await cards.nth(4).locator(".changes-line").textContent(), ".");
  await page.context().close();
});

test("cut titles never split a character and no lone surrogate reaches save_chat", async () => {
  const page = await openChat();
  await type(page, "x".repeat(59) + "😀 and more words after the cut");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  await emit(page, text("broken \ud800 half"), { type: "done" });
  const saved = await page.evaluate(() => window.__fake.callsOf("save_chat")[0].args);
  assert.equal(saved.title, "x".repeat(59));
  assert.equal(saved.messages[1].text, "broken \ufffd half");
  assert.doesNotMatch(JSON.stringify(saved), /\\ud[89a-f]/i);
  assert.doesNotMatch(JSON.stringify(saved).replace(/[\ud800-\udbff][\udc00-\udfff]/g, ""), /[\ud800-\udfff]/);
  // Exactly 60 units ending on a whole pair keep the pair.
  assert.equal(await page.evaluate(() => __page.cutText("y".repeat(58) + "😀z", 60)), "y".repeat(58) + "😀");
  // Each half alone, at either end and between whole pairs, becomes U+FFFD; whole pairs stay.
  const halves = [
    ["a\ud800b", "a\ufffdb"], ["\udc00x", "\ufffdx"], ["end\ud800", "end\ufffd"],
    ["\ud800\ud800\udc00", "\ufffd\ud800\udc00"], ["\ud800\udc00\udc00", "\ud800\udc00\ufffd"],
    ["\udc00\ud800", "\ufffd\ufffd"], ["😀😀", "😀😀"], ["", ""],
  ];
  // Lone halves go to the page and back as code units: the test's channel would mend them itself.
  const units = (text) => Array.from({ length: text.length }, (_, i) => text.charCodeAt(i));
  const made = await page.evaluate((texts) => texts.map((codes) => {
    const made = __page.wellFormed(String.fromCharCode(...codes));
    return Array.from({ length: made.length }, (_, i) => made.charCodeAt(i));
  }), halves.map(([t]) => units(t)));
  assert.deepEqual(made, halves.map(([, want]) => units(want)));
  await page.context().close();
});

test("errors: sign-in errors open the sign-in card, credit errors show the out-of-credits card", async () => {
  const page = await openChat();
  await emit(page, { type: "error", message: "Payment needed (402)" });
  assert.equal(await page.locator(".credit-card").count(), 1);
  assert.equal(await page.locator(".msg.err").count(), 0);
  await emit(page, { type: "error", message: "Your session expired. Please sign in again." });
  assert.equal(await page.textContent(".msg.err"), "Your session expired. Please sign in again.");
  assert.equal(await page.evaluate(() => document.querySelector(".view.active").id), "view-account");
  await page.evaluate(() => __page.show("assistant"));
  // A failed send shows its sentence and ends the turn.
  await page.evaluate(() => window.__fake.answer("chat_send", { error: "Could not start the assistant: no uv" }));
  await type(page, "hello");
  await page.waitForFunction(() => !__page.chat.busy && document.querySelectorAll(".msg.err").length === 2);
  assert.equal(await page.textContent(".msg.err >> nth=1"), "Could not start the assistant: no uv");
  assert.equal(await page.locator(".tool-line.pending").count(), 0);
  await page.context().close();
});

test("screenshots of a chat with an answer, steps and changes", async () => {
  for (const [name, viewport] of [["start", { width: 460, height: 860 }], ["wide", { width: 1280, height: 860 }]]) {
    const page = await openChat({ viewport });
    await type(page, "My low end sounds muddy. Can you clean it up?");
    await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
    const steps = ["tavrine_read_session", "Checking the mix", "tavrine_eq_bass", "tavrine_set_volume", "tavrine_add_device"];
    for (const s of steps) await emit(page, { type: "tool", name: s }, { type: "tool_done", name: s, ok: s !== "tavrine_set_volume" });
    await emit(page, { type: "changes", items: ["Cut 180 Hz on the bass by 3 dB", "Added a high-pass at 30 Hz on the pad"], undo: true },
      text("I cleaned up the low end:\n- **Bass**: cut `180 Hz` by 3 dB\n- **Pad**: high-pass at 30 Hz\n\nThe kick now has room. Want me to check the master too?\n[[replies: Yes, check the master | Leave it]]"),
      { type: "done" });
    await type(page, "And sidechain the bass to the kick");
    await emit(page, { type: "tool", name: "tavrine_add_sidechain" });
    await type(page, "Then bounce a preview");
    await drawn(page);
    const overflow = await page.evaluate(() => {
      const m = document.getElementById("messages");
      return document.documentElement.scrollWidth > innerWidth || m.scrollWidth > m.clientWidth;
    });
    assert.equal(overflow, false, name);
    await h.screenshot(page, `chat-answer-${name}`);
    await page.context().close();
  }
});

test("under the shell's content security policy a whole turn runs without a violation", async () => {
  const { installFakeBridge, bridgeConfig } = require("./fake-bridge.js");
  const context = await h.browser.newContext({ viewport: { width: 460, height: 860 } });
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  // The program's own policy, served as the program serves it.
  const policy = require("../../config/app.json").content_security_policy;
  await page.route("**/", async (route) => {
    const answer = await route.fetch();
    await route.fulfill({ response: answer, headers: { ...answer.headers(), "content-security-policy": policy } });
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
  });
  await page.addInitScript(installFakeBridge, bridgeConfig({ answers: chatAnswers() }));
  await page.goto(h.origin + "/");
  await page.waitForSelector("html[data-booted]");
  await page.evaluate(() => localStorage.setItem("welcomed", "true"));
  await page.evaluate(() => __page.show("assistant"));
  await type(page, "Hi");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
  await emit(page, text("**Hi** `there`\n- <img src=x onerror=alert(1)>"), { type: "tool", name: "x" },
    { type: "changes", items: ["A"], undo: true }, text("[[replies: a | b]]"), { type: "done" });
  await page.click(".undo-btn");
  await page.click(".reply-chip >> nth=0");
  await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 2);
  await page.click("#chat-history");
  await settled(page);
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark", "the page is dark");
  await context.close();
});
