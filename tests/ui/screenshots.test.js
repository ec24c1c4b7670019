// Screenshots at the window's start size and at a wide size, to be looked at.
// The checks here catch what a glance would: nothing spills out of the window.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, drawn, START_SIZE } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const SIZES = { start: START_SIZE, wide: { width: 1280, height: 860 } };
const SCENES = [
  ["chat", "", null],
  ["studio-signedout", "?signedout", "setup"],
  ["welcome", "?welcome", null],
  ["settings", "", "settings"],
];

test("frame screenshots at the start size and a wide size", async () => {
  for (const [sizeName, viewport] of Object.entries(SIZES)) {
    for (const [scene, query, view] of SCENES) {
      const page = await h.open({ query, viewport });
      if (view) await page.evaluate((v) => __page.show(v), view);
      if (scene === "settings") await page.evaluate(() => __page.toast("Staying above Ableton"));
      await drawn(page);
      const overflow = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
        view: (() => { const v = document.querySelector(".view.active"); return v.scrollWidth > v.clientWidth; })(),
        sidebar: (() => { const s = document.querySelector(".sidebar"); return s.scrollWidth > s.clientWidth; })(),
      }));
      assert.deepEqual(overflow, { page: false, view: false, sidebar: false }, `${scene} at ${sizeName}`);
      await h.screenshot(page, `${scene}-${sizeName}`);
      await page.context().close();
    }
  }
});
