// The page in the program, through a fake bridge of the shell's shape.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, toasts, activeView } = require("./harness.js");
const { NOT_BUILT } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const calls = (page, name) => page.evaluate((n) => window.__fake.callsOf(n).map((c) => c.args), name);

test("boot asks the native side in order and lands on the welcome guide until welcomed", async () => {
  const page = await h.open({ bridge: {} });
  const names = await page.evaluate(() => window.__fake.calls.map((c) => c.name));
  for (const [a, b] of [["load_studio", "has_account"], ["has_account", "account_overview"],
    ["account_overview", "chat_warmup"], ["chat_warmup", "set_always_on_top"], ["set_always_on_top", "ableton_status"]]) {
    assert.ok(names.indexOf(a) < names.indexOf(b), `${a} before ${b}: ${names}`);
  }
  assert.ok(names.includes("engine_status"));
  // The reads the page's head asks for while it loads are the boot's own: none is asked twice.
  for (const name of ["load_studio", "has_account", "chat_history"]) {
    assert.equal(names.filter((n) => n === name).length, 1, `${name}: ${names}`);
  }
  assert.equal(await page.isHidden("#preview-banner"), true);
  assert.equal(await activeView(page), "view-welcome");
  assert.deepEqual(await calls(page, "set_always_on_top"), [{ on: false }]);
  // Default profile and menu from the page's files when the data folder holds none.
  assert.equal(await page.evaluate(() => __page.state.profile.plugins.length + ":" + __page.state.devices.length), "9:13");
  // On Linux the start URLs are read once.
  assert.deepEqual(await page.evaluate(() => window.__fake.hostCalls.map((c) => c.name).filter((n) => n !== "app.getVersion")),
    ["deepLink.getCurrent"]);
  assert.deepEqual(page.errors, []);
  await page.context().close();

  const welcomed = await h.open({ bridge: {}, storage: { welcomed: "true", pin: "true" } });
  assert.equal(await activeView(welcomed), "view-assistant");
  assert.deepEqual(await calls(welcomed, "set_always_on_top"), [{ on: true }]);
  assert.equal(await welcomed.textContent("#pin-label"), "Pinned");
  await welcomed.context().close();
});

test("the boot's first reads are asked from the head, before the body is read, and taken by the boot", async () => {
  // Each call is stamped with whether the body was there yet, and whether the page's own script ran.
  const stamp = (page) => page.addInitScript(() => {
    const invoke = window.__TAVRINE__.core.invoke;
    window.__asked = [];
    window.__TAVRINE__.core.invoke = (name, args) => {
      window.__asked.push({ name, body: !!document.body, page: "__page" in window });
      return invoke(name, args);
    };
  });
  const cases = [
    ["answered", {}, "view-welcome", true],
    // An early read that fails is met by the boot where it takes it: the studio's defaults stand,
    // the account counts as signed out, and nothing is left unhandled.
    ["refused", { load_studio: { error: "Disk on fire" }, has_account: { error: "Keyring away" },
      chat_history: { error: "Thread lost" } }, "view-welcome", false],
  ];
  for (const [what, answers, view, signedIn] of cases) {
    const page = await h.open({ bridge: { answers }, beforeLoad: stamp });
    const asked = await page.evaluate(() => window.__asked);
    for (const name of ["load_studio", "has_account", "chat_history"]) {
      assert.deepEqual(asked.filter((call) => call.name === name), [{ name, body: false, page: false }], `${what}: ${name}`);
    }
    assert.deepEqual(asked.slice(0, 3).map((call) => call.name), ["load_studio", "has_account", "chat_history"], what);
    assert.equal(await activeView(page), view, what);
    assert.equal(await page.evaluate(() => __page.hasAccount()), signedIn, what);
    assert.equal(await page.evaluate(() => __page.state.profile.plugins.length + ":" + __page.state.devices.length), "9:13", what);
    assert.deepEqual(page.errors, [], what);
    await page.context().close();
  }
});

test("the poll paints Connected and then Not connected", async () => {
  const page = await h.open({ bridge: {}, storage: { welcomed: "true" } });
  assert.equal(await page.textContent("#live-line"), "Connected");
  assert.equal(await page.textContent("#conn-detail"), "Tavrine is talking to your set: 128 BPM, 12 tracks.");
  assert.equal(await page.evaluate(() => document.getElementById("live-ind").classList.contains("on")), true);
  await page.evaluate(() => window.__fake.answer("ableton_status", { value: { connected: true, tempo: 0, tracks: 3 } }));
  await page.evaluate(() => __page.pollAbleton());
  assert.equal(await page.textContent("#conn-detail"), "Tavrine is talking to your set.");
  // The next timed poll fails: that counts as not connected.
  await page.evaluate(() => window.__fake.answer("ableton_status", { error: "Live did not answer." }));
  await page.waitForFunction(() => document.getElementById("live-line").textContent === "Not connected", null, { timeout: 10000 });
  assert.equal(await page.isVisible("#conn-steps"), false); // My studio is not the view on screen
  assert.equal(await page.evaluate(() => document.getElementById("conn-steps").hidden), false);
  assert.equal(await page.textContent("#welcome-conn-detail"),
    "Tavrine cannot see Live yet. Live only reads its control surfaces when it starts, so:");
  await page.context().close();
});

