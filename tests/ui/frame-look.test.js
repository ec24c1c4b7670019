// The frame and the chat's look, tried as a new user would: toasts, the Live
// lines, the Quick Add switch, the language mark, accessible names, motion and
// the chat's measures at the start size and a wide size.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, START_SIZE } = require("./harness.js");
const { installFakeBridge, bridgeConfig } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const WIDE = { width: 1280, height: 860 };
const ENGINE_NOTICE = "Tavrine is installed in Live. In Live: Settings > Link, Tempo & MIDI, pick Tavrine as a Control Surface.";

// The harness asks for reduced motion; these tests need the page's own motion.
async function openMoving(viewport, bridge) {
  const context = await h.browser.newContext({ viewport, reducedMotion: "no-preference" });
  const page = await context.newPage();
  page.setDefaultTimeout(30000);
  await page.addInitScript(() => localStorage.setItem("welcomed", "true"));
  await page.addInitScript(installFakeBridge, bridgeConfig(bridge || {}));
  await page.goto(h.origin + "/");
  await page.waitForSelector("html[data-booted]");
  return page;
}

test("a toast uses the window's width: the engine notice reads on at most two lines at the start size", async () => {
  for (const viewport of [START_SIZE, WIDE]) {
    const page = await h.open({ viewport, storage: { welcomed: "true" } });
    await page.evaluate((m) => __page.toast(m), ENGINE_NOTICE);
    const box = await page.evaluate(() => {
      const t = document.getElementById("toast");
      const r = t.getBoundingClientRect();
      const lineHeight = parseFloat(getComputedStyle(t).lineHeight) || 13 * 1.45;
      return { left: r.left, right: innerWidth - r.right, width: r.width, lines: Math.round((t.clientHeight - 18) / lineHeight) };
    });
    assert.ok(box.lines <= 2, `${viewport.width}: ${box.lines} lines`);
    assert.ok(Math.abs(box.left - box.right) <= 1, `centred at ${viewport.width}: ${box.left} / ${box.right}`);
    assert.ok(box.left >= 16 - 0.5, `keeps its margin at ${viewport.width}`);
    if (viewport === START_SIZE) assert.ok(box.width > viewport.width / 2 + 50, `wider than half the window: ${box.width}`);
    await h.screenshot(page, `toast-${viewport.width}`);
    await page.context().close();
  }
});

test("My studio's Live line never invents a track count", async () => {
  const page = await h.open({ bridge: {}, storage: { welcomed: "true" } });
  const cases = [
    [{ connected: true, tempo: 127.6, tracks: 12 }, "Tavrine is talking to your set: 128 BPM, 12 tracks."],
    [{ connected: true, tempo: 120, tracks: 0 }, "Tavrine is talking to your set: 120 BPM, 0 tracks."],
    [{ connected: true, tempo: 120, tracks: null }, "Tavrine is talking to your set."],
    [{ connected: true, tempo: 120 }, "Tavrine is talking to your set."],
    [{ connected: true, tempo: 0, tracks: 3 }, "Tavrine is talking to your set."],
    [{ connected: true, tempo: null, tracks: 3 }, "Tavrine is talking to your set."],
  ];
  for (const [status, line] of cases) {
    await page.evaluate((s) => __page.paintLive(s), status);
    assert.equal(await page.textContent("#conn-detail"), line, JSON.stringify(status));
  }
  await page.context().close();
});

test("the Quick Add switch reads on unless the studio says off", async () => {
  const cases = [
    [{ error: "The studio could not be read." }, "On"],
    [{ value: { profile: null, devices: null, catalogue: null } }, "On"],
    [{ value: { profile: null, devices: null, catalogue: null, enhance: true } }, "On"],
    [{ value: { profile: null, devices: null, catalogue: null, enhance: false } }, "Off"],
  ];
  for (const [answer, shown] of cases) {
    const page = await h.open({ bridge: { answers: { load_studio: answer } }, storage: { welcomed: "true" } });
    assert.equal(await page.textContent("#menu-state"), shown, JSON.stringify(answer));
    assert.equal(await page.isChecked("#menu-toggle"), shown === "On");
    await page.context().close();
  }
});

test("the page's lang names the language shown, and the Live indicator has its name at every width", async () => {
  // French is chosen but its dictionary is empty: the page shows English.
  const emptyFrench = (page) => page.route("**/i18n/fr.js", (route) =>
    route.fulfill({ contentType: "text/javascript", body: "I18N.fr = {};" }));
  for (const viewport of [START_SIZE, WIDE]) {
    const page = await h.open({ viewport, bridge: {}, storage: { welcomed: "true", language: "\"fr\"" }, beforeLoad: emptyFrench });
    assert.equal(await page.getAttribute("html", "lang"), "en");
    await page.evaluate(() => { I18N.de = { "Send": "Senden" }; setLanguage("de"); });
    assert.equal(await page.getAttribute("html", "lang"), "de", "a language with words is named");
    await page.evaluate(() => setLanguage("auto"));
    const live = page.getByRole("button", { name: "Ableton Live connection" });
    assert.equal(await live.count(), 1, `at ${viewport.width}`);
    assert.equal(await live.getAttribute("aria-describedby"), "live-line");
    await page.context().close();
  }
});

