// The eight dictionaries as committed: one key list in one order, every
// translation with exactly its key's holes, the settled rows as given, and the
// files exactly what the source table makes.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const path = require("path");
const vm = require("vm");
const { execFileSync } = require("child_process");

const UI = path.resolve(__dirname, "../../ui");
const BUILD = path.join(UI, "tools/i18n/build.js");
const { CODES, holesOf, problemsOf, readTable } = require(BUILD);

function loadDictionaries() {
  const sandbox = { I18N: {} };
  vm.createContext(sandbox);
  for (const code of CODES) vm.runInContext(fs.readFileSync(path.join(UI, "i18n", `${code}.js`), "utf8"), sandbox);
  return sandbox.I18N;
}

test("every dictionary holds every key of the table, in the table's order", () => {
  const keys = readTable().map((row) => row.key);
  const dictionaries = loadDictionaries();
  assert.deepEqual(Object.keys(dictionaries).sort(), [...CODES].sort());
  for (const code of CODES) assert.deepEqual(Object.keys(dictionaries[code]), keys, code);
});

test("every translation holds exactly its key's holes", () => {
  const dictionaries = loadDictionaries();
  for (const code of CODES) {
    for (const [key, text] of Object.entries(dictionaries[code])) {
      assert.deepEqual(holesOf(text), holesOf(key), `${code}: ${key} → ${text}`);
    }
  }
});

test("the table's check catches a missing hole, a stray hole, a missing text and a key twice", () => {
  const started = (row) => Object.assign(Object.fromEntries(CODES.map((code) => [code, "x"])), row);
  const cases = [
    [[started({ key: "Step {0} of {1}", fr: "Étape {0}" })], /fr: "Step \{0\} of \{1\}" needs the holes/],
    [[started({ key: "Saved to {path}", de: "Gespeichert in {pfad}" })], /de: "Saved to \{path\}" needs the holes/],
    [[started({ key: "Pin" }), started({ key: "Pinned", ja: "" })], /ja: "Pinned" has no translation/],
    [[started({ key: "Pin" }), started({ key: "Pin" })], /"Pin" is a second time/],
    [[started({ key: " Pin" })], /one line of text/],
  ];
  for (const [rows, want] of cases) assert.match(problemsOf(rows).join("\n"), want);
  // Holes may come in any order the language needs.
  const reordered = Object.fromEntries(CODES.map((code) => [code, "{1} / {0}"]));
  assert.deepEqual(problemsOf([Object.assign(reordered, { key: "Step {0} of {1}" })]), []);
});

test("the dictionaries are what the table makes, and the settled rows are as given", () => {
  execFileSync(process.execPath, [BUILD, "--check"], { stdio: "pipe" });
  const de = loadDictionaries().de;
  const settled = {
    "Pin": ["Anheften", "Épingler", "固定", "고정"],
    "Step {0} of {1}": ["Schritt {0} von {1}", "Étape {0} sur {1}", "ステップ {0}/{1}", "{1}단계 중 {0}단계"],
    "{0} min ago": ["vor {0} Min.", "il y a {0} min", "{0}分前", "{0}분 전"],
    "{0}: not used": ["{0}: nicht genutzt", "{0} : non utilisé", "{0}：未使用", "{0}: 사용 안 함"],
    "Saved to {path}": ["Gespeichert in {path}", "Enregistré dans {path}", "{path} に保存しました", "{path}에 저장했어요"],
    "No sample bank is switched on yet. {text}": ["Noch keine Sample-Bibliothek aktiviert. {text}",
      "Aucune banque de samples n'est activée pour l'instant. {text}", "有効なサンプルバンクはまだありません。{text}",
      "아직 켜진 샘플 뱅크가 없어요. {text}"],
    "Credit used this month: <{0}%": ["Guthaben diesen Monat: unter {0} %", "Crédit utilisé ce mois-ci : moins de {0} %",
      "今月のクレジット使用量：{0}%未満", "이번 달 사용한 크레딧: {0}% 미만"],
    "Reading your session": ["Liest deine Session", "Lecture de ta session", "セッションを読み込み中", "세션 읽는 중"],
  };
  const dictionaries = loadDictionaries();
  for (const [key, texts] of Object.entries(settled)) {
    assert.deepEqual(["de", "fr", "ja", "ko"].map((code) => dictionaries[code][key]), texts, key);
  }
  assert.equal(de["Tavrine draws from {0} files in {1} banks. {text}"], "Tavrine greift auf {0} Dateien in {1} Bibliotheken zu. {text}");
});
