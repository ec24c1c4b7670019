// Settings' update card and the title bar's update button: the version on the card, the update
// loop's news, a check asked by hand and the install.

import { $, errorText, toast } from "./helpers.js";
import { NATIVE, host, listen } from "./native.js";
import * as native from "./native.js";

const UPDATE_SUB = "Checks for a new version each time it opens. An update keeps your settings and your samples as they are.";
// The program's answer when this copy was built without updates (every
// development build); nothing failed, so the page never blames the connection.
const UPDATES_NOT_SET_UP = "Updates are not set up in this copy of Tavrine Studio.";

let appVersion = null;
// The update card's second line once news of an update has written it: the version's answer,
// which may come after the news, then leaves it standing.
let announcedSub = false;

function updateStatus(kind, text) {
  const line = $("#update-status");
  line.classList.remove("ok", "ready", "err");
  if (kind) line.classList.add(kind);
  $("#update-status-text").textContent = text;
}

function settingsItem() {
  return $('.foot-item[data-view="settings"]');
}

// Update news only moves forward: once announced, the button and the dot stay.
function markUpdate(version) {
  $("#update-install").hidden = false;
  settingsItem().classList.add("has-update");
  updateStatus("ready", `Version ${version} is ready to install`);
}

// What each of the update loop's events shows. An update shows the title bar's button too,
// from any view.
const UPDATE_NEWS = {
  "update-available": (version) => {
    $("#update-sub").textContent = `Version ${version} is ready.`;
    announcedSub = true;
    markUpdate(version);
    const banner = $("#update-banner");
    banner.hidden = false;
    banner.title = `Version ${version} is ready. Click to restart and install.`;
  },
  "update-none": () => updateStatus("ok", "You're up to date"),
  "update-error": () => updateStatus("err", "Could not check for updates"),
  "update-off": () => updateStatus(null, "Updates are off in this copy"),
};

export function startUpdateCard() {
  if (!NATIVE) {
    $("#update-title").textContent = "Tavrine Studio (browser preview)";
    updateStatus("ok", "You're up to date");
    return;
  }
  host.version().then((version) => {
    if (version == null) return;
    appVersion = String(version);
    $("#update-title").textContent = "Tavrine Studio " + appVersion;
    if (!announcedSub) $("#update-sub").textContent = UPDATE_SUB;
  }, () => {});
  let heard = false;
  for (const [name, show] of Object.entries(UPDATE_NEWS)) {
    listen(name, (payload) => {
      heard = true;
      show(payload);
    });
  }
  // The loop's first news is told at start, most often before these listeners stand, and the
  // next only six hours later: asked for now, it is shown unless fresher news came meanwhile.
  native.updateState().then((news) => {
    if (heard || !news || !Object.hasOwn(UPDATE_NEWS, news.event)) return;
    UPDATE_NEWS[news.event](news.payload);
  }, () => {});
}

async function checkForUpdates() {
  if (!NATIVE) {
    toast("Updates are checked inside the app");
    return;
  }
  const button = $("#update-check");
  button.disabled = true;
  button.textContent = "Checking…";
  try {
    const version = await native.checkUpdate();
    if (version == null) {
      updateStatus("ok", "You're up to date");
      toast("You have the latest version");
    } else {
      markUpdate(version);
      $("#update-banner").hidden = false;
      toast(`Version ${version} is ready to install`);
    }
  } catch (e) {
    if (errorText(e) === UPDATES_NOT_SET_UP) {
      updateStatus(null, "Updates are off in this copy");
      toast(UPDATES_NOT_SET_UP);
    } else {
      updateStatus("err", "Could not check for updates");
      toast("Could not check for updates. Check your connection.", "error");
    }
  } finally {
    button.disabled = false;
    button.textContent = "Check for updates";
  }
}

// On success the installer ends the program, and the page with it.
async function installUpdate() {
  const banner = $("#update-banner");
  banner.textContent = "Installing…";
  banner.disabled = true;
  try {
    await native.installUpdate();
  } catch (e) {
    banner.textContent = "Update failed. Try again.";
    banner.disabled = false;
    toast(errorText(e));
  }
}

// The card's buttons and the title bar's.
export function mountUpdateCard() {
  $("#update-check").addEventListener("click", checkForUpdates);
  $("#update-install").addEventListener("click", () => $("#update-banner").click());
  $("#update-banner").addEventListener("click", installUpdate);
}
