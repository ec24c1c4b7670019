// My studio: the sample banks, the plugin for each job (54-studio-roles.js),
// the sample index and the plugin catalogue read from Live. The Live card is
// painted by the Live status poll.

const plugScan = { tried: false, running: false };
const sampleIdx = { running: false, info: null };

const SAMPLE_FOLDER_TITLE = "Choose a sample folder";
const PREVIEW_SAMPLE_FOLDER = "/Users/producer/Music/Samples";

// Names and paths from outside; a missing one shows as nothing rather than "undefined".
function plainText(value) {
  return value === null || value === undefined ? "" : String(value);
}

// A profile written outside the page may lack its two lists; every view relies
// on both, so they become empty lists and every other key is kept as it was.
// Anything that is not an object counts as no profile at all.
function studioProfile(value) {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const profile = Object.assign({}, value);
  if (!Array.isArray(profile.sample_banks)) profile.sample_banks = [];
  if (!Array.isArray(profile.plugins)) profile.plugins = [];
  return profile;
}

// The catalogue as the page holds it: only entries it can draw, sorted by name.
function studioCatalogue(value) {
  const list = Array.isArray(value) ? value.filter((entry) => entry && typeof entry === "object") : [];
  return list.sort((a, b) => plainText(a.name).localeCompare(plainText(b.name)));
}

function enabledBanks() {
  return state.profile.sample_banks.filter((bank) => bank && bank.enabled);
}

function bankFiles(bank) {
  return Number(bank && bank.files) || 0;
}

function isChosen(role) {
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

function summaryText(profile) {
  const banks = profile.sample_banks.filter((bank) => bank && bank.enabled);
  const files = banks.reduce((sum, bank) => sum + bankFiles(bank), 0);
  const chosen = profile.plugins.filter(isChosen).length;
  const jobs = jobsSentence(chosen, profile.plugins.length - chosen);
  if (banks.length === 0) return "No sample bank is switched on yet. " + jobs;
  const noun = banks.length === 1 ? "bank" : "banks";
  return `Tavrine draws from ${fmt(files)} files in ${fmt(banks.length)} ${noun}. ` + jobs;
}

function renderSummary() {
  $("#setup-summary").textContent = summaryText(state.profile);
}

// ---------- Sample banks ----------

// One bank row, shared with the welcome guide: switch, label over path, count.
function bankRow(bank, onFlip) {
  const toggle = el("input", { type: "checkbox", "aria-label": "Use this folder" });
  toggle.checked = !!bank.enabled;
  toggle.addEventListener("change", () => onFlip(toggle.checked));
  return el("div", { class: bank.enabled ? "bank-row" : "bank-row off" },
    el("label", { class: "switch" }, toggle, el("span", { class: "track" })),
    el("div", { class: "bank-text" },
      el("div", { class: "bank-name", text: plainText(bank.label) }),
      el("div", { class: "bank-path", text: plainText(bank.path), title: plainText(bank.path) })),
    el("div", { class: "bank-files", text: `${fmt(bankFiles(bank))} files` }));
}

function renderBanks() {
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

function persistProfile() {
  $("#setup-status").textContent = "Unsaved changes. Press Save setup.";
  if (!NATIVE) store.set("profile", state.profile);
}

function folderLabel(path) {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.length ? parts[parts.length - 1] : path;
}

async function countAudio(path) {
  if (!NATIVE) return 0;
  try {
    return Number(await invoke("count_audio", { path })) || 0;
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
async function addSampleBank(button, previewDefault, added) {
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
      await invoke("save_profile", { profile: state.profile });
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
      path = await invoke("save_profile", { profile: state.profile });
    } catch (e) {
      toast("Could not save: " + errorText(e), "error");
      return;
    }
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

// The host builds the index from the saved profile, so every caller saves first.
async function indexSamples(force) {
  if (!NATIVE || sampleIdx.running) return;
  const wanted = enabledBanks().map((bank) => bank.path);
  if (wanted.length === 0) {
    paintSampleIndex();
    return;
  }
  if (!force) {
    try {
      sampleIdx.info = await invoke("sample_index_info", {});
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
    sampleIdx.info = await invoke("index_samples", {});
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

async function scanPlugins(auto) {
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
    replaceCatalogue(await invoke("scan_plugins", {}));
    toast(`Found ${fmt(state.catalogue.length)} plugins and devices in Live`);
  } catch (e) {
    toast(errorText(e), "error");
  } finally {
    plugScan.running = false;
    paintPluginStatus();
  }
}

function replaceCatalogue(list) {
  state.catalogue = studioCatalogue(list);
  // A row number of the old catalogue would now name another plugin, or none.
  state.catSel = null;
  renderSummary();
  renderRoles();
  renderTree();
  renderCatalogue();
}

function paintPluginStatus() {
  const line = $("#plugin-status");
  const count = state.catalogue.length;
  if (plugScan.running) line.textContent = "Reading your plugins from Live...";
  else if (count) line.textContent = `${fmt(count)} plugins and devices found in Live`;
  else line.textContent = "Your plugins have not been read from Live yet.";
  line.classList.toggle("loading-line", plugScan.running);
  $("#rescan-plugins").disabled = plugScan.running;
}

// Drawn once by the boot, after the studio is loaded.
function renderStudio() {
  renderSummary();
  renderBanks();
  renderRoles();
  paintPluginStatus();
}

$("#add-bank").addEventListener("click", (event) => addFolder(event.currentTarget));
$("#rescan-banks").addEventListener("click", (event) => rescanBanks(event.currentTarget));
$("#save-setup").addEventListener("click", (event) => saveSetup(event.currentTarget));
$("#rescan-plugins").addEventListener("click", () => scanPlugins(false));
