// Outside text (names, plan, errors, versions) always reaches the page as text.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, settled, toasts } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const EVIL = `<img src=x onerror="window.__pwned=1">"'&<b>`;

test("hostile plan names, errors, engine messages and versions show as text", async () => {
  const page = await h.open({
    storage: { welcomed: "true" },
    bridge: {
      answers: {
        account_overview: { value: { email: EVIL, provider: "email", profile: { plans: { name: EVIL } } } },
        set_always_on_top: { error: EVIL },
      },
    },
  });
  await page.evaluate(() => __page.refreshAccountButton());
  assert.equal(await page.textContent("#account-foot-label"), EVIL);
  await page.evaluate((e) => window.__fake.emit("engine-status", { setup: "error", message: e }), EVIL);
  assert.equal(await page.textContent("#toast"), EVIL);
  await page.evaluate((e) => window.__fake.emit("update-available", e), EVIL);
  assert.equal(await page.getAttribute("#update-banner", "title"), `Version ${EVIL} is ready. Click to restart and install.`);
  await page.click("#pin-btn");
  await page.waitForFunction((e) => document.getElementById("toast").textContent.endsWith(e), EVIL);
  assert.equal((await toasts(page)).at(-1), "Could not pin the window: " + EVIL);
  await settled(page);
  // Markup from the hostile text would add an image of "x" and an empty bold element.
  assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"], b:empty').length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.context().close();
});
