// The browser preview: the page served as plain files with no bridge.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, activeView, litItems, WINDOWS_UA } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

test("default address boots the example studio, signed in, with Live connected", async () => {
  const page = await h.open();
  assert.equal(await activeView(page), "view-assistant");
  assert.deepEqual(await litItems(page), ["assistant"]);
  assert.equal(await page.isVisible("#preview-banner"), true);
  assert.equal(await page.getAttribute("body", "data-access"), "ok");
  assert.equal(await page.textContent("#live-line"), "Connected");
  assert.equal(await page.textContent("#conn-detail"), "Tavrine is talking to your set: 125 BPM, 12 tracks.");
  // The example account is known once the boot has read it: its plan shows at once.
  assert.equal(await page.textContent("#account-foot-label"), "Pro");
  await page.evaluate(() => __page.refreshAccountButton());
  assert.equal(await page.textContent("#account-foot-label"), "Pro");
  assert.equal(await page.locator(".gate").count(), 0);
  const studio = await page.evaluate(() => ({
    banks: __page.state.profile.sample_banks.length, plugins: __page.state.catalogue.length, loaded: __page.state.loaded,
    sorted: __page.state.catalogue.every((p, i, all) => i === 0 || all[i - 1].name.localeCompare(p.name) <= 0),
  }));
  assert.deepEqual(studio, { banks: 3, plugins: 497, loaded: true, sorted: true });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("?welcome lands on the guide with the default profile even when one is stored", async () => {
  const stored = JSON.stringify({ version: 1, sample_banks: [{ path: "/x", label: "x", files: 1, enabled: true }], plugins: [] });
  const page = await h.open({ query: "?welcome", storage: { profile: stored, view: '"settings"' } });
  assert.equal(await activeView(page), "view-welcome");
  assert.deepEqual(await litItems(page), []);
  assert.equal(await page.textContent("#welcome-progress"), "Step 1 of 3");
  assert.equal(await page.evaluate(() => __page.state.profile.sample_banks.length), 0);
  assert.equal(await page.textContent("#welcome-conn-detail"), "Tavrine can see your set. You're ready.");
  await page.context().close();

  // Without the switch the stored profile wins, and the stored view is never restored.
  const again = await h.open({ storage: { profile: stored, view: '"settings"' } });
  assert.equal(await again.evaluate(() => __page.state.profile.sample_banks[0].path), "/x");
  assert.equal(await activeView(again), "view-assistant");
  await again.context().close();
});

test("?signedout gates the chat, My studio and Quick Add and dims the studio", async () => {
  const page = await h.open({ query: "?signedout" });
  assert.equal(await page.getAttribute("body", "data-access"), "signedout");
  assert.equal(await page.textContent("#account-foot-label"), "Sign in");
  assert.equal(await page.isHidden("#credit-meter"), true);
  const gates = await page.evaluate(() => Array.from(document.querySelectorAll(".gate")).map((g) => ({
    view: g.closest(".view").id,
    after: g.previousElementSibling.id || g.previousElementSibling.className,
    heading: g.querySelector("h2").textContent,
    line: g.querySelector("p").textContent,
  })));
  assert.deepEqual(gates, [
    { view: "view-assistant", after: "chat-head", heading: "Sign in to start",
      line: "Ask Tavrine to build, arrange or fix your mix, and it does it inside Live." },
    { view: "view-setup", after: "view-head", heading: "Sign in to start",
      line: "Your sample banks and your plugin for each job, so Tavrine works with your studio." },
    { view: "view-menu", after: "view-head row", heading: "Sign in to start",
      line: "Your own device menu, a double right-click away inside Live." },
  ]);
  await page.click("#view-assistant .gate button");
  assert.equal(await activeView(page), "view-account");
  await page.click('[data-view="setup"]');
  const look = await page.evaluate(() => ({
    card: getComputedStyle(document.getElementById("conn-card")).opacity,
    pointer: getComputedStyle(document.getElementById("conn-card")).pointerEvents,
    gate: getComputedStyle(document.querySelector("#view-setup .gate")).opacity,
  }));
  assert.deepEqual(look, { card: "0.4", pointer: "none", gate: "1" });
  // A second settle of the state never doubles the cards.
  await page.evaluate(() => __page.refreshAccess());
  assert.equal(await page.locator(".gate").count(), 3);
  await page.context().close();
});

test("usage= sets the example account's credit left", async () => {
  const cases = [["?usage=0", 7.25], ["?usage=57", 7.25 * 0.43], ["?usage=100", 0], ["?usage=abc", 0],
    ["?welcome&signedout&usage=95", null], ["", 3.1]];
  for (const [query, left] of cases) {
    const page = await h.open({ query });
    const got = await page.evaluate(() => (__page.account ? __page.account.profile.credit_usd : null));
    if (left === null) assert.equal(await activeView(page), "view-welcome", query);
    else assert.ok(Math.abs(got - left) < 1e-9, `${query}: ${got}`);
    await page.context().close();
  }
});

test("the example account's usage rows follow the day rule", async () => {
  const page = await h.open();
  const rows = await page.evaluate(() => __page.previewAccount().usage);
  // (d*7) mod 5 rows for each d in 18..0.
  let expected = 0;
  for (let d = 18; d >= 0; d--) expected += (d * 7) % 5;
  assert.equal(rows.length, expected);
  assert.ok(Math.abs(rows[0].cost_usd - (0.04 + (18 % 3) * 0.03)) < 1e-12);
  await page.context().close();
});

test("navigation lights the right item and shows exactly one view", async () => {
  const page = await h.open();
  for (const view of ["setup", "snapshots", "menu", "account", "settings", "assistant"]) {
    await page.click(`[data-view="${view}"]`);
    assert.equal(await activeView(page), "view-" + view);
    assert.deepEqual(await litItems(page), [view]);
    assert.equal(await page.locator(".view.active").count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem("view")), JSON.stringify(view));
  }
  const cases = [["history", "view-history", ["assistant"]], ["copilot", "view-assistant", ["assistant"]],
    ["updates", "view-settings", ["settings"]], ["nothing-here", "view-assistant", ["assistant"]],
    ["welcome", "view-welcome", []]];
  for (const [name, section, lit] of cases) {
    await page.evaluate((n) => __page.show(n), name);
    assert.equal(await activeView(page), section, name);
    assert.deepEqual(await litItems(page), lit, name);
  }
  await page.click("#live-ind");
  assert.equal(await activeView(page), "view-setup");
  await page.evaluate(() => __page.show("history"));
  await page.click("#view-history [data-goto]");
  assert.equal(await activeView(page), "view-assistant");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("Windows mode hides Quick Add and sends its address to the chat", async () => {
  const page = await h.open({ userAgent: WINDOWS_UA });
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("windows")), true);
  assert.equal(await page.isHidden("#nav-extras"), true);
  await page.evaluate(() => __page.show("menu"));
  assert.equal(await activeView(page), "view-assistant");
  const padding = await page.evaluate(() => getComputedStyle(document.getElementById("titlebar")).paddingLeft);
  assert.equal(padding, "12px");
  await page.context().close();
});

test("the pin in the preview changes the button and the stored choice only", async () => {
  const page = await h.open();
  await page.click("#pin-btn");
  assert.equal(await page.textContent("#pin-label"), "Pinned");
  assert.equal(await page.getAttribute("#pin-btn", "title"), "Floating above Ableton. Click to unpin.");
  assert.equal(await page.evaluate(() => localStorage.getItem("pin")), "true");
  await page.reload();
  await page.waitForSelector("html[data-booted]");
  assert.equal(await page.textContent("#pin-label"), "Pinned");
  await page.context().close();
});

test("the language list offers Automatic and the nine languages", async () => {
  const page = await h.open({ storage: { language: '"de"' } });
  const options = await page.$$eval("#language option", (os) => os.map((o) => o.value));
  assert.deepEqual(options, ["auto", "en", "fr", "es", "de", "it", "pt", "ja", "zh", "ko"]);
  assert.equal(await page.inputValue("#language"), "de");
  await page.click('[data-view="settings"]');
  await page.waitForFunction(() => I18N.fr);
  await page.selectOption("#language", "fr");
  assert.equal(await page.evaluate(() => [localStorage.getItem("language"), LANG]).then(JSON.stringify), '["\\"fr\\"","fr"]');
  // The sidebar's accessible names follow the language too.
  const names = await page.$$eval(".nav-item, .foot-item", (items) => items.map((i) => i.getAttribute("aria-label")));
  const french = await page.evaluate(() =>
    ["Ask Tavrine", "My studio", "Snapshots", "Quick Add", "My account", "Settings"].map((name) => I18N.fr[name]));
  assert.deepEqual(names, french);
  await page.context().close();
});
