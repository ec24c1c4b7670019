// Translation layer. The page writes English only; this file shows it in the
// producer's language by translating what is on screen as it arrives: every
// text node and the placeholder, title and aria-label attributes. Dictionaries
// (one file per language, loaded after this one) add their maps to I18N.
//
// What the producer typed or named (snapshot notes, conversation titles, set, project, plugin and
// folder names, paths, e-mail addresses) is never a key, even when it reads like one ("Undo",
// "Added vocals"): the page puts it on screen through helpers.js's `verbatim`, which marks its
// element with the one attribute below, and the layer leaves a marked element and all it holds as
// it is, when it arrives, when it changes and when the mark comes after it.
window.I18N = window.I18N || {};

const LANGUAGES = [
  ["en", "English"], ["fr", "Français"], ["es", "Español"], ["de", "Deutsch"], ["it", "Italiano"],
  ["pt", "Português (Brasil)"], ["ja", "日本語"], ["zh", "简体中文"], ["ko", "한국어"],
];
const LOCALES = {
  en: "en-US", fr: "fr-FR", es: "es-ES", de: "de-DE", it: "it-IT",
  pt: "pt-BR", ja: "ja-JP", zh: "zh-CN", ko: "ko-KR",
};
const VERBATIM = "data-no-i18n";
// The conversation (the producer's messages, the assistant's answers and its suggested replies) is
// drawn piece by piece into its message boxes, which are left alone whole; code is code.
const NO_I18N = `[${VERBATIM}], .msg, .reply-chip, code`;
const TRANSLATED_ATTRIBUTES = ["placeholder", "title", "aria-label"];
// A "{text…}" hole holds a sentence translated in turn; this deep and no deeper.
const MAX_HOLE_DEPTH = 2;

const NAMED_HOLE = /\{([a-z][A-Za-z0-9_]*)\}/g;
const ANY_HOLE = /\{([a-z][A-Za-z0-9_]*|\d+)\}/g;
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
  "October", "November", "December"];
// One pass finds dates (whole words, optional year) and numbers in reading
// order. A number's commas sit between digits, so a list's comma after a
// number stays in the sentence.
const DATE_OR_NUMBER = new RegExp(
  `\\b(${MONTHS.join("|")}) (\\d{1,2})(?:, (\\d{4})(?!\\w))?(?!\\w)|\\d(?:[\\d,]*\\d)?(?:\\.\\d+)?`, "g");

function isKnownLanguage(code) {
  return Object.prototype.hasOwnProperty.call(LOCALES, code);
}

function readLanguageChoice() {
  try {
    const raw = localStorage.getItem("language");
    const choice = raw ? JSON.parse(raw) : "auto";
    return typeof choice === "string" ? choice : "auto";
  } catch (e) {
    return "auto";
  }
}

function resolveLanguage(choice) {
  if (choice !== "auto" && isKnownLanguage(choice)) return choice;
  const wanted = navigator.languages && navigator.languages.length
    ? navigator.languages : [navigator.language || "en"];
  for (const tag of wanted) {
    const code = String(tag).toLowerCase().split("-")[0];
    if (isKnownLanguage(code)) return code;
  }
  return "en";
}

let LANG = resolveLanguage(readLanguageChoice());

// ---------- Loading the dictionaries ----------

// The dictionary of the language on screen loads before the page's own script,
// so the first paint is already translated. The others are only needed to
// choose another language, so they load when Settings, which holds the list,
// is first opened (loadOtherDictionaries), not while the page starts: the
// choice is then shown at once. A language chosen before its dictionary
// arrived is put on screen when it does.
const DICTIONARY_CODES = LANGUAGES.map(([code]) => code).filter((code) => code !== "en");
const requestedDictionaries = new Set();

if (DICTIONARY_CODES.includes(LANG)) {
  requestedDictionaries.add(LANG);
  document.write(`<script src="i18n/${LANG}.js"></script>`);
}

function requestDictionary(code) {
  if (!DICTIONARY_CODES.includes(code) || requestedDictionaries.has(code)) return Promise.resolve();
  requestedDictionaries.add(code);
  return new Promise((resolve) => {
    const script = document.createElement("script");
    script.src = `i18n/${code}.js`;
    // Each runs as it arrives; none waits for another.
    script.async = true;
    script.onload = () => {
      if (code === LANG) showLanguage();
      resolve();
    };
    script.onerror = () => resolve();
    document.head.append(script);
  });
}

function loadOtherDictionaries() {
  return Promise.all(DICTIONARY_CODES.map(requestDictionary));
}

// The root's lang names the language on screen, for speech and hyphenation: a
// language whose dictionary holds nothing is still shown in English. It is written
// only when it changes: the texts measured against their fields are measured again
// on each write (language.js), and a write of the same language at the page's start
// cost it a whole layout.
function markShownLanguage() {
  const dictionary = I18N[LANG];
  const shown = LANG === "en" || (dictionary && Object.keys(dictionary).length) ? LANG : "en";
  if (document.documentElement.getAttribute("lang") !== shown) document.documentElement.setAttribute("lang", shown);
}
markShownLanguage();

