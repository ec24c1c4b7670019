// The translation layer: the language choice, lookups with number, date and
// named holes, and the screen kept in the chosen language as the page changes.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, drawn, START_SIZE } = require("./harness.js");
const { ACCOUNT_ANSWERS } = require("./fake-bridge.js");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

// Served as the French dictionary, so lookups are tested apart from the real texts.
const FIXTURE = {
  "Pin": "Épingler",
  "Keep above Ableton": "Garder au-dessus d’Ableton",
  "Show 1 earlier step": "Afficher l’étape précédente",
  "Show {0} earlier steps": "Afficher les {0} étapes précédentes",
  "{0}: not used": "{0} : non utilisé",
  "Level four": "Niveau quatre",
  "Level one {text}": "Niveau un {text}",
  "Level two {text}": "Niveau deux {text}",
  "Level three {text}": "Niveau trois {text}",
  "Saved to {path}": "Enregistré dans {path}",
  "Saved to {path} twice": "Enregistré deux fois dans {path}",
  "{plan}: {0}% used": "{plan} : {0} % utilisé",
  "Step {0} of {1}": "{1}단계 중 {0}단계",
};

function withDictionary(code, map) {
  return (page) => page.route(`**/i18n/${code}.js`, (route) =>
    route.fulfill({ contentType: "text/javascript", body: `I18N.${code} = ${JSON.stringify(map)};` }));
}

function withLanguages(list) {
  return (page) => page.addInitScript((langs) => {
    Object.defineProperty(Navigator.prototype, "languages", { get: () => langs.slice() });
    Object.defineProperty(Navigator.prototype, "language", { get: () => langs[0] });
  }, list);
}

async function openIn(code, extra = {}) {
  return h.open(Object.assign({ storage: { welcomed: "true", language: JSON.stringify(code) } }, extra));
}

test("the language: stored choice, else the first known system language, else English", async () => {
  const cases = [
    { langs: ["pt-PT", "en"], stored: undefined, want: "pt" },
    { langs: ["zh-TW"], stored: undefined, want: "zh" },
    { langs: ["xx", "tlh-QQ"], stored: undefined, want: "en" },
    { langs: ["de-DE"], stored: JSON.stringify("tlh"), want: "de" },
    { langs: ["de-DE"], stored: "{not json", want: "de" },
    { langs: ["de-DE"], stored: JSON.stringify("fr"), want: "fr" },
    { langs: ["fr-CA"], stored: JSON.stringify("en"), want: "en" },
  ];
  for (const c of cases) {
    const storage = { welcomed: "true" };
    if (c.stored !== undefined) storage.language = c.stored;
    const page = await h.open({ storage, beforeLoad: withLanguages(c.langs) });
    assert.equal(await page.evaluate(() => LANG), c.want, JSON.stringify(c));
    assert.equal(await page.getAttribute("html", "lang"), c.want, JSON.stringify(c));
    await page.context().close();
  }
});

test("lookups: exact entries, holed numbers and dates, named holes, nesting and pattern order", async () => {
  const page = await openIn("fr", { beforeLoad: withDictionary("fr", FIXTURE), timezoneId: "Europe/Paris" });
  const cases = [
    ["Pin", "Épingler"],
    ["  Pin\n ", "Épingler"],
    // The exact sentence with its literal number wins over the holed one.
    ["Show 1 earlier step", "Afficher l’étape précédente"],
    ["Show 3 earlier steps", "Afficher les 3 étapes précédentes"],
    ["Show 36,047 earlier steps", "Afficher les 36,047 étapes précédentes"],
    ["October 7: not used", `${new Date(new Date().getFullYear(), 9, 7).toLocaleDateString("fr-FR", { day: "numeric", month: "long" })} : non utilisé`],
    ["October 7, 2027: not used", "7 octobre 2027 : non utilisé"],
    ["Step 2 of 3", "3단계 중 2단계"],
    ["Saved to /Users/me/Set 2.als", "Enregistré dans /Users/me/Set 2.als"],
    // The longer key wins where two patterns match.
    ["Saved to /tmp/x twice", "Enregistré deux fois dans /tmp/x"],
    // A name holding a number keeps it, and the percentage still finds its place.
    ["Pro 2: 45% used", "Pro 2 : 45 % utilisé"],
    ["Level one Level four", "Niveau un Niveau quatre"],
    ["Level one Level two Level four", "Niveau un Niveau deux Niveau quatre"],
    // Two levels of nested sentences are translated; the third stays English.
    ["Level one Level two Level three Level four", "Niveau un Niveau deux Niveau trois Level four"],
    ["Level one Something new", "Niveau un Something new"],
    ["Something new", undefined],
    ["   ", undefined],
  ];
  const got = await page.evaluate((texts) => texts.map((text) => tr(text)), cases.map(([text]) => text));
  assert.deepEqual(got, cases.map(([, want]) => want));
  assert.equal(await page.evaluate(() => t("Saved to {path}", { path: "/a/{b}" })), "Enregistré dans /a/{b}");
  assert.equal(await page.evaluate(() => t("No entry for {name} here {other}", { name: "x" })), "No entry for x here {other}");
  await page.context().close();
});

