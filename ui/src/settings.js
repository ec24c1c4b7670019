// Settings view: the update card and the title bar's update button, the
// connection check, problem reports (from Settings and under a chat answer),
// the mail to support and removal from the computer. The language list is
// filled by the frame.

import { refreshAccess } from "./access.js";
import { cutText, splitReplies, wellFormed } from "./chat-text.js";
import { $, el, errorText, fmt, toast, whileBusy } from "./helpers.js";
import { LINUX, MAC_MODE, NATIVE, host, listen } from "./native.js";
import * as native from "./native.js";
import { PREVIEW_LIVE, PREVIEW_VERSION } from "./preview.js";
import { signedInAccess } from "./session.js";

const SUPPORT_EMAIL = "support@tavrine.studio";
const EXCERPT_QUESTION_MAX = 2000;
const EXCERPT_ANSWER_MAX = 6000;
const UPDATE_SUB = "Checks for a new version each time it opens. An update keeps your settings and your samples as they are.";
// The program's answer when this copy was built without updates (every
// development build); nothing failed, so the page never blames the connection.
const UPDATES_NOT_SET_UP = "Updates are not set up in this copy of Tavrine Studio.";
const REPORT_THANKS = "Thanks, your report was sent. We read every one.";

let reportExcerpt = null;
let appVersion = null;
// The update card's second line once news of an update has written it: the version's answer,
// which may come after the news, then leaves it standing.
let announcedSub = false;

// ---------- Updates ----------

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

// ---------- Connection check ----------

async function checkConnection() {
  const button = $("#help-check");
  button.disabled = true;
  button.textContent = "Checking...";
  let live = PREVIEW_LIVE;
  let engine = {};
  if (NATIVE) {
    try {
      live = (await native.abletonStatus()) || { connected: false };
    } catch (e) {
      live = { connected: false };
    }
    try {
      engine = (await native.engineStatus()) || {};
    } catch (e) {
      engine = {};
    }
  }
  await refreshAccess();
  const result = $("#help-result");
  result.replaceChildren(liveRow(live), engineRow(engine), accountRow());
  result.hidden = false;
  button.disabled = false;
  button.textContent = "Check the connection";
}

function checkRow(ok, title, detail) {
  return el("div", { class: ok ? "check-row ok" : "check-row bad" },
    el("span", { class: "check-dot" }),
    el("div", { class: "check-text" }, el("b", { text: title }), detail ? el("span", { class: "check-detail", text: detail }) : null));
}

function liveRow(live) {
  if (!live || !live.connected) {
    return checkRow(false, "Ableton Live is not connected",
      "Open Live. If it is open: quit it completely (Cmd+Q on a Mac, Ctrl+Q on Windows) and open it again, then in Settings > Link, Tempo & MIDI choose Tavrine as a Control Surface, with Input and Output set to None.");
  }
  const tempo = Number(live.tempo);
  const detail = tempo ? `${fmt(Math.round(tempo))} BPM, ${fmt(Number(live.tracks) || 0)} tracks` : "";
  return checkRow(true, "Ableton Live is connected", detail);
}

function engineRow(engine) {
  const setup = engine && engine.setup;
  if (setup === "error") {
    return checkRow(false, "Tavrine could not finish setting up", engine.message == null ? "" : String(engine.message));
  }
  if (setup === "running") return checkRow(false, "Tavrine is still preparing", "A minute or two, on the first launch only.");
  return checkRow(true, "Tavrine is ready");
}

function accountRow() {
  if (signedInAccess()) return checkRow(true, "You are signed in");
  return checkRow(false, "You are signed out", "Sign in in My account.");
}

// ---------- Problem reports ----------

function openReportForm() {
  $("#report-form").hidden = false;
  $("#report-text").focus();
}

async function sendReport() {
  const message = $("#report-text").value.trim();
  if (!message) {
    toast("Say in a few words what happened.");
    return;
  }
  if (!NATIVE) {
    toast("Reports are sent from the app");
    return;
  }
  const button = $("#report-send");
  button.disabled = true;
  button.textContent = "Sending...";
  try {
    await native.reportProblem(wellFormed(message), $("#report-details").checked, null);
    $("#report-text").value = "";
    $("#report-form").hidden = true;
    toast(REPORT_THANKS);
  } catch (e) {
    toast(errorText(e), "error");
  } finally {
    button.disabled = false;
    button.textContent = "Send report";
  }
}

