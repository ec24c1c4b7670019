// My studio: the sample banks, the plugin for each job (studio-roles.js),
// the sample index and the plugin catalogue read from Live. The Live card is
// painted by the Live status poll.

import { $, el, errorText, fmt, store, toast, verbatim, whileBusy } from "./helpers.js";
import { renderCatalogue, renderTree } from "./menu.js";
import { NATIVE, host } from "./native.js";
import * as native from "./native.js";
import { catalogueReadFromLive, selectCatalogueEntry, setCatalogue, state } from "./state.js";
import { bankFiles, dropStudioDraft, enabledBanks, persistProfile, plainText, renderSummary, studioCatalogue } from "./studio-profile.js";
import { renderRoles } from "./studio-roles.js";

export const plugScan = { tried: false, running: false };
const sampleIdx = { running: false, info: null };

const SAMPLE_FOLDER_TITLE = "Choose a sample folder";
const PREVIEW_SAMPLE_FOLDER = "/Users/producer/Music/Samples";

// ---------- Sample banks ----------

// One bank row, shared with the welcome guide: switch, label over path, count. The switch is
// named by its bank: a list of switches all named alike cannot be told apart by ear.
export function bankRow(bank, onFlip) {
  const toggle = el("input", { type: "checkbox", "aria-label": `Use the sample folder “${plainText(bank.label)}”` });
  toggle.checked = !!bank.enabled;
  toggle.addEventListener("change", () => onFlip(toggle.checked));
  return el("div", { class: bank.enabled ? "bank-row" : "bank-row off" },
    el("label", { class: "switch" }, toggle, el("span", { class: "track" })),
    el("div", { class: "bank-text" },
      verbatim("div", { class: "bank-name" }, plainText(bank.label)),
      verbatim("div", { class: "bank-path", title: plainText(bank.path) }, plainText(bank.path))),
    el("div", { class: "bank-files", text: `${fmt(bankFiles(bank))} files` }));
}

export function renderBanks() {
  $("#bank-list").replaceChildren(...state.profile.sample_banks
    .filter((bank) => bank && typeof bank === "object")
    .map((bank) => bankRow(bank, (on) => {
      bank.enabled = on;
      persistProfile();
      renderBanks();
      renderSummary();
    })));
  paintSampleIndex();
}

function folderLabel(path) {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.length ? parts[parts.length - 1] : path;
}

async function countAudio(path) {
  if (!NATIVE) return 0;
  try {
    return Number(await native.countAudio(path)) || 0;
  } catch (e) {
    return 0; // the host answers 0 for a folder it cannot read
  }
}

// Asks for a folder (the host's dialog, or a prompt in the preview) and counts
// it; nothing when the producer cancels.
async function chooseSampleBank(previewDefault) {
  let path;
  if (NATIVE) {
    path = await host.openFolder({ directory: true, title: SAMPLE_FOLDER_TITLE });
  } else {
    path = window.prompt("Folder path:", previewDefault);
    path = typeof path === "string" ? path.trim() : null;
  }
  if (typeof path !== "string" || path === "") return null;
  return { path, label: folderLabel(path), files: await countAudio(path), enabled: true };
}

// Appends a chosen folder to the profile, without looking for the same path,
// and hands it to the view that asked.
export async function addSampleBank(button, previewDefault, added) {
  await whileBusy(button, async () => {
    let bank;
    try {
      bank = await chooseSampleBank(previewDefault);
    } catch (e) {
      toast(errorText(e), "error");
      return;
    }
    if (!bank) return;
    state.profile.sample_banks.push(bank);
    added(bank);
  });
}

function addFolder(button) {
  return addSampleBank(button, PREVIEW_SAMPLE_FOLDER, (bank) => {
    persistProfile();
    renderBanks();
    renderSummary();
    toast(`Added ${fmt(bank.files)} audio files`);
  });
}

async function rescanBanks(button) {
  if (!NATIVE) {
    toast("Re-scan runs in the app");
    return;
  }
  await whileBusy(button, async () => {
    toast("Scanning…");
    for (const bank of state.profile.sample_banks) {
      if (bank && typeof bank === "object") bank.files = await countAudio(bank.path);
    }
    persistProfile();
    renderBanks();
    renderSummary();
    try {
      await native.saveProfile(state.profile);
      dropStudioDraft();
      $("#setup-status").textContent = "Saved";
    } catch (e) {
      // The status keeps asking for a save; the index below uses the last saved profile.
    }
    indexSamples(true);
  });
}