// ---------- Dictionaries ----------

// Keyed by the dictionary itself, so a map put in its place is compiled afresh.
const compiledDictionaries = new WeakMap();

function escapeForPattern(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// A key with named holes becomes an anchored pattern. Its number holes match
// whichever number hole stands there in the text, since names before them may
// hold numbers of their own.
function compilePattern(key, translation, order) {
  const holes = [];
  let source = "^";
  let last = 0;
  for (const match of key.matchAll(ANY_HOLE)) {
    source += escapeForPattern(key.slice(last, match.index));
    if (/^\d/.test(match[1])) {
      source += "\\{(\\d+)\\}";
      holes.push({ number: match[1] });
    } else {
      source += "(.+?)";
      holes.push({ name: match[1] });
    }
    last = match.index + match[0].length;
  }
  source += escapeForPattern(key.slice(last)) + "$";
  return { regex: new RegExp(source), holes, translation, length: key.length, order };
}

function compiledDictionary(code) {
  const map = I18N[code];
  if (!map || typeof map !== "object") return null;
  if (compiledDictionaries.has(map)) return compiledDictionaries.get(map);
  const exact = new Map();
  const patterns = [];
  for (const [key, translation] of Object.entries(map)) {
    NAMED_HOLE.lastIndex = 0;
    if (NAMED_HOLE.test(key)) patterns.push(compilePattern(key, translation, patterns.length));
    else exact.set(key, translation);
  }
  patterns.sort((a, b) => b.length - a.length || a.order - b.order);
  const compiled = { exact, patterns };
  compiledDictionaries.set(map, compiled);
  return compiled;
}

// ---------- Translating one text ----------

function normalise(text) {
  return String(text).replace(/\s+/g, " ").trim();
}

function localDate(monthName, day, year) {
  const withYear = year !== undefined;
  const date = new Date(withYear ? Number(year) : new Date().getFullYear(), MONTHS.indexOf(monthName), Number(day));
  const options = withYear ? { day: "numeric", month: "long", year: "numeric" } : { day: "numeric", month: "long" };
  return date.toLocaleDateString(LOCALES[LANG], options);
}

// The text with its dates and numbers replaced by {0}, {1}, … and their values, and the
// same values as written (a name's hole gets its date back unchanged).
function holeNumbers(text) {
  const values = [];
  const written = [];
  const holed = text.replace(DATE_OR_NUMBER, (found, month, day, year) => {
    values.push(month ? localDate(month, day, year) : found);
    written.push(found);
    return `{${values.length - 1}}`;
  });
  return { holed, values, written };
}

function putValuesBack(text, values) {
  return text.replace(/\{(\d+)\}/g, (hole, n) => (n < values.length ? values[n] : hole));
}

// One pass over the translation, so a value that looks like a hole stays as it is.
function fill(translation, named, numbered) {
  return translation.replace(ANY_HOLE, (hole, name) => {
    if (/^\d/.test(name)) return Object.prototype.hasOwnProperty.call(numbered, name) ? numbered[name] : hole;
    return Object.prototype.hasOwnProperty.call(named, name) ? named[name] : hole;
  });
}

function fromPattern(pattern, match, values, written, depth) {
  const named = {};
  const numbered = {};
  pattern.holes.forEach((hole, i) => {
    const captured = match[i + 1];
    if (hole.number !== undefined) {
      if (Number(captured) < values.length) numbered[hole.number] = values[Number(captured)];
      return;
    }
    // A sentence is translated in turn; a name (a note, a path, an address) is put back as written.
    if (hole.name.startsWith("text")) {
      const text = putValuesBack(captured, values);
      named[hole.name] = translate(text, depth + 1) || text;
    } else {
      named[hole.name] = putValuesBack(captured, written);
    }
  });
  return fill(pattern.translation, named, numbered);
}

function translate(text, depth) {
  if (LANG === "en" || !text) return undefined;
  const normal = normalise(text);
  if (!normal || depth > MAX_HOLE_DEPTH) return undefined;
  const dictionary = compiledDictionary(LANG);
  if (!dictionary) return undefined;
  if (dictionary.exact.has(normal)) return dictionary.exact.get(normal);
  const { holed, values, written } = holeNumbers(normal);
  if (values.length && dictionary.exact.has(holed)) {
    return fill(dictionary.exact.get(holed), {}, Object.assign({}, values));
  }
  for (const pattern of dictionary.patterns) {
    const match = pattern.regex.exec(holed);
    if (match) return fromPattern(pattern, match, values, written, depth);
  }
  return undefined;
}

function tr(text) {
  return translate(text, 0);
}

function t(text, values) {
  const base = tr(text) || text;
  return String(base).replace(NAMED_HOLE, (hole, name) =>
    values && Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : hole);
}

// ---------- Translating the screen ----------

// Per node and per attribute: the English source and the layer's last output.
const textMemory = new WeakMap();
const attributeMemory = new WeakMap();

function isLeftAlone(element) {
  if (!element) return true;
  return Boolean(element.closest(NO_I18N)) && !element.closest(".i18n");
}

// Code, style rules and what the producer types are no text on screen.
function holdsNoScreenText(element) {
  return !element || /^(SCRIPT|STYLE|TEXTAREA)$/.test(element.tagName);
}

// A value the layer did not write is the page's new English source.
function shownValue(current, memory) {
  const source = memory && current === memory.output ? memory.source : current;
  const translation = tr(source);
  if (!translation) return { source, output: source };
  const [, before, , after] = source.match(/^(\s*)([\s\S]*?)(\s*)$/);
  return { source, output: before + translation + after };
}

function translateTextNode(node) {
  const parent = node.parentElement;
  if (!/\S/.test(node.data) || holdsNoScreenText(parent) || isLeftAlone(parent)) return;
  const next = shownValue(node.data, textMemory.get(node));
  if (node.data !== next.output) node.data = next.output;
  textMemory.set(node, next);
}

function translateAttributes(element) {
  if (isLeftAlone(element)) return;
  let memory = attributeMemory.get(element);
  for (const name of TRANSLATED_ATTRIBUTES) {
    if (!element.hasAttribute(name)) continue;
    const current = element.getAttribute(name);
    if (!memory) attributeMemory.set(element, (memory = {}));
    const next = shownValue(current, memory[name]);
    if (current !== next.output) element.setAttribute(name, next.output);
    memory[name] = next;
  }
}

const ATTRIBUTE_SELECTOR = TRANSLATED_ATTRIBUTES.map((name) => `[${name}]`).join(", ");

function translateSubtree(root) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) translateTextNode(node);
  if (root.matches && root.matches(ATTRIBUTE_SELECTOR)) translateAttributes(root);
  for (const element of root.querySelectorAll(ATTRIBUTE_SELECTOR)) translateAttributes(element);
}

