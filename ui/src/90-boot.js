// The boot: runs once, after every other file has set up its listeners.

const SNAPSHOT_REDRAW_MS = 8000;

async function bootNative() {
  let studio = {};
  try {
    studio = (await invoke("load_studio", {})) || {};
  } catch (e) {
    // Never expected (it always answers); the defaults stand in so the page still works.
  }
  state.profile = studioProfile(studio.profile) || (await fetchJson("data/profile.json"));
  state.devices = Array.isArray(studio.devices) ? studio.devices : await fetchJson("data/devices.json");
  state.catalogue = Array.isArray(studio.catalogue) ? studio.catalogue : [];
  // The switch is off only when stored off: a studio that could not be read leaves it on.
  paintMenuState(studio.enhance !== false);
  $("#preview-banner").hidden = true;

  listen("assistant", (event) => onAssistant(event));
  listen("engine-status", (status) => showEngineStatus(status));
  invoke("engine_status", {}).then(showEngineStatus, () => {});
  listen("deep-link", (url) => handleDeepLink(url));
  if (WINDOWS) {
    // A link clicked while the program was closed arrives before anything listens.
    host.startUrls().then((urls) => {
      if (Array.isArray(urls)) for (const url of urls) handleDeepLink(url);
    }, () => {});
  }
  listen("update-available", (version) => {
    const banner = $("#update-banner");
    banner.hidden = false;
    banner.title = `Version ${version} is ready. Click to restart and install.`;
  });

  try {
    chat.hasAccount = !!(await invoke("has_account", {}));
  } catch (e) {
    chat.hasAccount = false;
  }
  refreshAccountButton();
  try {
    await loadHistory();
  } catch (e) {
    // A thread that cannot be read leaves the chat empty.
  }
}

async function boot() {
  const dictionaries = loadOtherDictionaries();
  if (NATIVE) {
    await bootNative();
  } else {
    await previewLoadStudio();
    refreshAccountButton();
  }

  state.catalogue = studioCatalogue(state.catalogue);
  renderStudio();
  renderTree();
  renderCatalogue();
  state.loaded = true;
  if (NATIVE) indexSamples();

  await refreshAccess();

  const welcome = NATIVE ? neverWelcomed() : state.firstRun;
  if (welcome) {
    show("welcome");
    welcomeGo(1);
  } else {
    show("assistant");
  }

  setPin(store.get("pin", false) === true, false);
  fitComposer();

  pollAbleton();
  setInterval(pollAbleton, LIVE_POLL_MS);

  refreshSnapshots();
  setInterval(() => {
    if (currentView() === "snapshots" && snapshotsIdle()) refreshSnapshots();
  }, SNAPSHOT_REDRAW_MS);
  // Booted means every language can be chosen and shown at once.
  await dictionaries;
  document.documentElement.dataset.booted = "true";
}

startUpdateCard();
boot().catch((e) => console.error("boot stopped:", e));
