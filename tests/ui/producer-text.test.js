// What the producer typed or named is shown as written in every language, even where it reads
// like one of the page's own texts: a table of notes that are dictionary keys, or match a key's
// pattern, put in every place the page shows the producer's words (snapshot notes, project and
// set names, conversation titles, sample folder names and paths), in German and French, first
// drawn and drawn again after a change of language; and the same rule when the mark comes after
// the text, and for a note held by a sentence of the page.
"use strict";
const fs = require("fs");
const path = require("path");
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, drawn, settled, toasts } = require("./harness.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

// Each collides with the dictionaries: an exact key, or a key's pattern with a name or a number hole.
const NOTES = [
  "Added vocals", // "Added {name}"
  "Undo", // exact
  "Saved to USB stick", // "Saved to {path}"
  "Removed the hats", // "Removed {name}"
  "Mixing", // an assistant's step
  "Settings", // exact
  "Step 2 of 3", // "Step {0} of {1}"
  "5 min ago", // "{0} min ago"
  "Pin", // exact
];
const NOW = Math.floor(Date.now() / 1000);
const PROFILE = JSON.parse(fs.readFileSync(path.join(__dirname, "../../ui/data/profile.json"), "utf8"));
PROFILE.sample_banks = NOTES.map((note) => ({ label: note, path: `/home/p/${note}`, files: 10, enabled: true }));

const ANSWERS = {
  load_studio: { value: { profile: PROFILE, devices: null, catalogue: null, enhance: false } },
  list_snapshots: { value: {
    connected: true, unsaved: false, live_open: true, project: NOTES[0], folder: "/x",
    source: `/home/p/${NOTES[1]}/${NOTES[2]}.als`,
    snapshots: NOTES.map((note, i) => ({ file: `${i}.als`, taken_at: NOW - (NOTES.length - i) * 60, reason: note,
      size: 1048576, tracks: 12, tempo: 124, source_mtime: 0 })),
  } },
  snapshot_projects: { value: { total: 1048576 * NOTES.length,
    projects: NOTES.map((note) => ({ name: note, count: 1, size: 1048576, last: NOW - 60, current: false })) } },
  list_chats: { value: NOTES.map((note, i) => ({ id: String(1760000000000 + i), title: note, started_at: "2025-10-09T08:53:20.000Z" })) },
  save_and_snapshot: { value: null },
};

// Each place the producer's words stand: the view that shows them, and its texts in screen order.
const PLACES = [
  ["snapshot notes", "snapshots", () => [...document.querySelectorAll("#snap-list .snap-label")].map((e) => e.textContent).reverse()],
  ["stored projects", "snapshots", () => [...document.querySelectorAll("#proj-list .proj-name b")].map((e) => e.textContent)],
  ["the open set's name and path", "snapshots", () => [document.querySelector(".snap-head b").textContent,
    ...document.querySelector(".snap-head .path").textContent.split("/"), document.querySelector(".snap-head .path").title]],
  ["conversation titles", "history", () => [...document.querySelectorAll(".history-item-title")].map((e) => e.textContent)],
  ["sample folder names", "setup", () => [...document.querySelectorAll("#bank-list .bank-name")].map((e) => e.textContent)],
  ["sample folder paths", "setup", () => [...document.querySelectorAll("#bank-list .bank-path")].map((e) => e.textContent)],
];
const WANTED = {
  "snapshot notes": NOTES,
  "stored projects": NOTES,
  "the open set's name and path": [NOTES[0], NOTES[1], `${NOTES[2]}.als`, `/home/p/${NOTES[1]}/${NOTES[2]}.als`],
  "conversation titles": NOTES,
  "sample folder names": NOTES,
  "sample folder paths": NOTES.map((note) => `/home/p/${note}`),
};

async function wordsSeen(page) {
  const seen = {};
  for (const [place, view, read] of PLACES) {
    await page.evaluate((v) => __page.show(v), view);
    // Rows are drawn as they come into sight: the place is brought there, and read once drawn.
    const want = WANTED[place].length;
    await page.waitForFunction(({ fn, want }) => {
      if ((0, eval)(fn)().length >= want) return true;
      document.querySelector(".view.active").scrollTop += 300;
      return false;
    }, { fn: read.toString(), want }, { timeout: 15000 })
      .catch(async () => assert.fail(`${place}: ${JSON.stringify(await page.evaluate(read))}`));
    await drawn(page);
    seen[place] = await page.evaluate(read);
  }
  return seen;
}

for (const [lang, other] of [["de", "fr"], ["fr", "de"]]) {
  test(`the producer's own words stay as written in ${lang}, and after a change to ${other}`, async () => {
    const page = await h.open({ bridge: { answers: ANSWERS }, storage: { welcomed: "true", language: JSON.stringify(lang) } });
    await settled(page);
    // The page is in the language: its own words around the producer's are translated.
    assert.notEqual(await page.textContent("#snap-now"), "Save & snapshot");
    assert.deepEqual(await wordsSeen(page), WANTED);
    await page.evaluate((code) => setLanguage(code), other);
    await page.waitForFunction((code) => document.documentElement.lang === code, other);
    assert.deepEqual(await wordsSeen(page), WANTED, `after ${other}`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

// A note inside the page's own sentence keeps its words, and its dates as written.
test("a note held by a sentence of the page keeps its words and its dates", async () => {
  const CASES = [["de", "Added vocals"], ["de", "Vocals March 3"], ["fr", "Mix of October 7, 2027"], ["fr", "Undo"]];
  for (const [lang, note] of CASES) {
    const page = await h.open({ bridge: { answers: ANSWERS }, storage: { welcomed: "true", language: JSON.stringify(lang) } });
    await settled(page);
    // The dictionary's sentence with the note put in its hole as typed.
    const shown = (await page.evaluate((code) => I18N[code]["Saved and copied: {note}"], lang)).replace("{note}", note);
    assert.ok(!shown.startsWith("Saved"), shown);
    await page.evaluate(() => __page.show("snapshots"));
    await page.fill("#snap-note", note);
    await page.click("#snap-now");
    await page.waitForFunction((want) => document.getElementById("toast").textContent === want, shown, { timeout: 15000 })
      .catch(async () => assert.fail(`${lang} "${note}": the notice reads "${await page.textContent("#toast")}" (${
        JSON.stringify(await toasts(page))}), not "${shown}"`));
    await page.context().close();
  }
});

// The mark may come after the text: the layer gives back what the page wrote, and when the mark
// goes, translates it again.
test("a text marked as the producer's after it was translated shows as written", async () => {
  const page = await h.open({ storage: { welcomed: "true", language: JSON.stringify("de") } });
  await page.evaluate(() => {
    const span = document.createElement("span");
    span.id = "probe";
    span.textContent = "Undo";
    span.title = "Pin";
    document.body.append(span);
  });
  await page.waitForFunction(() => document.getElementById("probe").textContent === "Rückgängig");
  await page.evaluate(() => document.getElementById("probe").setAttribute("data-no-i18n", ""));
  await page.waitForFunction(() => document.getElementById("probe").textContent === "Undo", null, { timeout: 5000 });
  assert.equal(await page.getAttribute("#probe", "title"), "Pin");
  await page.evaluate(() => document.getElementById("probe").removeAttribute("data-no-i18n"));
  await page.waitForFunction(() => document.getElementById("probe").textContent === "Rückgängig", null, { timeout: 5000 });
  await page.context().close();
});
