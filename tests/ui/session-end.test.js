// A failed message tells an ended session from a lost connection: only the backend's refusal
// ("Your session expired. …", the native side has forgotten the session) signs the page out and
// opens the sign-in card; "Cannot reach Tavrine. …" keeps the chat, the session and the view.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const CASES = [
  { error: "Your session expired. Please sign in again.", view: "view-account", access: "signedout", foot: "Sign in" },
  { error: "Cannot reach Tavrine. Check your internet connection.", view: "view-assistant", access: "ok", foot: "Pro" },
];

for (const c of CASES) {
  test(`a message refused with "${c.error}"`, async () => {
    const quiet = { value: null };
    const page = await h.open({
      bridge: { answers: { chat_send: { error: c.error }, chat_context: quiet, chat_append: quiet, save_chat: quiet } },
      storage: { welcomed: "true" },
    });
    await page.waitForFunction(() => document.body.dataset.access === "ok");
    await page.fill("#chat-input", "hello");
    await page.press("#chat-input", "Enter");
    await page.waitForFunction(() => !__page.chat.busy && document.querySelectorAll(".msg.err").length === 1);
    assert.equal(await page.textContent(".msg.err"), c.error);
    await page.waitForFunction((access) => document.body.dataset.access === access, c.access);
    assert.equal(await page.evaluate(() => document.querySelector(".view.active").id), c.view);
    assert.match(await page.textContent("#account-foot-label"), new RegExp(`^${c.foot}`));
    await page.context().close();
  });
}
