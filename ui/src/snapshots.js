// Snapshots view: the open project's copies newest first, restore, jump and
// deletion with their questions, the safety copy of the last restore, and
// every stored project with its disk use. Each draw starts from the native
// side's answer; a row that would look the same is left as it is, so the
// periodic redraw of an unchanged view touches nothing. Once the page is up and
// idle, `readySnapshotsView` readies the view's first showing (see below).

import { $, $$, el, errorText, fittingText, fmt, followOpening, once, onResize, toast, verbatim } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { onViewOpened } from "./nav.js";
import { drawRows, stopRows } from "./row-list.js";

const snapState = {
  data: null,
  pendingDelete: null,
  showSafety: false,
  // One restore at a time: two would write the same set file, and the second
  // could replace the first one's safety copy.
  restoring: false,
};

const REASONS = { auto: "Auto save", manual: "Manual save", "before restore": "Before restore" };
const SNAP_DRAWER_MS = 260;
const SNAP_COLLAPSE_START_MS = 20;
const SNAP_COLLAPSE_MS = 200;
const SNAP_REDRAW_AFTER_DELETE_MS = 240;
const SNAP_DRAWER_RELEASE_MS = 300;
const SNAP_FAILED_OVERLAY_MS = 12000;
const SNAP_DISARM_MS = 6000;
const SNAP_PREVIEW_NOTICE = "Snapshots run in the Tavrine Studio app.";
const clockFormat = once(() => new Intl.DateTimeFormat("en-GB", { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit" }));
const SNAP_BIN_ICON = '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M6 1.5h4l.5 1H14V4H2V2.5h3.5zM3.2 5h9.6l-.7 9.5H3.9zM6 7v6h1.2V7zm2.8 0v6H10V7z"/></svg>';

const snapWait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const snapFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

// ---------- Display rules ----------

function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

export function ago(time) {
  const d = Math.max(0, nowSeconds() - Number(time || 0));
  if (d < 60) return "just now";
  if (d < 3600) return Math.floor(d / 60) + " min ago";
  if (d < 86400) return Math.floor(d / 3600) + " h ago";
  return Math.floor(d / 86400) + " d ago";
}

function clock(time) {
  return clockFormat().format(new Date(Number(time || 0) * 1000));
}

export function weight(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1048576) return (b / 1048576).toFixed(1) + " MB";
  return Math.max(1, Math.round(b / 1024)) + " KB";
}

export function label(reason) {
  const text = reason == null ? "" : String(reason);
  if (Object.prototype.hasOwnProperty.call(REASONS, text)) return REASONS[text];
  if (!text) return "Saved";
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// A reason the producer typed: shown as written, in every language.
function isNote(reason) {
  const text = reason == null ? "" : String(reason);
  return text !== "" && !Object.prototype.hasOwnProperty.call(REASONS, text);
}

function snapCount(count, word) {
  return `${fmt(count)} ${word}${count === 1 ? "" : "s"}`;
}

function context(entry) {
  const tracks = Number(entry && entry.tracks) || 0;
  return tracks ? snapCount(tracks, "track") : "";
}

function isSafetyCopy(entry) {
  return String((entry && entry.reason) || "").toLowerCase() === "before restore";
}

// The note field's placeholder stays on one line: a narrow window or a long language takes the
// short one.
const NOTE_PLACEHOLDERS = ["What changed? (optional)", "What changed?"];

export function fitSnapNote() {
  const field = $("#snap-note");
  const text = fittingText(field, NOTE_PLACEHOLDERS);
  if (field.getAttribute("placeholder") !== text) field.placeholder = text;
}

// ---------- Reading and drawing ----------

export async function renderSnapshots() {
  if (!NATIVE) {
    $("#snap-info").replaceChildren(el("p", { class: "muted", text: SNAP_PREVIEW_NOTICE }));
    return;
  }
  let data;
  try {
    data = await native.listSnapshots();
  } catch (e) {
    data = { snapshots: [] };
  }
  snapState.data = data && typeof data === "object" ? data : { snapshots: [] };
  paintSnapshots();
  await renderProjects();
}

// The frame's name for a fresh read of this view.
export const refreshSnapshots = renderSnapshots;

// The periodic redraw waits while a row asks a question or is on its way out:
// a redraw replaces every row, so an open question would vanish.
export function snapshotsIdle() {
  return !$(".snap.confirming, .snap.removing") && snapState.pendingDelete === null;
}

function paintSnapshots() {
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

function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// Puts nodes in the container unless what it holds is the same already.
function replaceIfChanged(container, nodes) {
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
  return el("p", { class: "small muted snap-note-line" },
    "Automatic copies take the project file as it is on disk. ", el("b", { text: "Save & snapshot" }),
    " presses", ...keyCaps(), "in Live first, so it holds what is on screen.");
}

function keyCaps() {
  return [" ", el("span", { class: "kbd", text: "⌘" }), el("span", { class: "kbd", text: "S" }), " "];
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
  snapState.showSafety = !snapState.showSafety;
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

// ---------- Questions on a row ----------

function openQuestion(row, kind) {
  for (const other of $$(".snap.confirming")) if (other !== row) closeQuestion(other);
  const wrap = $(".confirm-wrap", row);
  const file = row.dataset.file;
  let bar;
  if (kind === "restore") {
    const yes = el("button", { type: "button", class: "btn small primary", text: "Restore & open" });
    const no = el("button", { type: "button", class: "btn small", text: "Cancel" });
    yes.addEventListener("click", () => {
      closeQuestion(row);
      restore(file);
    });
    no.addEventListener("click", () => closeQuestion(row));
    bar = el("div", { class: "confirm-bar restore" },
      el("span", { class: "confirm-q", text: "Jump to this version? Tavrine saves what you have now, closes the set in Live, puts this version back and opens it. Nothing is lost: the version you are leaving is copied first." }),
      el("span", { class: "confirm-answers" }, yes, no));
  } else {
    const yes = el("button", { type: "button", class: "btn small danger-solid", text: "Delete" });
    const no = el("button", { type: "button", class: "btn small", text: "Keep it" });
    yes.addEventListener("click", () => deleteSnapshot(row, file));
    no.addEventListener("click", () => closeQuestion(row));
    bar = el("div", { class: "confirm-bar" },
      el("span", { class: "confirm-q", text: "Delete this snapshot? It cannot be undone." }),
      el("span", { class: "confirm-answers" }, yes, no));
  }
  wrap.replaceChildren(bar);
  row.classList.add("confirming");
  row.classList.toggle("restoring", kind === "restore");
  // The measured height is only the opening's target: once open the drawer follows its content,
  // which wraps anew when a scroll bar appears, a dictionary arrives or the window changes width.
  // While it opens, the target follows the question as it reads on screen: the translation layer
  // rewrites it in the microtask its observer queued when the question was put in (a longer
  // language takes more lines), so it is measured again in the microtask queued after that one.
  const fitTarget = () => {
    if (row.classList.contains("confirming") && bar.parentElement === wrap && wrap.style.maxHeight !== "none") {
      wrap.style.maxHeight = wrap.scrollHeight + "px";
    }
  };
  fitTarget();
  queueMicrotask(fitTarget);
  // Taken up on the next frame: a new target can bring a scroll bar that changes the question's
  // width again, which an observer must not meet within its own round.
  const watcher = typeof ResizeObserver === "function" ? new ResizeObserver(() => requestAnimationFrame(fitTarget)) : null;
  if (watcher) watcher.observe(bar);
  setTimeout(() => {
    if (watcher) watcher.disconnect();
    if (!row.classList.contains("confirming") || bar.parentElement !== wrap) return;
    wrap.style.maxHeight = "none";
    // Whatever the drawer still grows by when let go is brought into sight too.
    followOpening(row, 0);
  }, SNAP_DRAWER_RELEASE_MS);
  // A row near the window's bottom brings its question into sight as it unfolds.
  followOpening(row, SNAP_DRAWER_RELEASE_MS);
}

async function closeQuestion(row) {
  if (!row.classList.contains("confirming")) return;
  const wrap = $(".confirm-wrap", row);
  wrap.style.maxHeight = wrap.scrollHeight + "px";
  await snapFrame();
  wrap.style.maxHeight = "0px";
  row.classList.remove("confirming", "restoring");
  await snapWait(SNAP_DRAWER_MS);
  if (!row.classList.contains("confirming")) wrap.replaceChildren();
}

async function deleteSnapshot(row, file) {
  await closeQuestion(row);
  const data = snapState.data;
  if (data && Array.isArray(data.snapshots)) data.snapshots = data.snapshots.filter((entry) => entry.file !== file);
  collapseRow(row);
  try {
    await native.deleteSnapshot(file);
    toast("Snapshot deleted");
  } catch (e) {
    toast("Could not delete it: " + errorText(e), "error");
  }
  await snapWait(SNAP_REDRAW_AFTER_DELETE_MS);
  await renderSnapshots();
}

function collapseRow(row) {
  row.style.maxHeight = row.offsetHeight + "px";
  row.classList.add("removing");
  setTimeout(() => {
    row.style.maxHeight = "0px";
    setTimeout(() => row.remove(), SNAP_COLLAPSE_MS);
  }, SNAP_COLLAPSE_START_MS);
}

// ---------- Restore ----------

async function restore(file) {
  if (snapState.restoring) {
    toast("A restore is already under way. Wait for it to finish.");
    return;
  }
  snapState.restoring = true;
  const message = el("span", { class: "snap-busy-text", text: "Saving your set, closing it in Live, and opening that version…" });
  const overlay = el("div", { class: "snap-busy", role: "status" }, el("span", { class: "spin" }), message);
  const closeNotice = keepRoomUnder(overlay);
  let path;
  try {
    path = await native.jumpToSnapshot(file);
  } catch (e) {
    snapState.restoring = false;
    overlay.classList.add("failed");
    message.textContent = errorText(e).replace(/^Error:\s*/, "");
    // The producer may read it and put it away before its time is up.
    const dismiss = el("button", { type: "button", class: "snap-busy-close", title: "Dismiss", "aria-label": "Dismiss" });
    dismiss.addEventListener("click", closeNotice);
    overlay.append(dismiss);
    setTimeout(closeNotice, SNAP_FAILED_OVERLAY_MS);
    await renderSnapshots();
    return;
  }
  snapState.restoring = false;
  closeNotice();
  toast("Restored. Live is opening that version.");
  snapState.data = null;
  $("#snap-info").replaceChildren(
    el("p", {}, el("b", { text: "Restored." })),
    verbatim("p", { class: "muted" }, path),
    el("p", { class: "small muted", text: "Live is opening it now. The version you left is in the list as “Before restore”." }));
  await renderSnapshots();
}

// Shows the restore's notice over the bottom of the window, with as much room at the end of the
// view under it: scrolled to its end, the list's last row stands above the notice, never under
// it. Answers the step that takes both away.
function keepRoomUnder(notice) {
  const view = $("#view-snapshots");
  const room = el("div", { class: "snap-busy-room", "aria-hidden": "true" });
  const fit = () => {
    const bottom = parseFloat(getComputedStyle(notice).bottom) || 0;
    room.style.height = `${Math.ceil(notice.offsetHeight + bottom)}px`;
  };
  const watcher = typeof ResizeObserver === "function" ? new ResizeObserver(fit) : null;
  view.append(room);
  document.body.append(notice);
  fit();
  if (watcher) watcher.observe(notice);
  return () => {
    if (watcher) watcher.disconnect();
    notice.remove();
    room.remove();
  };
}

// ---------- Save & snapshot ----------

async function saveAndSnapshot() {
  if (!NATIVE) {
    toast(SNAP_PREVIEW_NOTICE);
    return;
  }
  const field = $("#snap-note");
  const note = field.value.trim();
  const button = $("#snap-now");
  button.disabled = true;
  button.textContent = "Saving in Live…";
  try {
    await native.saveAndSnapshot(note || "manual");
    field.value = "";
    toast(note ? "Saved and copied: " + note : "Saved in Live and copied");
  } catch (e) {
    toast(errorText(e), "error");
  } finally {
    button.disabled = false;
    button.textContent = "Save & snapshot";
  }
  // Read again after a failure too: Live may have saved, the copy may exist, or the set may have
  // been closed, and the list and the button's state must show that.
  await renderSnapshots();
}

// ---------- Stored projects ----------

async function renderProjects() {
  let answer;
  try {
    answer = await native.snapshotProjects();
  } catch (e) {
    answer = null;
  }
  const projects = answer && Array.isArray(answer.projects) ? answer.projects : [];
  const total = Number(answer && answer.total) || 0;
  setText($("#snap-total"), total ? weight(total) + " on disk" : "");
  const list = $("#proj-list");
  if (!projects.length) {
    stopRows(list);
    replaceIfChanged(list, [el("p", { class: "small muted", text: "Nothing stored yet." })]);
    return;
  }
  drawRows(list, projects, PROJECT_ROWS);
}

const PROJECT_ROWS = {
  key: (project) => projectName(project),
  look: (project) => JSON.stringify([projectName(project), !!project.current, projectLine(project),
    snapState.pendingDelete === projectName(project)]),
  build: projectRow,
};

function projectName(project) {
  return String(project.name == null ? "" : project.name);
}

function projectLine(project) {
  const count = Number(project.count) || 0;
  // A project whose snapshots are all gone has no last one, and so no age.
  const last = Number(project.last) || 0;
  return count > 0 && last > 0
    ? `${snapCount(count, "snapshot")}, ${weight(project.size)}, last one ${ago(last)}`
    : `${snapCount(count, "snapshot")}, ${weight(project.size)}`;
}

function projectRow(project) {
  const name = projectName(project);
  const armed = snapState.pendingDelete === name;
  const title = el("div", { class: "proj-name" }, verbatim("b", {}, name));
  if (project.current) title.append(" ", el("span", { class: "small muted", text: "(open now)" }));
  const line = projectLine(project);
  const button = el("button", { type: "button", class: armed ? "btn small danger" : "btn small",
    text: armed ? "Confirm: delete them all" : "Delete" });
  const row = el("div", { class: armed ? "proj confirming" : "proj" },
    el("div", { class: "proj-text" }, title, el("div", { class: "small muted", text: line })), button);
  button.addEventListener("click", () => (snapState.pendingDelete === name ? deleteProject(row, name) : armProject(name)));
  return row;
}

function armProject(name) {
  snapState.pendingDelete = name;
  renderProjects();
  setTimeout(() => {
    if (snapState.pendingDelete !== name) return;
    snapState.pendingDelete = null;
    renderProjects();
  }, SNAP_DISARM_MS);
}

async function deleteProject(row, name) {
  snapState.pendingDelete = null;
  row.remove();
  try {
    const freed = await native.deleteProjectSnapshots(name);
    toast("Deleted, " + weight(freed) + " freed");
  } catch (e) {
    toast(errorText(e), "error");
  }
  await renderSnapshots();
}

// ---------- Ready for the first showing ----------

// The first time the view is shown, the page's fonts are asked for sizes, weights and characters
// no other view used before (each one a round of the system's font matching for every family of
// the page's font list, and the keycap's ⌘ a search of every font for one that has it) and the
// style system meets the view's rules for the first time: about three times what any later
// showing costs, all in the task of the click. So, once the page is up and idle, a copy of each
// part of the view in turn is laid out unseen and taken out again within the same task: the
// click then finds the fonts, glyphs and styles ready. One part per task keeps each task short;
// the first row of a list stands for all its rows, which share their fonts and rules. A view
// already shown needs none of it.
const SNAP_READY_AFTER_MS = 1000;
const SNAP_READY_STEP_MS = 50;
// "" is the view's own box. The note field and its button go apart: the page's first text field
// is a step of its own.
const SNAP_READY_PARTS = ["", ".view-head h1", ".view-head p", ".snap-actions > input", ".snap-actions > .btn",
  "#snap-info > :nth-child(1)", "#snap-info > :nth-child(2)", "#snap-info > :nth-child(3)",
  "#snap-list > .safety-toggle-row", "#snap-list > .snap", "#snap-storage > .card-head", "#snap-storage > p",
  "#proj-list > .proj"];

export function readySnapshotsView() {
  const view = $("#view-snapshots");
  const parts = SNAP_READY_PARTS.slice();
  const next = () => {
    if (!parts.length || view.classList.contains("active")) return;
    const selector = parts.shift();
    const part = selector ? $(selector, view) : view;
    if (part) layOutCopy(view, part);
    setTimeout(next, SNAP_READY_STEP_MS);
  };
  setTimeout(next, SNAP_READY_AFTER_MS);
}

// Lays out a copy of `part` (the view, or an element in it) inside bare copies of its ancestors up
// to the view, so that the view's rules reach it as they reach the part, at the end of the page
// where it takes no room, and takes it out again. Showing the view itself, even unseen, would make
// the pane of the views lay out the open view again (40 ms with a long chat); a copy at the end of
// the page leaves it alone. The copies carry the ids the rules name only for the length of this
// call.
function layOutCopy(view, part) {
  let copy = part === view ? view.cloneNode(false) : part.cloneNode(true);
  for (let node = part === view ? null : part.parentElement; node; node = node === view ? null : node.parentElement) {
    const shell = node.cloneNode(false);
    shell.append(copy);
    copy = shell;
  }
  copy.classList.add("unseen");
  document.body.append(copy);
  copy.getBoundingClientRect();
  copy.remove();
}

// Snapshots: the note's invitation fitted to its field, Save & snapshot, and the list read again
// when the view opens.
export function mountSnapshots() {
  onResize($("#snap-note"), fitSnapNote);
  $("#snap-now").addEventListener("click", saveAndSnapshot);
  onViewOpened("snapshots", refreshSnapshots);
}
