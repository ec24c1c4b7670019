// The page's font on each system: Linux has none of the fonts the stylesheet's list names before
// system-ui, so its list starts there, and is sans-serif alone where system-ui draws as sans-serif
// does.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

// Has the head's sample measure as given: `listed` for system-ui then sans-serif, `plain` for
// sans-serif alone.
function drawSample(sizes) {
  return (page) =>
    page.addInitScript((drawn) => {
      const measure = Element.prototype.getBoundingClientRect;
      Element.prototype.getBoundingClientRect = function () {
        if (this.tagName !== "SPAN" || this.parentElement !== document.documentElement) return measure.call(this);
        return this.style.fontFamily === "sans-serif" ? drawn.plain : drawn.listed;
      };
    }, sizes);
}

const bodyFont = (page) => page.evaluate(() => getComputedStyle(document.body).fontFamily);

test("on Linux the list is sans-serif alone only where system-ui draws the sample exactly as it", async () => {
  const plain = { width: 180, height: 15 };
  const cases = [
    ["system-ui draws as sans-serif", "linux", { listed: plain, plain }, "sans-serif", /^sans-serif$/],
    ["system-ui is wider", "linux", { listed: { width: 186, height: 15 }, plain }, undefined, /^system-ui, sans-serif$/],
    ["system-ui is taller", "linux", { listed: { width: 180, height: 17 }, plain }, undefined, /^system-ui, sans-serif$/],
    ["Windows", "windows", { listed: plain, plain }, undefined, /^-apple-system, .*"Segoe UI", system-ui, sans-serif$/],
  ];
  for (const [name, platform, sizes, mark, font] of cases) {
    const page = await h.open({ storage: { welcomed: "true" }, bridge: { platform }, beforeLoad: drawSample(sizes) });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.uiFont), mark, name);
    assert.match(await bodyFont(page), font, name);
    assert.equal(await page.evaluate(() => document.documentElement.children.length), 2, `${name}: the sample is gone`);
    await page.context().close();
  }
});
