// The Quick Add editor: usable in the browser preview, hidden but kept up to
// date in the program.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, toasts } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const WIDE = { width: 1280, height: 860 };
const treeText = (page) => page.$$eval("#tree .tree-row", (rows) => rows.map((r) => r.innerText.replace(/\s+/g, " ").trim()));
const storedMenu = (page) => page.evaluate(() => localStorage.getItem("devices"));
const lastToast = async (page) => (await toasts(page)).at(-1);

async function openMenu(options = {}) {
  const page = await h.open(Object.assign({ viewport: WIDE }, options));
  await page.click('[data-view="menu"]');
  return page;
}

test("preview: edits of the menu and the switch are kept across a reload", async () => {
  const page = await openMenu();
  page.on("dialog", (dialog) => dialog.accept("  Drums  "));
  const start = await treeText(page);
  assert.equal(start[0], "• EQ Eight");
  assert.equal(start[5], "▾ EQ & Filter 4");

  // A device at the top selected: the plugin goes to the end of the menu, not after it.
  await page.click("#tree .tree-row >> nth=0");
  await page.fill("#search", "align delay");
  assert.equal(await page.textContent("#cat-count"), "1 of 497");
  await page.click("#catalogue .crow");
  await page.click("#add");
  assert.equal(await lastToast(page), "Added Align Delay");
  assert.equal((await treeText(page)).at(-1), "• Align Delay");

  // New group, renamed at once; a double-click in the catalogue adds into the selected group.
  await page.click("#menu-new-group");
  await page.waitForFunction(() => window.__toasts.includes("Group renamed"));
  await page.fill("#search", "");
  await page.dblclick("#catalogue .crow >> nth=1");
  assert.deepEqual((await treeText(page)).slice(-3), ["• Align Delay", "▾ Drums 1", "• Amp"]);
  assert.equal(await page.evaluate(() => __page.state.sel === `g${__page.state.devices.length - 1}.0`), true);

  // A double-click on a group row renames it.
  await page.dblclick("#tree .tree-row.group >> nth=-1");
  await page.waitForFunction(() => window.__toasts.filter((t) => t === "Group renamed").length === 2);

  // Collapse EQ & Filter, then move it up: it stays collapsed.
  await page.click("#tree .tree-row.group .caret >> nth=0");
  await page.click("#menu-up");
  const moved = await treeText(page);
  assert.equal(moved[4], "▾ EQ & Filter 4");
  assert.equal(moved[5], "• Limiter");

  await page.click(".head-switch .switch");
  assert.equal(await lastToast(page), "Quick Add is off");
  assert.equal(await page.textContent("#menu-state"), "Off");

  // The menu comes back whole; which groups were folded lives for the page life only.
  const before = await page.evaluate(() => JSON.stringify(__page.state.devices));
  await page.reload();
  await page.waitForSelector("html[data-booted]");
  await page.click('[data-view="menu"]');
  assert.equal(await page.evaluate(() => JSON.stringify(__page.state.devices)), before);
  assert.deepEqual((await treeText(page)).slice(-3), ["• Align Delay", "▾ Drums 1", "• Amp"]);
  assert.equal(await page.textContent("#menu-toggle-label"), "Off");
  assert.equal(await page.evaluate(() => localStorage.getItem("enhancePref")), "false");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("preview: remove, moves at the ends, a cancelled rename and the 400-row list", async () => {
  const page = await openMenu();
  assert.equal(await page.$$eval("#catalogue .crow", (rows) => rows.length), 400);
  assert.equal(await page.textContent("#cat-count"), "497 of 497");
  await page.fill("#search", "ableton");
  assert.equal(await page.textContent("#cat-count"), "85 of 497");

  await page.click("#menu-remove");
  assert.equal(await lastToast(page), "Select something to remove");

  // ↑ on the first entry and ↓ on the last write nothing.
  await page.click("#tree .tree-row >> nth=0");
  await page.click("#menu-up");
  const last = await page.$$eval("#tree .tree-row.group", (rows) => rows.length);
  assert.equal(await storedMenu(page), null);
  await page.click(`#tree .tree-row.group >> nth=${last - 1}`);
  await page.click("#menu-down");
  assert.equal(await storedMenu(page), null);

  // Removing a group removes its devices and names the group.
  await page.click("#tree .tree-row.group >> nth=0");
  await page.click("#menu-remove");
  assert.equal(await lastToast(page), "Removed EQ & Filter");
  const rows = await treeText(page);
  assert.equal(rows.includes("▾ EQ & Filter 4"), false);
  assert.equal(rows[5], "▾ Dynamics 5");
  assert.equal(JSON.parse(await storedMenu(page)).length, 12);

  // New group with the prompt cancelled: the group keeps its name and is saved.
  page.once("dialog", (dialog) => dialog.dismiss());
  await page.click("#menu-new-group");
  await page.waitForFunction(() => JSON.parse(localStorage.getItem("devices")).length === 13);
  assert.deepEqual(JSON.parse(await storedMenu(page)).at(-1), { category: "New group", items: [] });
  await page.context().close();
});

test("in the program the editor is hidden but drawn, and host failures are reported", async () => {
  const page = await h.open({
    viewport: WIDE,
    storage: { welcomed: "true" },
    bridge: { answers: {
      load_studio: { value: { profile: null, devices: [{ label: "Utility", uri: "query:AudioFx#Utility" }], catalogue: null, enhance: true } },
      ableton_status: { value: { connected: false, tempo: null, tracks: null } },
      save_devices: { error: "Read-only file system (os error 30)" },
      set_enhance: { error: "Read-only file system (os error 30)" },
    } },
  });
  assert.equal(await page.isVisible("#view-menu"), false);
  assert.deepEqual(await page.$$eval("#tree .tree-label", (all) => all.map((n) => n.textContent)), ["Utility"]);
  assert.equal(await page.textContent("#menu-state"), "On");

  await page.evaluate(() => __page.setEnhance(false));
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf("set_enhance").map((c) => c.args)), [{ enabled: false }]);
  assert.equal(await lastToast(page), "Could not change Quick Add: Read-only file system (os error 30)");
  assert.equal(await page.textContent("#menu-state"), "On");
  assert.equal(await page.evaluate(() => document.getElementById("menu-toggle").checked), true);
  assert.equal(await page.evaluate(() => localStorage.getItem("enhancePref")), "false");

  await page.evaluate(() => { __page.state.sel = "d0"; return __page.move(1); });
  assert.equal(await page.evaluate(() => window.__fake.callsOf("save_devices").length), 0);
  await page.evaluate(() => __page.newGroup()); // the rename prompt is dismissed
  await page.waitForFunction(() => window.__fake.callsOf("save_devices").length >= 1);
  assert.equal(await page.evaluate(() => __page.state.devices.at(-1).category), "New group");
  assert.equal(await lastToast(page), "Could not save your menu: Read-only file system (os error 30)");
  const [sent] = await page.evaluate(() => window.__fake.callsOf("save_devices").map((c) => c.args));
  assert.deepEqual(sent, { devices: [{ label: "Utility", uri: "query:AudioFx#Utility" }, { category: "New group", items: [] }] });
  await page.context().close();
});
