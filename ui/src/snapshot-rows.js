// The Snapshots list's drawing: the head over the list, the safety toggle and its drawer, and a
// row per copy. A row that would look the same is left as it is, so the periodic redraw of an
// unchanged view touches nothing.

import { $, el, fmt, verbatim } from "./helpers.js";
import { MAC_MODE } from "./native.js";
import { drawRows } from "./row-list.js";
import { ago, clock, context, isNote, isSafetyCopy, label, snapCount, weight } from "./snapshot-labels.js";
import { SNAP_DRAWER_RELEASE_MS, openQuestion } from "./snapshot-questions.js";
import { snapState, toggleShowSafety } from "./snapshot-record.js";

const SNAP_BIN_ICON = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M6 1.5h4l.5 1H14V4H2V2.5h3.5zM3.2 5h9.6l-.7 9.5H3.9zM6 7v6h1.2V7zm2.8 0v6H10V7z"/></svg>';

export function paintSnapshots() {
  const data = snapState.data;
  if (!data) return;
  const newestFirst = (Array.isArray(data.snapshots) ? data.snapshots : []).slice().reverse();
  const safety = newestFirst.filter(isSafetyCopy);
  const regular = newestFirst.filter((entry) => !isSafetyCopy(entry));

  setText($("#snap-state"), regular.length ? fmt(regular.length) : "");
  replaceIfChanged($("#snap-info"), [...snapHeader(data, regular), snapNoteLine()]);
  $("#snap-now").disabled = !data.connected || !!data.unsaved;

  const items = regular.map((entry) => ({ kind: "snap", entry }));
  if (safety.length) items.unshift({ kind: "toggle" }, { kind: "drawer", entries: safety });
  drawRows($("#snap-list"), items, SNAP_ROWS);
}

// The list's rows: the safety toggle and its drawer (when there are safety copies), then one row
// per copy. A look holds everything its row shows. A row with its question open or on its way out
// stays drawn when scrolled away.
const SNAP_ROWS = {
  key: (item) => (item.kind === "snap" ? "snap:" + String(item.entry.file) : item.kind),
  look: (item) => {
    if (item.kind === "snap") return snapLook(item.entry);
    if (item.kind === "drawer") return item.entries.map(snapLook).join("\n");
    return "";
  },
  build: (item) => {
    if (item.kind === "snap") return snapRow(item.entry, false);
    if (item.kind === "drawer") {
      const drawer = el("div", { class: "safety-wrap" }, ...item.entries.map((entry) => snapRow(entry, true)));
      if (snapState.showSafety) drawer.style.maxHeight = "none";
      return drawer;
    }
    const toggle = el("button", { type: "button", class: "safety-toggle" });
    paintSafetyToggle(toggle);
    toggle.addEventListener("click", () => {
      const drawer = toggle.parentElement.nextElementSibling;
      if (drawer && drawer.classList.contains("safety-wrap")) toggleSafety(toggle, drawer);
    });
    // The toggle sits in a row of its own: a list's item is not a button.
    return el("div", { class: "safety-toggle-row" }, toggle);
  },
  held: (row) => row.matches(".confirming, .removing") || !!row.querySelector(".confirming, .removing"),
};

function snapLook(entry) {
  return JSON.stringify([String(entry.file), ago(entry.taken_at), clock(entry.taken_at), label(entry.reason),
    context(entry), weight(entry.size)]);
}

export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// Puts nodes in the container unless what it holds is the same already.
export function replaceIfChanged(container, nodes) {
  const now = container.childNodes;
  if (now.length === nodes.length && nodes.every((node, i) => node.isEqualNode(now[i]))) return;
  container.replaceChildren(...nodes);
}

