// Screenshots of My account, the credit displays and the deletion dialog at the
// window's start size and a wide size, to be looked at; nothing may spill out.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, drawn, START_SIZE } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const SIZES = { start: START_SIZE, wide: { width: 1280, height: 860 } };
const NOW = new Date("2026-03-20T12:00:00Z").getTime();
const SCENES = [
  ["account", "?usage=57", async (page) => page.click('[data-view="account"]')],
  ["account-signin", "?signedout", async (page) => page.click('[data-view="account"]')],
  ["account-code", "?signedout", async (page) => {
    await page.click('[data-view="account"]');
    await page.evaluate(() => {
      document.getElementById("code-email").textContent = "producer@example.com";
      __page.setCodeCardOpen(true);
      __page.paintAccountCards();
    });
  }],
  ["usage-warning", "?usage=92", async (page) => page.click("#usage-btn")],
  ["delete-dialog", "", async (page) => {
    await page.click('[data-view="account"]');
    await page.click("#delete-start");
    await page.click('#delete-dialog [data-reason="too_complex"]');
  }],
];

test("account and credit screenshots at the start size and a wide size", async () => {
  for (const [sizeName, viewport] of Object.entries(SIZES)) {
    for (const [scene, query, act] of SCENES) {
      const page = await h.open({ query, viewport, clockAt: NOW, timezoneId: "UTC" });
      await act(page);
      await drawn(page);
      const overflow = await page.evaluate(() => {
        const v = document.querySelector(".view.active");
        return document.documentElement.scrollWidth > innerWidth || v.scrollWidth > v.clientWidth;
      });
      assert.equal(overflow, false, `${scene} at ${sizeName}`);
      await h.screenshot(page, `${scene}-${sizeName}`);
      await page.context().close();
    }
  }
});