test("engine notices are said once each, in order", async () => {
  // Live stays silent, so no automatic plugin scan adds notices of its own.
  const silentLive = { ableton_status: { value: { connected: false, tempo: null, tracks: null } } };
  const page = await h.open({ bridge: { answers: silentLive }, storage: { welcomed: "true" } });
  const emit = (status) => page.evaluate((s) => window.__fake.emit("engine-status", s), status);
  await emit({ setup: "done" });
  await emit({ live_script: "installed", setup: "running" });
  await emit({ live_script: "installed", setup: "running" });
  await emit({ live_script: "updated", setup: "done" });
  await emit({ setup: "error", message: "" });
  await emit({ setup: "error", message: "Other words" });
  assert.deepEqual(await toasts(page), [
    "Tavrine is installed in Live. In Live: Settings > Link, Tempo & MIDI, pick Tavrine as a Control Surface.",
    "Preparing Tavrine for its first use. This takes a minute or two.",
    "Tavrine's script in Live was updated. Restart Live to use it.",
    "Tavrine is ready",
    "Tavrine could not finish setting up.",
  ]);
  assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("error")), true);
  await page.context().close();
});

test("the pin goes through set_always_on_top and keeps its state when refused", async () => {
  const page = await h.open({ bridge: {}, storage: { welcomed: "true" } });
  await page.click("#pin-btn");
  assert.deepEqual((await calls(page, "set_always_on_top")).at(-1), { on: true });
  assert.equal(await page.textContent("#pin-label"), "Pinned");
  assert.equal(await page.evaluate(() => localStorage.getItem("pin")), "true");
  assert.equal((await toasts(page)).at(-1), "Staying above Ableton");

  await page.evaluate(() => window.__fake.answer("set_always_on_top", { error: "The window refused." }));
  await page.click("#pin-btn");
  await page.waitForFunction(() => document.getElementById("toast").classList.contains("error"));
  assert.equal((await toasts(page)).at(-1), "Could not pin the window: The window refused.");
  assert.equal(await page.textContent("#pin-label"), "Pinned");
  assert.equal(await page.getAttribute("#pin-btn", "title"), "Floating above Ableton. Click to unpin.");
  assert.equal(await page.evaluate(() => localStorage.getItem("pin")), "true");

  // While the call is held open the button is busy and a second click is ignored.
  await page.evaluate(() => window.__fake.answer("set_always_on_top", { hold: true }));
  await page.click("#pin-btn");
  await page.evaluate(() => document.getElementById("pin-btn").click());
  assert.equal(await page.evaluate(() => window.__fake.heldCount("set_always_on_top")), 1);
  assert.equal(await page.getAttribute("#pin-btn", "aria-busy"), "true");
  await page.evaluate(() => window.__fake.release("set_always_on_top", { value: null }));
  await page.waitForFunction(() => !document.getElementById("pin-btn").classList.contains("is-busy"));
  assert.equal(await page.textContent("#pin-label"), "Pin");
  assert.equal(await page.evaluate(() => document.getElementById("pin-btn").disabled), false);
  await page.context().close();
});

test("the title bar drags on a first press and maximises on a double-click, never on its buttons", async () => {
  const page = await h.open({ bridge: {}, storage: { welcomed: "true" } });
  const host = () => page.evaluate(() => window.__fake.hostCalls.map((c) => c.name).filter((n) => n.startsWith("window.")));
  await page.mouse.click(150, 18);
  assert.deepEqual(await host(), ["window.startDragging"]);
  await page.mouse.dblclick(150, 18);
  assert.deepEqual(await host(), ["window.startDragging", "window.startDragging", "window.toggleMaximize"]);
  await page.dblclick("#pin-btn");
  assert.deepEqual(await host(), ["window.startDragging", "window.startDragging", "window.toggleMaximize"]);
  await page.mouse.click(150, 18, { button: "right" });
  assert.equal((await host()).length, 3);
  await page.context().close();
});

test("signed out through has_account: gates, no overview, no warm-up", async () => {
  const page = await h.open({ bridge: { answers: { has_account: { value: false } } }, storage: { welcomed: "true" } });
  assert.equal(await page.getAttribute("body", "data-access"), "signedout");
  assert.equal(await page.locator(".gate").count(), 3);
  assert.deepEqual(await calls(page, "account_overview"), []);
  assert.deepEqual(await calls(page, "chat_warmup"), []);
  await page.context().close();
});

test("update-available shows the title bar's update button", async () => {
  const page = await h.open({ bridge: {}, storage: { welcomed: "true" } });
  assert.equal(await page.isHidden("#update-banner"), true);
  await page.evaluate(() => window.__fake.emit("update-available", "0.2.0"));
  assert.equal(await page.isVisible("#update-banner"), true);
  assert.equal(await page.getAttribute("#update-banner", "title"), "Version 0.2.0 is ready. Click to restart and install.");
  await page.context().close();
});

test("boots without a script error when every command is not built yet", async () => {
  const page = await h.open({ bridge: { noDefaults: true } });
  assert.equal(await page.getAttribute("body", "data-access"), "signedout");
  await page.waitForFunction(() => document.getElementById("live-line").textContent === "Not connected");
  assert.equal(await page.evaluate(() => __page.state.loaded && __page.state.profile.plugins.length), 9);
  assert.deepEqual(page.errors, []);
  assert.ok((await toasts(page)).every((t) => !t.includes("load_studio")));
  assert.ok(NOT_BUILT.length > 0);
  await page.context().close();
});
