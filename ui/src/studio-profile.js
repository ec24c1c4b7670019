// The studio profile as every studio view holds it: its shape, its catalogue, the summary
// line under My studio's title, and the mark that it has unsaved changes.

import { $, fmt, store } from "./helpers.js";
import { NATIVE } from "./native.js";
import { setProfile, state } from "./state.js";

// Names and paths from outside; a missing one shows as nothing rather than "undefined".
export function plainText(value) {
  return value === null || value === undefined ? "" : String(value);
}

// A profile written outside the page may lack its two lists; every view relies
// on both, so they become empty lists and every other key is kept as it was.
// Anything that is not an object counts as no profile at all.
export function studioProfile(value) {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const profile = Object.assign({}, value);
  if (!Array.isArray(profile.sample_banks)) profile.sample_banks = [];
  if (!Array.isArray(profile.plugins)) profile.plugins = [];
  return profile;
}

// The catalogue as the page holds it: only entries it can draw, sorted by name.
export function studioCatalogue(value) {
  const list = Array.isArray(value) ? value.filter((entry) => entry && typeof entry === "object") : [];
  return list.sort((a, b) => plainText(a.name).localeCompare(plainText(b.name)));
}

export function enabledBanks(profile = state.profile) {
  return profile.sample_banks.filter((bank) => bank && bank.enabled);
}

export function bankFiles(bank) {
  return Number(bank && bank.files) || 0;
}

export function isChosen(role) {
  return !!(role && role.uri);
}

// ---------- Summary ----------

function jobsSentence(chosen, free) {
  if (chosen === 0) return "Tavrine picks the tool for every job.";
  if (free === 0) return chosen === 1 ? `You chose the tool for ${fmt(chosen)} job.` : `You chose the tool for ${fmt(chosen)} jobs.`;
  return chosen === 1
    ? `You chose the tool for ${fmt(chosen)} job, Tavrine picks the other ${fmt(free)}.`
    : `You chose the tool for ${fmt(chosen)} jobs, Tavrine picks the other ${fmt(free)}.`;
}

export function summaryText(profile) {
  const banks = profile.sample_banks.filter((bank) => bank && bank.enabled);
  const files = banks.reduce((sum, bank) => sum + bankFiles(bank), 0);
  const chosen = profile.plugins.filter(isChosen).length;
  const jobs = jobsSentence(chosen, profile.plugins.length - chosen);
  if (banks.length === 0) return "No sample bank is switched on yet. " + jobs;
  const noun = banks.length === 1 ? "bank" : "banks";
  return `Tavrine draws from ${fmt(files)} files in ${fmt(banks.length)} ${noun}. ` + jobs;
}

export function renderSummary() {
  $("#setup-summary").textContent = summaryText(state.profile);
}

const UNSAVED = "Unsaved changes. Press Save setup.";

// In the app, unsaved edits are kept in the page's local store as a draft until they are
// saved, so closing the window loses none of them; the preview keeps its whole profile there.
const DRAFT_KEY = "studioDraft";

export function persistProfile() {
  $("#setup-status").textContent = UNSAVED;
  store.set(NATIVE ? DRAFT_KEY : "profile", state.profile);
}

// The profile is saved: no draft is left to bring back.
export function dropStudioDraft() {
  store.remove(DRAFT_KEY);
}

// Object keys in one order, so a profile read back from the program (which sorts them)
// compares equal to the same profile as the page wrote it.
function sameJson(a, b) {
  const ordered = (value) => {
    if (Array.isArray(value)) return value.map(ordered);
    if (!value || typeof value !== "object") return value;
    return Object.fromEntries(Object.keys(value).sort().map((key) => [key, ordered(value[key])]));
  };
  return JSON.stringify(ordered(a)) === JSON.stringify(ordered(b));
}

// At start, a draft left by the last session is laid over the saved profile and the save bar
// says it is unsaved. A draft that cannot be read, or that equals what is saved, is dropped.
export function restoreStudioDraft() {
  const draft = studioProfile(store.get(DRAFT_KEY, null));
  if (!draft || sameJson(draft, state.profile)) {
    dropStudioDraft();
    return;
  }
  setProfile(draft);
  $("#setup-status").textContent = UNSAVED;
}
