// Shared set-up of the page tests: one browser and one static server per test
// file, a fresh browser context per page.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { chromium } = require("playwright-core");
const { startServer } = require("./server.js");
const { installFakeBridge, bridgeConfig } = require("./fake-bridge.js");

const CHROMIUM_ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic",
];
const START_SIZE = { width: 460, height: 860 };
const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
const SCREENSHOT_DIR = process.env.TAVRINE_SCREENSHOT_DIR || path.join(os.tmpdir(), "tavrine-page-screenshots");

class Harness {
  // options.scrollbars: draw classic scroll bars that take their width from the page, as the
  // window does, instead of headless Chromium's hidden ones.
  async start(options = {}) {
    this.browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: CHROMIUM_ARGS,
      ignoreDefaultArgs: options.scrollbars ? ["--hide-scrollbars"] : undefined });
    ({ server: this.server, origin: this.origin } = await startServer());
    return this;
  }

  async stop() {
    if (this.browser) await this.browser.close();
    if (this.server) await new Promise((resolve) => this.server.close(resolve));
  }

  // Opens the page and waits for its boot. options: query ("?welcome"),
  // bridge (fake bridge options; absent means the browser preview), storage
  // (local-storage entries set before the page's scripts), viewport, userAgent,
  // timezoneId, clockAt (a pinned clock's start), beforeLoad (an async step
  // on the page before it loads).
  async open(options = {}) {
    const context = await this.browser.newContext({
      viewport: options.viewport || START_SIZE,
      userAgent: options.userAgent,
      reducedMotion: "reduce",
      timezoneId: options.timezoneId,
    });
    const page = await context.newPage();
    // A pinned clock: the page's time starts at clockAt; the test may pause it and move it on (page.clock).
    if (options.clockAt !== undefined) await page.clock.install({ time: options.clockAt });
    page.setDefaultTimeout(30000);
    page.errors = [];
    page.on("pageerror", (err) => page.errors.push(String(err)));
    page.on("console", (msg) => {
      if (msg.type() === "error" && !/favicon/.test(msg.location().url || "")) page.errors.push(msg.text());
    });
    if (options.storage) {
      await page.addInitScript((entries) => {
        if (sessionStorage.getItem("__seeded")) return;
        sessionStorage.setItem("__seeded", "1");
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, options.storage);
    }
    if (options.bridge) await page.addInitScript(installFakeBridge, bridgeConfig(options.bridge));
    await page.addInitScript(() => {
      // An error with no error object behind it (a ResizeObserver's undelivered notifications)
      // reaches only the window's error event: told on the console, it counts as the page's error.
      window.addEventListener("error", (event) => {
        if (!event.error) console.error("uncaught: " + event.message);
      });
      // Records the text of every toast, so a notice replaced at once is still seen. The boot
      // can toast before the document has finished loading, so the whole document is watched
      // from the start.
      window.__toasts = [];
      new MutationObserver((records) => {
        for (const record of records) {
          if (record.target.id !== "toast") continue;
          for (const node of record.addedNodes) window.__toasts.push(node.textContent);
        }
      }).observe(document, { childList: true, subtree: true });
    });
    if (options.beforeLoad) await options.beforeLoad(page);
    await page.goto(this.origin + "/" + (options.query || ""));
    if (options.waitForBoot !== false) await page.waitForSelector("html[data-booted]", { timeout: 30000 });
    return page;
  }

  async screenshot(page, name) {
    fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const file = path.join(SCREENSHOT_DIR, name + ".png");
    await page.screenshot({ path: file });
    return file;
  }
}

// Waits until the page has handled every event and answer the fake bridge has handed it.
async function settled(page) {
  await page.evaluate(() => window.__fake.barrier());
}

// Waits until the page has drawn the frame after the last change, for a look at its layout.
async function drawn(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Waits until the page has stopped changing: every event and answer the fake bridge handed it
// handled, and two frames drawn in which nothing new entered the document (text, elements or
// attributes; an element laid out unseen and taken out again in one task does not count). For a
// look at everything an action ends up showing, whether it comes at once, in a later task or at a
// frame. Fails, saying so, when the page is still changing after `seconds`.
async function quiet(page, seconds = 20) {
  const still = await page.evaluate(async (limit) => {
    let changed = false;
    const note = (records) => {
      for (const r of records) {
        if (r.type === "childList" ? [...r.addedNodes].some((n) => n.isConnected) : r.target.isConnected) changed = true;
      }
    };
    const watch = new MutationObserver(note);
    watch.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    const end = performance.now() + limit * 1000;
    try {
      do {
        changed = false;
        await (window.__fake ? window.__fake.barrier() : new Promise((resolve) => setTimeout(resolve, 0)));
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        note(watch.takeRecords());
        if (!changed) return true;
      } while (performance.now() < end);
      return false;
    } finally {
      watch.disconnect();
    }
  }, seconds);
  if (!still) throw new Error(`the page was still changing after ${seconds} s`);
}

async function toasts(page) {
  return page.evaluate(() => window.__toasts.slice());
}

async function activeView(page) {
  return page.evaluate(() => document.querySelector(".view.active").id);
}

async function litItems(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("[data-view].active")).map((e) => e.dataset.view));
}

// Runs in the page: a field's placeholder as drawn in the field's font, against its inner width,
// both measured by the browser's own layout.
function placeholderFit(selector) {
  const field = document.querySelector(selector);
  const style = getComputedStyle(field);
  const probe = document.createElement("span");
  probe.style.cssText = `position:absolute;visibility:hidden;white-space:pre;font:${style.font};letter-spacing:${style.letterSpacing}`;
  probe.textContent = field.placeholder;
  document.body.append(probe);
  const text = probe.getBoundingClientRect().width;
  probe.remove();
  const inner = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return { placeholder: field.placeholder, text: Math.ceil(text), inner: Math.floor(inner) };
}

module.exports = { Harness, settled, drawn, quiet, toasts, activeView, litItems, placeholderFit, START_SIZE, WINDOWS_UA };