// The answer is the bubble just before the link's footer; the question is the
// producer's nearest message before it.
function excerptOf(footer) {
  const answer = footer && footer.previousElementSibling;
  let question = answer ? answer.previousElementSibling : null;
  while (question && !question.classList.contains("user")) question = question.previousElementSibling;
  let answerText = "";
  if (answer) {
    answerText = answer.dataset.raw != null ? splitReplies(answer.dataset.raw).text : "";
    if (!answerText) answerText = answer.textContent;
  }
  return {
    question: wellFormed(cutText(question ? question.textContent : "", EXCERPT_QUESTION_MAX)),
    answer: wellFormed(cutText(answerText, EXCERPT_ANSWER_MAX)),
  };
}

// Called by the chat view's "Report a problem" link with that link's footer.
export function openAnswerReport(footer) {
  reportExcerpt = excerptOf(footer);
  $("#answer-report-text").value = "";
  $("#answer-report-excerpt").checked = true;
  $("#answer-report-details").checked = true;
  const dialog = $("#report-dialog");
  if (!dialog.open) dialog.showModal();
  $("#answer-report-text").focus();
}

function sendAnswerReport() {
  const button = $("#answer-report-send");
  return whileBusy(button, async () => {
    const message = $("#answer-report-text").value.trim();
    if (!message) {
      toast("Say in a few words what went wrong.");
      return;
    }
    const dialog = $("#report-dialog");
    if (!NATIVE) {
      dialog.close();
      toast("Reports are sent from the app");
      return;
    }
    try {
      const excerpt = $("#answer-report-excerpt").checked ? reportExcerpt : null;
      await native.reportProblem(wellFormed(message), $("#answer-report-details").checked, excerpt);
      dialog.close();
      toast(REPORT_THANKS);
    } catch (e) {
      toast(errorText(e), "error");
    }
  });
}

// ---------- Mail to support ----------

async function supportAddress() {
  let version = PREVIEW_VERSION;
  if (NATIVE) {
    try {
      const answer = await host.version();
      version = answer == null ? "unknown" : String(answer);
    } catch (e) {
      version = "unknown";
    }
  }
  const live = $("#live-line").textContent.trim() || "unknown";
  const agent = navigator.userAgent;
  const system = agent.includes("Mac") ? "macOS" : agent.includes("Windows") ? "Windows" : "other";
  const body = `\n\n\n---\nTavrine Studio ${version}\nAbleton Live: ${live}\nSystem: ${system}`;
  return `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent("Tavrine Studio: help")}&body=${encodeURIComponent(body)}`;
}

async function mailSupport() {
  const address = await supportAddress();
  if (!NATIVE) {
    location.href = address;
    return;
  }
  try {
    await native.openExternal(address);
  } catch (e) {
    toast("Write to " + SUPPORT_EMAIL);
  }
}

// ---------- Removal from the computer ----------

function openRemoval() {
  // Names what this build starts once its files are gone.
  $("#remove-next").textContent = LINUX
    ? "Once the app has closed, its own folder is removed too, with any folder it made that is left empty."
    : MAC_MODE
      ? "The app then shows itself in the Finder: drag it to the Trash to finish."
      : "Windows' uninstaller then opens to remove the app itself.";
  const dialog = $("#remove-dialog");
  if (!dialog.open) dialog.showModal();
  dialog.focus();
}

function removeFromComputer() {
  return whileBusy($("#remove-go"), async () => {
    const dialog = $("#remove-dialog");
    if (!NATIVE) {
      dialog.close();
      toast("Removal runs inside the app");
      return;
    }
    try {
      // On success the program ends, and the page with it.
      await native.removeFromComputer();
    } catch (e) {
      toast(errorText(e), "error");
    }
  });
}

// The update card, the help card, the answer report and the removal: their buttons.
export function mountSettings() {
  $("#update-check").addEventListener("click", checkForUpdates);
  $("#update-install").addEventListener("click", () => $("#update-banner").click());
  $("#update-banner").addEventListener("click", installUpdate);
  $("#help-check").addEventListener("click", checkConnection);
  $("#report-open").addEventListener("click", openReportForm);
  $("#report-cancel").addEventListener("click", () => { $("#report-form").hidden = true; });
  $("#report-send").addEventListener("click", sendReport);
  $("#answer-report-cancel").addEventListener("click", () => $("#report-dialog").close());
  $("#answer-report-send").addEventListener("click", sendAnswerReport);
  $("#support-mail").addEventListener("click", mailSupport);
  $("#remove-start").addEventListener("click", openRemoval);
  $("#remove-cancel").addEventListener("click", () => $("#remove-dialog").close());
  $("#remove-go").addEventListener("click", removeFromComputer);
}