// Gives every text and attribute under a root its English source back: an element marked after
// the layer had translated it shows what the page wrote.
function untranslateSubtree(root) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const memory = textMemory.get(node);
    if (memory && node.data === memory.output && node.data !== memory.source) node.data = memory.source;
    textMemory.delete(node);
  }
  for (const element of [root, ...root.querySelectorAll(ATTRIBUTE_SELECTOR)]) {
    const memory = attributeMemory.get(element);
    if (!memory) continue;
    for (const [name, remembered] of Object.entries(memory)) {
      if (element.getAttribute(name) === remembered.output && remembered.output !== remembered.source) {
        element.setAttribute(name, remembered.source);
      }
    }
    attributeMemory.delete(element);
  }
}

function handleChanges(records) {
  for (const record of records) {
    if (record.type === "characterData") translateTextNode(record.target);
    else if (record.type === "attributes" && record.attributeName === VERBATIM) {
      if (isLeftAlone(record.target)) untranslateSubtree(record.target);
      else translateSubtree(record.target);
    } else if (record.type === "attributes") translateAttributes(record.target);
    else {
      for (const node of record.addedNodes) {
        if (node.nodeType === Node.TEXT_NODE) translateTextNode(node);
        else if (node.nodeType === Node.ELEMENT_NODE && node.isConnected) translateSubtree(node);
      }
    }
  }
}

let screenObserver = null;

// The records of the layer's own writes are dropped, so it never handles them again.
function withoutEcho(write) {
  write();
  if (screenObserver) screenObserver.takeRecords();
}

function watchScreen() {
  withoutEcho(() => translateSubtree(document.body));
  screenObserver = new MutationObserver((records) => withoutEcho(() => handleChanges(records)));
  screenObserver.observe(document.body, {
    subtree: true, childList: true, characterData: true,
    attributes: true, attributeFilter: [...TRANSLATED_ATTRIBUTES, VERBATIM],
  });
}

function setLanguage(choice) {
  try { localStorage.setItem("language", JSON.stringify(choice)); } catch (e) { /* storage off: automatic */ }
  LANG = resolveLanguage(readLanguageChoice());
  requestDictionary(LANG);
  showLanguage();
}

function showLanguage() {
  markShownLanguage();
  if (!document.body) return;
  if (screenObserver || LANG === "en") withoutEcho(() => translateSubtree(document.body));
  else watchScreen();
}

// The dictionaries load after this file, and the body is whole only then. In English the page's
// own words are what is shown, so the screen is walked and watched only once another language is
// on it: walking every text at start and looking at every change after cost the page's start
// and each of its redraws and translated nothing.
document.addEventListener("DOMContentLoaded", () => {
  markShownLanguage();
  if (LANG !== "en" && !screenObserver) watchScreen();
});