test("the German worked example: numbers keep their grouping, dates are German, sentences nest", async () => {
  const page = await openIn("de", { timezoneId: "Europe/Berlin" });
  const got = await page.evaluate(() => [
    tr("Tavrine draws from 36,047 files in 3 banks. You chose the tool for 2 jobs, Tavrine picks the other 7."),
    tr("October 7, 2027: not used"),
    tr("October 7: not used"),
    tr("Pin"),
  ]);
  assert.deepEqual(got, [
    "Tavrine greift auf 36,047 Dateien in 3 Bibliotheken zu. Du hast das Werkzeug für 2 Aufgaben gewählt, Tavrine wählt die anderen 7.",
    "7. Oktober 2027: nicht genutzt",
    "7. Oktober: nicht genutzt",
    "Anheften",
  ]);
  await page.context().close();
});

test("the screen: blanks kept, names left alone, the page's own words among them translated", async () => {
  const page = await openIn("fr", { beforeLoad: withDictionary("fr", FIXTURE) });
  await page.evaluate(() => {
    const box = document.createElement("div");
    box.id = "probe";
    box.innerHTML = `<span id="blanks"> Pin </span><span id="white">   </span>
      <div class="msg"><span id="in-msg">Pin</span> <span class="i18n"><b id="marked">Pin</b></span></div>
      <div class="opt" data-no-i18n title="Pin"><span id="in-opt">Keep above Ableton</span></div>
      <p data-no-i18n><code>Pin</code></p>`;
    document.body.append(box);
  });
  await page.waitForFunction(() => document.getElementById("marked").textContent === "Épingler");
  const seen = await page.evaluate(() => ({
    blanks: document.getElementById("blanks").textContent,
    white: document.getElementById("white").textContent,
    inMsg: document.getElementById("in-msg").textContent,
    inOpt: document.getElementById("in-opt").textContent,
    optTitle: document.querySelector("#probe .opt").title,
  }));
  assert.deepEqual(seen, { blanks: " Épingler ", white: "   ", inMsg: "Pin", inOpt: "Keep above Ableton", optTitle: "Pin" });
  await page.context().close();
});

// Draws a span with a text and a title the fixture translates, and waits until both are French.
async function drawProbeAndSeeItInFrench(page) {
  await page.evaluate(() => {
    const span = document.createElement("span");
    span.id = "probe";
    span.textContent = "Pin";
    span.title = "Keep above Ableton";
    document.body.append(span);
  });
  await page.waitForFunction(() => document.getElementById("probe").textContent === "Épingler");
  assert.equal(await page.getAttribute("#probe", "title"), "Garder au-dessus d’Ableton");
}

test("the screen: texts and titles the page sets again are translated again, and the layer's own writes are not handled", async () => {
  const page = await openIn("fr", { beforeLoad: withDictionary("fr", FIXTURE) });
  await drawProbeAndSeeItInFrench(page);

  // Every lookup from here on is counted; a layer that handled its own writes
  // would look each text up a second time, or without end.
  await page.evaluate(() => {
    window.__lookups = [];
    const lookup = window.tr;
    window.tr = (text) => { window.__lookups.push(text); return lookup(text); };
    const probe = document.getElementById("probe");
    probe.firstChild.data = "Pin";
    probe.title = "Show 3 earlier steps";
  });
  await page.waitForFunction(() => document.getElementById("probe").title === "Afficher les 3 étapes précédentes");
  assert.equal(await page.textContent("#probe"), "Épingler");
  // Two more rounds of the event loop give any echo of the writes time to show.
  await page.evaluate(() => new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), 0)));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  assert.deepEqual((await page.evaluate(() => window.__lookups)).sort(), ["Pin", "Show 3 earlier steps"]);
  await page.context().close();
});

test("a page started in English watches nothing, and translates what it draws once another language is chosen", async () => {
  const page = await openIn("en", { beforeLoad: withDictionary("fr", FIXTURE) });
  assert.equal(await page.evaluate(() => screenObserver), null, "nothing watches the English screen");

  await page.evaluate(() => setLanguage("fr"));
  await page.waitForFunction(() => document.getElementById("pin-label").textContent === "Épingler");
  await drawProbeAndSeeItInFrench(page);

  await page.evaluate(() => setLanguage("en"));
  assert.equal(await page.textContent("#pin-label"), "Pin");
  assert.equal(await page.textContent("#probe"), "Pin");
  await page.context().close();
});

