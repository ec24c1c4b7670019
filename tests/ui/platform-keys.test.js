// The keys and system words the page names are the platform's own: the Mac bridge shows the
// Mac's (⌘, Cmd), Linux and Windows their Ctrl. A table of platform × place (× language where the
// key cap itself is translated), and on Linux and Windows a sweep of everything each place leaves
// on screen: no ⌘ and no Cmd is shown, or stands in a title, anywhere the page draws it.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, quiet, WINDOWS_UA } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const PLATFORMS = {
  linux: { bridge: { platform: "linux" } },
  windows: { bridge: { platform: "windows" }, userAgent: WINDOWS_UA },
  mac: { bridge: { platform: "macos" } },
};

const UNSAVED = { connected: true, unsaved: true, live_open: false, snapshots: [] };
const LIVE_AWAY = { value: { connected: false, tempo: null, tracks: null } };

// The text an element shows, each key cap written [like this], so a cap per key is seen.
function shownWithCaps(selector) {
  const element = document.querySelector(selector);
  if (!element) return null;
  const walk = (node) => (node.nodeType === Node.TEXT_NODE ? node.data
    : node.classList && node.classList.contains("kbd") ? `[${node.textContent}]`
      : [...node.childNodes].map(walk).join(""));
  return walk(element).replace(/\s+/g, " ").trim();
}

// Each place: the answers it needs, how the page is brought to it, what is read there, and the box
// its text stands in (a title has none).
const PLACES = {
  "the never-saved set": {
    answers: { list_snapshots: { value: UNSAVED } },
    reach: (page) => page.evaluate(() => __page.show("snapshots")),
    read: (page) => page.evaluate(shownWithCaps, "#snap-info > p.muted"),
    box: "#snap-info > p.muted",
  },
  "the note under the Snapshots header": {
    answers: { list_snapshots: { value: UNSAVED } },
    reach: (page) => page.evaluate(() => __page.show("snapshots")),
    read: (page) => page.evaluate(shownWithCaps, ".snap-note-line"),
    box: ".snap-note-line",
  },
  "the undo button's title": {
    answers: { chat_history: { value: { project: "Night Drive", memo: [], messages: [] } }, chat_send: { value: null },
      chat_append: { value: null }, save_chat: { value: null } },
    reach: async (page) => {
      await page.fill("#chat-input", "Tidy my session");
      await page.press("#chat-input", "Enter");
      await page.waitForFunction(() => window.__fake.callsOf("chat_send").length === 1);
      await page.evaluate(() => window.__fake.emit("assistant", { type: "changes", items: ["Raised the kick"], undo: true }));
      await page.waitForSelector(".undo-btn");
    },
    read: (page) => page.getAttribute(".undo-btn", "title"),
  },
  "Live's card in My studio": {
    answers: { ableton_status: LIVE_AWAY },
    reach: async (page) => {
      await page.evaluate(() => __page.show("setup"));
      await page.waitForSelector("#conn-steps:not([hidden])");
    },
    read: (page) => page.textContent("#conn-steps li"),
    box: "#conn-steps li",
  },
  "the guide's step for Live": {
    query: "?welcome",
    answers: { ableton_status: LIVE_AWAY },
    reach: async (page) => {
      await page.click("#welcome-account-actions button");
      await page.waitForSelector("#welcome-conn-steps:not([hidden])");
    },
    read: (page) => page.textContent("#welcome-conn-steps li"),
    box: "#welcome-conn-steps li",
  },
  "the connection check": {
    answers: { ableton_status: { error: "Live did not answer" } },
    reach: async (page) => {
      await page.evaluate(() => __page.show("settings"));
      await page.click("#help-check");
      await page.waitForSelector(".check-row.bad .check-detail");
    },
    read: (page) => page.textContent(".check-row.bad .check-detail"),
    box: ".check-row.bad .check-detail",
  },
};

const NEVER_SAVED_MAC = "There is no file to copy yet. Press [⌘][S] in Live, give it a name, and snapshots start on their own. This page updates by itself.";
const NEVER_SAVED_CTRL = "There is no file to copy yet. Press [Ctrl][S] in Live, give it a name, and snapshots start on their own. This page updates by itself.";
const NOTE_MAC = "Automatic copies take the project file as it is on disk. Save & snapshot presses [⌘][S] in Live first, so it holds what is on screen.";
// Off the Mac the program cannot press keys in Live: the producer saves, the automatic copy follows.
const NOTE_CTRL = "Automatic copies take the project file as it is on disk. Press [Ctrl][S] in Live first, so the copy holds what is on screen.";
const UNDO_MAC = "Same as Cmd+Z in Live: takes back everything Tavrine changed in this answer";
const UNDO_CTRL = "Same as Ctrl+Z in Live: takes back everything Tavrine changed in this answer";
const QUIT_MAC = "Quit Ableton Live completely (Cmd+Q on a Mac, Ctrl+Q on Windows, not just closing the window), then open it again.";
const QUIT_CTRL = "Quit Ableton Live completely (Ctrl+Q, not just closing the window), then open it again.";
const CHECK_TAIL = " and open it again, then in Settings > Link, Tempo & MIDI choose Tavrine as a Control Surface, with Input and Output set to None.";
const CHECK_MAC = "Open Live. If it is open: quit it completely (Cmd+Q on a Mac, Ctrl+Q on Windows)" + CHECK_TAIL;
const CHECK_CTRL = "Open Live. If it is open: quit it completely (Ctrl+Q)" + CHECK_TAIL;

