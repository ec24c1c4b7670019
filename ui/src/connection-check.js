// Settings' connection check: one line each for Live, the engine and the account.

import { refreshAccess } from "./access.js";
import { $, el, fmt } from "./helpers.js";
import { MAC_MODE, NATIVE } from "./native.js";
import * as native from "./native.js";
import { PREVIEW_LIVE } from "./preview.js";
import { signedInAccess } from "./session.js";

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
    return checkRow(false, "Ableton Live is not connected", MAC_MODE
      ? "Open Live. If it is open: quit it completely (Cmd+Q on a Mac, Ctrl+Q on Windows) and open it again, then in Settings > Link, Tempo & MIDI choose Tavrine as a Control Surface, with Input and Output set to None."
      : "Open Live. If it is open: quit it completely (Ctrl+Q) and open it again, then in Settings > Link, Tempo & MIDI choose Tavrine as a Control Surface, with Input and Output set to None.");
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

export function mountConnectionCheck() {
  $("#help-check").addEventListener("click", checkConnection);
}