test("the root's language is written only when the language on screen changes", async () => {
  // Each write has the page measure its texts against their fields again. The init script runs
  // before the root element is made, so the document is watched.
  const watchWrites = (page) => page.addInitScript(() => {
    window.__langWrites = [];
    new MutationObserver((records) => {
      for (const record of records) window.__langWrites.push(`${record.oldValue}>${document.documentElement.lang}`);
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ["lang"], attributeOldValue: true });
  });
  const cases = [
    { code: "en", writes: [] },
    { code: "fr", writes: ["en>fr"] },
  ];
  for (const c of cases) {
    const page = await openIn(c.code, {
      beforeLoad: async (p) => {
        await withDictionary("fr", FIXTURE)(p);
        await watchWrites(p);
      },
    });
    await page.waitForFunction((code) => document.documentElement.lang === code, c.code);
    assert.deepEqual(await page.evaluate(() => window.__langWrites), c.writes, c.code);
    await page.context().close();
  }
});

// Every text node and translated attribute of the body, in document order.
function screenTexts(page) {
  return page.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        if (!node.parentElement.closest("script, style")) out.push(node.data);
      } else {
        for (const name of ["placeholder", "title", "aria-label"]) {
          if (node.hasAttribute(name)) out.push(`@${name}=${node.getAttribute(name)}`);
        }
      }
    }
    return out;
  });
}

test("the page starts with the dictionary on screen only; Settings brings the others", async () => {
  for (const code of ["en", "ko"]) {
    const dictionaries = [];
    const page = await openIn(code, {
      beforeLoad: (p) => p.on("request", (request) => {
        const file = /\/i18n\/([a-z]{2})\.js$/.exec(request.url());
        if (file) dictionaries.push(file[1]);
      }),
    });
    assert.deepEqual(dictionaries, code === "en" ? [] : [code], code);
    await page.click('.foot-item[data-view="settings"]');
    await page.waitForFunction(() => DICTIONARY_CODES.every((c) => I18N[c] && Object.keys(I18N[c]).length));
    assert.deepEqual([...new Set(dictionaries)].sort(), ["de", "es", "fr", "it", "ja", "ko", "pt", "zh"], code);
    await page.context().close();
  }
});

test("choosing a language in Settings translates the whole page at once, and English gives every text back", async () => {
  const page = await openIn("en", { bridge: {} });
  await page.click('.foot-item[data-view="settings"]');
  await page.waitForFunction(() => DICTIONARY_CODES.every((c) => I18N[c]));
  // The composer picks its placeholder again on a language change, from where it stands then.
  await page.selectOption("#language", "en");
  const english = await screenTexts(page);
  assert.equal(await page.textContent("#pin-label"), "Pin");

  await page.selectOption("#language", "de");
  assert.equal(await page.evaluate(() => LANG), "de");
  assert.equal(await page.getAttribute("html", "lang"), "de");
  assert.equal(await page.textContent("#pin-label"), "Anheften");
  assert.equal(await page.evaluate(() => localStorage.getItem("language")), JSON.stringify("de"));
  const german = await screenTexts(page);
  const changed = german.filter((text, i) => text !== english[i]).length;
  assert.ok(changed > 100, `only ${changed} texts changed`);
  assert.notEqual(await page.getAttribute("#chat-input", "placeholder"), "Ask Tavrine anything about your session…");
  assert.ok(german.includes("Sprache") || german.some((text) => /Sprache/.test(text)), "the Settings card is German");

  await page.selectOption("#language", "ja");
  assert.equal(await page.textContent("#pin-label"), "固定");
  await page.selectOption("#language", "en");
  assert.equal(await page.getAttribute("html", "lang"), "en");
  assert.deepEqual(await screenTexts(page), english);
  await page.context().close();
});

// Longer words (German, Spanish) and other scripts in the narrow and the wide window.
test("translated views fit the window at the start size and a wide size", async () => {
  const sizes = { start: START_SIZE, wide: { width: 1280, height: 860 } };
  for (const code of ["fr", "es", "de", "it", "pt", "ja", "zh", "ko"]) {
    for (const [sizeName, viewport] of Object.entries(sizes)) {
      const page = await openIn(code, { viewport, bridge: { answers: ACCOUNT_ANSWERS } });
      for (const view of ["assistant", "settings", "setup", "snapshots", "menu", "account"]) {
        await page.evaluate((v) => __page.show(v), view);
        await drawn(page);
        const overflow = await page.evaluate(() => ({
          page: document.documentElement.scrollWidth > innerWidth,
          view: (() => { const v = document.querySelector(".view.active"); return v.scrollWidth > v.clientWidth; })(),
          sidebar: (() => { const s = document.querySelector(".sidebar"); return s.scrollWidth > s.clientWidth; })(),
          // The sidebar's labels end in an ellipsis when they do not fit.
          cut: [...document.querySelectorAll(".sidebar *")].filter((e) => e.offsetParent !== null && !e.children.length &&
            e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).textOverflow === "ellipsis").map((e) => e.textContent),
        }));
        if (code === "de" || code === "ja") await h.screenshot(page, `i18n-${view}-${code}-${sizeName}`);
        assert.deepEqual(overflow, { page: false, view: false, sidebar: false, cut: [] }, `${view} in ${code} at ${sizeName}`);
      }
      await page.context().close();
    }
  }
});
