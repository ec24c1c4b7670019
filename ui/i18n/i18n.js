// Translation layer, English only for now.
// HOOK: the full layer (dictionary lookup, number and date holes, on-screen
// translation with a MutationObserver) replaces this file. What the rest of the
// page relies on is already here with its final names: I18N, LANGUAGES, LOCALES,
// LANG, NO_I18N, setLanguage, tr and t.
window.I18N = window.I18N || {};

const LANGUAGES = [
  ["en", "English"], ["fr", "Français"], ["es", "Español"], ["de", "Deutsch"], ["it", "Italiano"],
  ["pt", "Português (Brasil)"], ["ja", "日本語"], ["zh", "简体中文"], ["ko", "한국어"],
];
const LOCALES = {
  en: "en-US", fr: "fr-FR", es: "es-ES", de: "de-DE", it: "it-IT",
  pt: "pt-BR", ja: "ja-JP", zh: "zh-CN", ko: "ko-KR",
};
const NO_I18N = ".msg, .reply-chip, .tree, .crow, .opt, .bank-name, .bank-path, .proj b, .snap-head b, " +
  ".path, .history-item-title, #account-view-email, .account-email, [data-no-i18n], code";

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
  if (choice !== "auto" && Object.prototype.hasOwnProperty.call(LOCALES, choice)) return choice;
  const wanted = navigator.languages && navigator.languages.length
    ? navigator.languages : [navigator.language || "en"];
  for (const tag of wanted) {
    const code = String(tag).toLowerCase().split("-")[0];
    if (Object.prototype.hasOwnProperty.call(LOCALES, code)) return code;
  }
  return "en";
}

let LANG = "en";
LANG = resolveLanguage(readLanguageChoice());

// The root's lang names the language on screen, for speech and hyphenation: a
// language whose dictionary holds nothing is still shown in English.
function markShownLanguage() {
  const dictionary = I18N[LANG];
  const shown = LANG === "en" || (dictionary && Object.keys(dictionary).length) ? LANG : "en";
  document.documentElement.setAttribute("lang", shown);
}
// The dictionaries load after this file.
document.addEventListener("DOMContentLoaded", markShownLanguage);

function setLanguage(choice) {
  try { localStorage.setItem("language", JSON.stringify(choice)); } catch (e) { /* storage off: automatic */ }
  LANG = resolveLanguage(readLanguageChoice());
  markShownLanguage();
}

// No dictionary is consulted yet, so every text stays English.
function tr(text) {
  return undefined;
}

function t(text, values) {
  const base = tr(text) || text;
  return String(base).replace(/\{([a-z][a-z0-9_]*)\}/gi, (hole, name) =>
    values && Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : hole);
}