test("working dots pulse once a second; the dot grid moves with what scrolls", async () => {
  const page = await openMoving(START_SIZE, { answers: { chat_history: { value: { project: "P", memo: [],
    messages: Array.from({ length: 30 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", text: `turn ${i}` })) } } } });
  const pulse = await page.evaluate(() => {
    __page.showPending();
    const s = getComputedStyle(document.querySelector(".tool-line.pending .dot"));
    return [s.animationName, s.animationDuration, s.animationTimingFunction, s.animationIterationCount];
  });
  assert.deepEqual(pulse, ["pulse", "1s", "ease-in-out", "infinite"]);
  const grid = await page.evaluate(() => {
    const attachment = (e) => [getComputedStyle(e).backgroundImage !== "none", getComputedStyle(e).backgroundAttachment];
    __page.show("settings");
    const settings = attachment(document.getElementById("view-settings"));
    __page.show("assistant");
    return { messages: attachment(document.getElementById("messages")), settings,
      main: getComputedStyle(document.querySelector(".main")).backgroundImage };
  });
  assert.deepEqual(grid, { messages: [true, "local"], settings: [true, "local"], main: "none" });
  await page.context().close();
});

test("a view whose entrance cannot run is still shown", async () => {
  const page = await openMoving(START_SIZE);
  // A frame that does not animate holds every animation at its start.
  await page.addStyleTag({ content: ".view.active { animation-play-state: paused !important; }" });
  await page.evaluate(() => __page.show("settings"));
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("view-settings")).opacity), "0");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("view-settings")).opacity === "1");
  await page.context().close();
});

test("the chat keeps its gaps and pill chips at every width; an older Undo still says why it is off", async () => {
  for (const viewport of [START_SIZE, WIDE]) {
    const page = await h.open({ viewport, bridge: { answers: { chat_send: { value: null }, chat_context: { value: null },
      chat_append: { value: null }, save_chat: { value: null }, chat_history: { value: { memo: [], messages: [] } } } },
    storage: { welcomed: "true" } });
    const chips = await page.$$eval("#chat-empty .chip-btn", (bs) => bs.map((b) => getComputedStyle(b).borderRadius));
    assert.ok(chips.every((r) => r === "999px"), chips.join());
    await page.fill("#chat-input", "Hi");
    await page.press("#chat-input", "Enter");
    await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
    await page.evaluate(() => {
      for (const ev of [{ type: "changes", items: ["A"], undo: true }, { type: "changes", items: ["B"], undo: true },
        { type: "text", delta: "Done, and a long second reply to wrap.\n[[replies: Keep going with a long reply that wraps over lines | No]]" },
        { type: "done" }]) window.__fake.emit("assistant", ev);
    });
    const look = await page.evaluate(() => ({
      gap: getComputedStyle(document.getElementById("messages")).rowGap,
      replies: Array.from(document.querySelectorAll(".reply-chip")).map((b) => getComputedStyle(b).borderRadius),
    }));
    assert.deepEqual(look, { gap: "14px", replies: ["999px", "999px"] }, `at ${viewport.width}`);
    const older = page.locator(".changes-card .undo-btn").first();
    assert.equal(await older.isDisabled(), true);
    assert.equal(await older.getAttribute("title"), "Only Tavrine's latest change can be undone from here");
    // A disabled button that takes no pointer can never show its tooltip.
    assert.equal(await older.evaluate((b) => getComputedStyle(b).pointerEvents), "auto");
    await older.hover();
    assert.equal(await page.evaluate(() => document.querySelector(".changes-card .undo-btn:hover") !== null), true);
    await h.screenshot(page, `chat-replies-${viewport.width}`);
    await page.context().close();
  }
});

// A backdrop blur anywhere on screen costs the web process its blur layers: about 18 MB and a
// second of painting at the start on the CPU painter. The surfaces over plain ground draw what a
// blur of it would show; only those that float over moving content (the studio's save bar, the
// snapshot notice) may blur, and they are not on screen at the start.
test("nothing on screen at the start or in the views a producer opens first asks for a backdrop blur", async () => {
  const blurred = () => Array.from(document.querySelectorAll("body *"))
    .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).backdropFilter !== "none")
    .map((e) => e.id || e.className);
  const scenes = [
    ["welcome", { query: "?welcome" }, null],
    ["chat with a toast", { storage: { welcomed: "true" } }, "toast"],
    ["My account", { storage: { welcomed: "true" } }, "account"],
    ["Settings", { storage: { welcomed: "true" } }, "settings"],
  ];
  for (const [scene, options, then] of scenes) {
    const page = await h.open(options);
    if (then === "toast") await page.evaluate(() => __page.toast("Staying above Ableton"));
    else if (then) await page.evaluate((v) => __page.show(v), then);
    assert.deepEqual(await page.evaluate(blurred), [], scene);
    await page.context().close();
  }
});

test("a card shows the frame's gradient where it stands, not the dot grid behind it", async () => {
  const page = await h.open({ query: "?welcome", viewport: WIDE });
  const card = await page.evaluate(() => {
    const style = getComputedStyle(document.querySelector("#view-welcome .card:not([hidden])"));
    const frame = getComputedStyle(document.querySelector(".app")).backgroundImage;
    return { frame, image: style.backgroundImage, attachment: style.backgroundAttachment, colour: style.backgroundColor };
  });
  // Under the glass: the frame's own gradient, laid over the window, on the window's ground. A
  // see-through card would show the dots instead.
  assert.ok(card.image.endsWith(", " + card.frame), card.image);
  assert.equal(card.attachment.split(", ").pop(), "fixed");
  assert.equal(card.colour, "rgb(10, 10, 10)", "opaque, on the window's ground");
  await page.context().close();
});
