// The Live status, polled every 3 seconds; each answer repaints as it arrives.

import { $, $$, fmt } from "./helpers.js";
import { MAC_MODE, NATIVE } from "./native.js";
import * as native from "./native.js";
import { PREVIEW_LIVE } from "./preview.js";
import { catalogueReadFromLive, state } from "./state.js";
import { plugScan, scanPlugins } from "./studio.js";

export const LIVE_POLL_MS = 3000;

// The steps for reaching Live name the Mac's quit key and Windows' as the page is written; off
// the Mac they name the one of the system the page runs on.
export function mountLiveSteps() {
  if (MAC_MODE) return;
  for (const step of $$(".conn-steps .quit-live")) {
    step.textContent = "Quit Ableton Live completely (Ctrl+Q, not just closing the window), then open it again.";
  }
}

export async function pollAbleton() {
  let status = { connected: false, tempo: null, tracks: null };
  if (NATIVE) {
    try {
      status = (await native.abletonStatus()) || status;
    } catch (e) {
      // A failed poll counts as not connected.
    }
  } else {
    status = PREVIEW_LIVE;
  }
  paintLive(status);
  // A catalogue that Live never listed (none, or the engine's shipped one) is read once Live answers.
  const unread = state.catalogue.length === 0 || !catalogueReadFromLive();
  if (status.connected && NATIVE && state.loaded && unread && !plugScan.tried) {
    scanPlugins(true);
  }
}

export function paintLive(status) {
  const connected = !!(status && status.connected);
  const indicator = $("#live-ind");
  if (indicator) indicator.classList.toggle("on", connected);
  const line = $("#live-line");
  if (line) line.textContent = connected ? "Connected" : "Not connected";

  const tempo = status && status.tempo;
  const tracks = status && status.tracks;
  let detail;
  if (!connected) {
    detail = "Tavrine cannot reach Live. Live only reads its list of control surfaces when it starts, so:";
  } else if (isFiniteNumber(tempo) && tempo !== 0 && isFiniteNumber(tracks)) {
    detail = `Tavrine is talking to your set: ${fmt(Math.round(tempo))} BPM, ${fmt(tracks)} tracks.`;
  } else {
    // A tempo without a track count says nothing about the set's tracks,
    // so the line claims none rather than "0 tracks".
    detail = "Tavrine is talking to your set.";
  }
  paintConnection("conn", connected, detail);
  paintConnection("welcome-conn", connected, connected
    ? "Tavrine can see your set. You're ready."
    : "Tavrine cannot see Live yet. Live only reads its control surfaces when it starts, so:");
}

function isFiniteNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

function paintConnection(prefix, connected, detail) {
  const stateEl = $(`#${prefix}-state`);
  if (stateEl) {
    stateEl.textContent = connected ? "Connected" : "Not connected";
    stateEl.classList.toggle("on", connected);
  }
  const detailEl = $(`#${prefix}-detail`);
  if (detailEl) detailEl.textContent = detail;
  const steps = $(`#${prefix}-steps`);
  if (steps) steps.hidden = connected;
}