function snapHeader(data, regular) {
  if (data.project && regular.length) {
    const source = data.source == null ? "" : String(data.source);
    const path = source.split(/[\\/]/).filter(Boolean).slice(-2).join("/");
    let count = snapCount(regular.length, "snapshot");
    const tempo = Number(regular[0].tempo);
    if (tempo) count += `, ${fmt(Math.round(tempo))} BPM`;
    count += ", kept in your User Library";
    return [el("div", { class: "snap-head" },
      el("div", { class: "snap-where" },
        verbatim("b", {}, data.project),
        verbatim("div", { class: "small muted path", title: source }, path)),
      el("div", { class: "small muted snap-count", text: count }))];
  }
  if (!data.connected) {
    return [el("p", {}, el("b", { text: "Live isn't connected." }), " ",
      el("span", { class: "muted", text: "Open Ableton with Tavrine selected as a Control Surface." }))];
  }
  if (data.unsaved) {
    return [el("p", {}, el("b", { text: "This set has never been saved." })),
      el("p", { class: "muted" }, "There is no file to copy yet. Press", ...keyCaps(),
        "in Live, give it a name, and snapshots start on their own. This page updates by itself.")];
  }
  return [el("p", { class: "muted", text: "Waiting for the first snapshot…" })];
}

function snapNoteLine() {
  // Only on the Mac can the program make Live save: elsewhere Save & snapshot answers that the
  // producer saves in Live, and the line says what to do instead.
  if (!MAC_MODE) {
    return el("p", { class: "small muted snap-note-line" },
      "Automatic copies take the project file as it is on disk. Press", ...keyCaps(),
      "in Live first, so the copy holds what is on screen.");
  }
  return el("p", { class: "small muted snap-note-line" },
    "Automatic copies take the project file as it is on disk. ", el("b", { text: "Save & snapshot" }),
    " presses", ...keyCaps(), "in Live first, so it holds what is on screen.");
}

// Live's Save, a cap per key: Command and S on the Mac, Control and S on Linux and Windows.
function keyCaps() {
  const keys = MAC_MODE ? ["⌘", "S"] : ["Ctrl", "S"];
  return [" ", ...keys.map((key) => el("span", { class: "kbd", text: key })), " "];
}

function snapRow(entry, safety) {
  const file = String(entry.file == null ? "" : entry.file);
  const restoreBtn = el("button", { type: "button", class: "btn small snap-restore", text: "Restore" });
  const bin = el("button", { type: "button", class: "drop", title: "Delete this snapshot", "aria-label": "Delete this snapshot" });
  bin.innerHTML = SNAP_BIN_ICON;
  const labelLine = el("span", { class: "snap-label" },
    isNote(entry.reason) ? verbatim("span", { class: "snap-note-text" }, label(entry.reason)) : label(entry.reason));
  if (safety) labelLine.append(el("span", { class: "safety-tag", text: "safety copy" }));
  const row = el("div", { class: safety ? "snap safety" : "snap" },
    el("div", { class: "snap-time" }, el("b", { text: ago(entry.taken_at) }), el("span", { class: "small muted", text: clock(entry.taken_at) })),
    el("div", { class: "snap-reason" }, labelLine, el("span", { class: "small muted", text: context(entry) })),
    el("div", { class: "snap-size small muted", text: weight(entry.size) }),
    el("div", { class: "snap-acts" }, restoreBtn, bin),
    el("div", { class: "confirm-wrap" }));
  row.dataset.file = file;
  restoreBtn.addEventListener("click", () => openQuestion(row, "restore"));
  bin.addEventListener("click", () => openQuestion(row, "delete"));
  return row;
}

function paintSafetyToggle(toggle) {
  toggle.textContent = snapState.showSafety ? "Hide the safety copy" : "Show the safety copy from your last restore";
  toggle.classList.toggle("open", snapState.showSafety);
}

function toggleSafety(toggle, drawer) {
  toggleShowSafety();
  paintSafetyToggle(toggle);
  drawer.style.maxHeight = drawer.scrollHeight + "px";
  if (snapState.showSafety) {
    setTimeout(() => {
      if (snapState.showSafety && drawer.isConnected) drawer.style.maxHeight = "none";
    }, SNAP_DRAWER_RELEASE_MS);
  } else {
    requestAnimationFrame(() => { drawer.style.maxHeight = "0px"; });
  }
}