async function saveSetup(button) {
  if (!NATIVE) {
    store.set("profile", state.profile);
    $("#setup-status").textContent = "Saved to this browser";
    toast("Setup saved");
    return;
  }
  await whileBusy(button, async () => {
    let path;
    try {
      path = await native.saveProfile(state.profile);
    } catch (e) {
      toast("Could not save: " + errorText(e), "error");
      return;
    }
    dropStudioDraft();
    $("#setup-status").textContent = `Saved to ${plainText(path)}`;
    toast("Setup saved");
    indexSamples();
  });
}

// ---------- Sample index ----------

function indexCovers(info, wanted) {
  const covered = info && Array.isArray(info.banks) ? info.banks : [];
  return !!info && wanted.every((path) => covered.includes(path));
}

// The host builds the index from the saved profile, so every caller saves first; the boot,
// which may show an unsaved draft, hands in the saved profile.
export async function indexSamples(force, profile = state.profile) {
  if (!NATIVE || sampleIdx.running) return;
  const wanted = enabledBanks(profile).map((bank) => bank.path);
  if (wanted.length === 0) {
    paintSampleIndex();
    return;
  }
  if (!force) {
    try {
      sampleIdx.info = await native.sampleIndexInfo();
    } catch (e) {
      sampleIdx.info = null;
    }
    // Another caller may have started a build while the info was on its way.
    if (sampleIdx.running || indexCovers(sampleIdx.info, wanted)) {
      paintSampleIndex();
      return;
    }
  }
  sampleIdx.running = true;
  paintSampleIndex();
  try {
    sampleIdx.info = await native.indexSamples();
    toast(`${fmt(Number(sampleIdx.info && sampleIdx.info.file_count) || 0)} samples indexed`);
  } catch (e) {
    toast(errorText(e), "error");
  } finally {
    sampleIdx.running = false;
    paintSampleIndex();
  }
}

function paintSampleIndex() {
  const line = $("#sample-index-status");
  const count = Number(sampleIdx.info && sampleIdx.info.file_count) || 0;
  let text = "";
  if (NATIVE) {
    if (sampleIdx.running) text = "Indexing your samples...";
    else if (count) text = `${fmt(count)} samples indexed, ready for Tavrine to search.`;
    else if (enabledBanks().length) text = "Your samples are not indexed yet.";
  }
  line.textContent = text;
  line.hidden = text === "";
  line.classList.toggle("loading-line", sampleIdx.running);
}

// ---------- Plugin catalogue ----------

export async function scanPlugins(auto) {
  if (!NATIVE) {
    toast("Runs inside the app");
    return;
  }
  if (plugScan.running) return;
  plugScan.running = true;
  plugScan.tried = true;
  paintPluginStatus();
  toast(auto
    ? "Reading your plugins from Live. It takes a few minutes; you can keep working."
    : "Reading your plugins from Live. It takes a few minutes.");
  try {
    replaceCatalogue(await native.scanPlugins());
    toast(`Found ${fmt(state.catalogue.length)} plugins and devices in Live`);
  } catch (e) {
    toast(errorText(e), "error");
  } finally {
    plugScan.running = false;
    paintPluginStatus();
  }
}

function replaceCatalogue(list) {
  setCatalogue(studioCatalogue(list), "live");
  // A row number of the old catalogue would now name another plugin, or none.
  selectCatalogueEntry(null);
  renderSummary();
  renderRoles();
  renderTree();
  renderCatalogue();
}

function paintPluginStatus() {
  const line = $("#plugin-status");
  const count = state.catalogue.length;
  if (plugScan.running) line.textContent = "Reading your plugins from Live...";
  else if (count && catalogueReadFromLive()) line.textContent = `${fmt(count)} plugins and devices found in Live`;
  else line.textContent = "Your plugins have not been read from Live yet.";
  line.classList.toggle("loading-line", plugScan.running);
  $("#rescan-plugins").disabled = plugScan.running;
}

// Drawn once by the boot, after the studio is loaded.
export function renderStudio() {
  renderSummary();
  renderBanks();
  renderRoles();
  paintPluginStatus();
}

// My studio: the sample banks' and plugins' buttons and the save.
export function mountStudio() {
  $("#add-bank").addEventListener("click", (event) => addFolder(event.currentTarget));
  $("#rescan-banks").addEventListener("click", (event) => rescanBanks(event.currentTarget));
  $("#save-setup").addEventListener("click", (event) => saveSetup(event.currentTarget));
  $("#rescan-plugins").addEventListener("click", () => scanPlugins(false));
}
