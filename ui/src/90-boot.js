// The boot: runs once, after every other file has set up its listeners.

const SNAPSHOT_REDRAW_MS = 8000;

// A read the page's head asked for while the page loaded, else asked now.
function bootRead(name, ask) {
  const early = window.EARLY_READS && window.EARLY_READS[name];
  if (!early) return ask();
  return early.then((record) => ("error" in record ? Promise.reject(record.error) : record.value));
}

async function bootNative() {
  // The boot's reads do not depend on one another: the page's head asked for them all at once,
  // in this order, and each answer is awaited where it is used. The page's default studio files
  // are read alongside, for a data folder that holds none of its own. load_studio always
  // answers; were it to fail, the defaults stand in so the page still works.
  const studioRead = bootRead("studio", () => invoke("load_studio", {})).then((studio) => studio || {}, () => ({}));
  const accountRead = bootRead("account", () => invoke("has_account", {})).then((has) => !!has, () => false);
  const threadRead = bootRead("thread", () => invoke("chat_history", {}));
  const defaultProfile = bootRead("profile", () => fetchJson("data/profile.json"));
  const defaultDevices = bootRead("devices", () => fetchJson("data/devices.json"));
  // A read that is not needed is never awaited; its failure is nobody's error.
  for (const read of [threadRead, defaultProfile, defaultDevices]) read.catch(() => {});

  const studio = await studioRead;
  state.profile = studioProfile(studio.profile) || (await defaultProfile);
  state.devices = Array.isArray(studio.devices) ? studio.devices : await defaultDevices;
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

  chat.hasAccount = await accountRead;
  refreshAccountButton();
  try {
    await loadHistory(threadRead);
  } catch (e) {
    // A thread that cannot be read leaves the chat empty.
  }
}

async function boot() {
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
  document.documentElement.dataset.booted = "true";
}

startUpdateCard();
boot().catch((e) => console.error("boot stopped:", e));
