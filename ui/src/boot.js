// The boot: the root of the page's script (app.js; the head's script has a root of its own,
// head.js). It wires the page's parts in one list (each view's mount binds its own listeners and
// takes the steps it needs of the parts built on it); then it runs once, taking the studio and
// the account the head asked for and opening the first view.

import { refreshAccess } from "./access.js";
import { mountAccount, refreshAccountButton, resetCardOpen } from "./account.js";
import { chatRecordFlush, loadHistory, mountChatMemory, remember } from "./chat-memory.js";
import { mountChat, onAssistant } from "./chat.js";
import { awaitStoppedTurn, clearQueue, fitComposer, mountComposer, sendQueued, setComposerPlaceholder, showReplies, stopAcknowledged, stoppedTurnEnded } from "./composer.js";
import { earlyRead } from "./early-reads.js";
import { showEngineStatus } from "./engine.js";
import { $, store } from "./helpers.js";
import { mountDeleteAccount } from "./delete-account.js";
import { mountHistory } from "./history.js";
import { mountLanguage } from "./language.js";
import { LIVE_POLL_MS, mountLiveSteps, pollAbleton } from "./live.js";
import { mountMenu, paintMenuState, renderCatalogue, renderTree } from "./menu.js";
import { MAC_MODE, NATIVE, host, listen } from "./native.js";
import * as native from "./native.js";
import { currentView, mountNav, show } from "./nav.js";
import { PREVIEW } from "./preview.js";
import { openAnswerReport } from "./problem-reports.js";
import { setHasAccount } from "./session.js";
import { mountSettings } from "./settings.js";
import { handleDeepLink, mountSignIn } from "./sign-in.js";
import { readySnapshotsView } from "./snapshot-warmup.js";
import { mountSnapshots, refreshSnapshots, snapshotsIdle } from "./snapshots.js";
import { fetchJson, markLoaded, setCatalogue, setDevices, setFirstRun, setProfile, state } from "./state.js";
import { restoreStudioDraft, studioCatalogue, studioProfile } from "./studio-profile.js";
import { indexSamples, mountStudio, renderStudio } from "./studio.js";
import { startUpdateCard } from "./update-card.js";
import { mountUsage } from "./usage.js";
import { mountWelcome, neverWelcomed, welcomeGo } from "./welcome.js";
import { mountWindowPin, setPin } from "./window-pin.js";

const SNAPSHOT_REDRAW_MS = 8000;

// Boot steps 1 to 9 in the preview: the example studio from the data files,
// with the edits kept in this browser.
async function previewLoadStudio() {
  setFirstRun(PREVIEW.firstRun);
  const [profile, devices, catalogue] = await Promise.all([
    fetchJson(state.firstRun ? "data/profile.json" : "data/demo-profile.json"),
    fetchJson("data/devices.json"),
    fetchJson("data/plugins.json"),
  ]);
  setProfile(studioProfile(state.firstRun ? profile : store.get("profile", null)) || profile);
  const storedDevices = store.get("devices", null);
  setDevices(Array.isArray(storedDevices) ? storedDevices : devices);
  setCatalogue(Array.isArray(catalogue) ? catalogue : []);
  paintMenuState(store.get("enhance", true) !== false);
  setHasAccount(!PREVIEW.signedOut);
}

async function bootNative() {
  // The boot's reads do not depend on one another: the page's head asked for them all at once,
  // in this order, and each answer is awaited where it is used. The page's default studio files
  // are read alongside, for a data folder that holds none of its own. load_studio always
  // answers; were it to fail, the defaults stand in so the page still works.
  const studioRead = earlyRead("studio").then((studio) => studio || {}, () => ({}));
  const accountRead = earlyRead("account").then((has) => !!has, () => false);
  const threadRead = earlyRead("thread");
  const defaultProfile = earlyRead("profile");
  const defaultDevices = earlyRead("devices");
  // A read that is not needed is never awaited; its failure is nobody's error.
  for (const read of [threadRead, defaultProfile, defaultDevices]) read.catch(() => {});

  const studio = await studioRead;
  setProfile(studioProfile(studio.profile) || (await defaultProfile));
  setDevices(Array.isArray(studio.devices) ? studio.devices : await defaultDevices);
  setCatalogue(Array.isArray(studio.catalogue) ? studio.catalogue : [], studio.catalogueFrom);
  // The switch is off only when stored off: a studio that could not be read leaves it on.
  paintMenuState(studio.enhance !== false);
  $("#preview-banner").hidden = true;

  listen("assistant", (event) => onAssistant(event));
  // The status read now may be older than an event that comes before its answer: once an event
  // came, it is the newer.
  let engineHeard = false;
  listen("engine-status", (status) => {
    engineHeard = true;
    showEngineStatus(status);
  });
  native.engineStatus().then((status) => engineHeard || showEngineStatus(status), () => {});
  listen("deep-link", (url) => handleDeepLink(url));
  if (!MAC_MODE) {
    // A link clicked while the program was closed arrives before anything listens.
    host.startUrls().then((urls) => {
      if (Array.isArray(urls)) for (const url of urls) handleDeepLink(url);
    }, () => {});
  }

  setHasAccount(await accountRead);
  refreshAccountButton();
  try {
    await loadHistory(threadRead);
  } catch (e) {
    // A thread that cannot be read leaves the chat empty.
  }
}

async function boot() {
  if (!MAC_MODE) document.documentElement.classList.add("windows");
  if (NATIVE) {
    await bootNative();
  } else {
    await previewLoadStudio();
    refreshAccountButton();
  }

  setCatalogue(studioCatalogue(state.catalogue));
  const savedProfile = state.profile;
  if (NATIVE) restoreStudioDraft();
  renderStudio();
  renderTree();
  renderCatalogue();
  markLoaded();
  if (NATIVE) indexSamples(false, savedProfile);

  await refreshAccess();

  const welcome = NATIVE ? neverWelcomed() : state.firstRun;
  if (resetCardOpen()) {
    // A password link that started the program opened My account at its card: the landing keeps
    // it there, and draws the view again now that the account is known.
    show("account");
  } else if (welcome) {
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
  readySnapshotsView();
}

// The page's parts, wired once before anything runs, the lowest first: each binds its own
// listeners and takes the steps it needs of the parts built on it, so no module reaches upward.
mountNav();
mountUsage();
mountChat({ remember, chatRecordFlush, stoppedTurnEnded, stopAcknowledged, sendQueued, showReplies, openAnswerReport });
mountChatMemory({ clearQueue, awaitStoppedTurn, setComposerPlaceholder });
mountComposer();
mountAccount();
mountMenu();
mountLiveSteps();
mountStudio();
mountSettings();
mountWelcome();
mountSignIn();
mountSnapshots();
mountWindowPin();
mountDeleteAccount();
mountHistory();
mountLanguage();

startUpdateCard();
boot().catch((e) => console.error("boot stopped:", e));