// [place, platform, language, what the place shows]
const CASES = [
  ["the never-saved set", "linux", "en", NEVER_SAVED_CTRL],
  ["the never-saved set", "windows", "en", NEVER_SAVED_CTRL],
  ["the never-saved set", "mac", "en", NEVER_SAVED_MAC],
  ["the note under the Snapshots header", "linux", "en", NOTE_CTRL],
  ["the note under the Snapshots header", "windows", "en", NOTE_CTRL],
  ["the note under the Snapshots header", "mac", "en", NOTE_MAC],
  ["the undo button's title", "linux", "en", UNDO_CTRL],
  ["the undo button's title", "windows", "en", UNDO_CTRL],
  ["the undo button's title", "mac", "en", UNDO_MAC],
  ["Live's card in My studio", "linux", "en", QUIT_CTRL],
  ["Live's card in My studio", "windows", "en", QUIT_CTRL],
  ["Live's card in My studio", "mac", "en", QUIT_MAC],
  ["the guide's step for Live", "linux", "en", QUIT_CTRL],
  ["the guide's step for Live", "windows", "en", QUIT_CTRL],
  ["the guide's step for Live", "mac", "en", QUIT_MAC],
  ["the connection check", "linux", "en", CHECK_CTRL],
  ["the connection check", "windows", "en", CHECK_CTRL],
  ["the connection check", "mac", "en", CHECK_MAC],
  // A German keyboard's Control key reads Strg, in the caps as in the sentences.
  ["the never-saved set", "linux", "de",
    "Es gibt noch keine Datei zum Kopieren. Drücke [Strg][S] in Live, gib dem Set einen Namen, und die Snapshots starten von selbst. Diese Seite aktualisiert sich automatisch."],
  ["the note under the Snapshots header", "linux", "de",
    "Automatische Kopien nehmen die Projektdatei so, wie sie auf der Festplatte liegt. Drücke zuerst [Strg][S] in Live, damit die Kopie enthält, was auf dem Bildschirm ist."],
  ["the undo button's title", "linux", "de", "Wie Strg+Z in Live: macht alles rückgängig, was Tavrine in dieser Antwort geändert hat"],
  ["the note under the Snapshots header", "mac", "fr",
    "Les copies automatiques prennent le fichier du projet tel qu'il est sur le disque. Enregistrer + instantané appuie d'abord sur [⌘][S] dans Live, pour que la copie contienne ce qui est à l'écran."],
];

// Every ⌘ or Cmd the page shows or titles, with where it stands.
function macKeysOnScreen() {
  const MAC = /⌘|\bCmd\b/;
  const seen = (element) => element.checkVisibility({ visibilityProperty: true });
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (MAC.test(node.data) && seen(node.parentElement)) found.push(`text of ${node.parentElement.tagName}: ${node.data.trim()}`);
  }
  for (const element of document.body.querySelectorAll("[title], [aria-label], [placeholder]")) {
    if (!seen(element)) continue;
    for (const name of ["title", "aria-label", "placeholder"]) {
      const value = element.getAttribute(name);
      if (value && MAC.test(value)) found.push(`${name} of ${element.tagName}: ${value}`);
    }
  }
  return found;
}

// How an open page is made for one place on one platform.
function openAt(where, platform, language, viewport) {
  const options = PLATFORMS[platform];
  return h.open({
    query: where.query,
    viewport,
    userAgent: options.userAgent,
    storage: where.query ? { language: JSON.stringify(language) } : { welcomed: "true", language: JSON.stringify(language) },
    bridge: Object.assign({ answers: where.answers }, options.bridge),
  });
}

test("each place names its platform's keys, and off the Mac no ⌘ or Cmd is drawn", async () => {
  const problems = [];
  for (const [place, platform, language, want] of CASES) {
    const where = PLACES[place];
    const page = await openAt(where, platform, language);
    await where.reach(page);
    await quiet(page);
    const shown = await where.read(page);
    if (shown !== want) problems.push(`${place} on ${platform} in ${language}:\n  shows ${JSON.stringify(shown)}\n  wants ${JSON.stringify(want)}`);
    if (platform !== "mac") {
      for (const key of await page.evaluate(macKeysOnScreen)) problems.push(`${place} on ${platform} in ${language}: ${key}`);
    }
    assert.deepEqual(page.errors, [], `${place} on ${platform}`);
    await page.context().close();
  }
  assert.deepEqual(problems, [], problems.join("\n"));
});

// What keeps a place's text from fitting its window: the box leaving it, its words running past the
// box, or the two caps of one shortcut parted over two lines.
function misfits(selector) {
  const box = document.querySelector(selector);
  const r = box.getBoundingClientRect();
  const found = [];
  if (r.left < 0 || r.right > innerWidth + 0.5) found.push(`leaves the window (${Math.round(r.left)}..${Math.round(r.right)} of ${innerWidth})`);
  if (box.scrollWidth > box.clientWidth + 1) found.push(`its words run past its box (${box.scrollWidth} > ${box.clientWidth})`);
  const capLines = new Set([...box.querySelectorAll(".kbd")].map((cap) => Math.round(cap.getBoundingClientRect().top)));
  if (capLines.size > 1) found.push("its key caps stand on two lines");
  return found;
}

test("the Control key's texts fit a 320 px window in German and French", async () => {
  const problems = [];
  for (const language of ["de", "fr"]) {
    for (const [place, where] of Object.entries(PLACES)) {
      if (!where.box) continue;
      const page = await openAt(where, "linux", language, { width: 320, height: 860 });
      await where.reach(page);
      await quiet(page);
      for (const found of await page.evaluate(misfits, where.box)) problems.push(`${place} in ${language}: ${found}`);
      await page.context().close();
    }
  }
  assert.deepEqual(problems, [], problems.join("\n"));
});
