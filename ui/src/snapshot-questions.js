// The question a snapshot's row asks before it acts (restore or delete), unfolding under the row,
// and the deletion it leads to.

import { $, $$, el, errorText, followOpening, toast } from "./helpers.js";
import * as native from "./native.js";
import { forgetSnapshot, redrawSnapshots } from "./snapshot-record.js";
import { restore } from "./snapshot-restore.js";

const SNAP_DRAWER_MS = 260;
const SNAP_COLLAPSE_START_MS = 20;
const SNAP_COLLAPSE_MS = 200;
const SNAP_REDRAW_AFTER_DELETE_MS = 240;
export const SNAP_DRAWER_RELEASE_MS = 300;

const snapWait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const snapFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

export function openQuestion(row, kind) {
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
  forgetSnapshot(file);
  collapseRow(row);
  try {
    await native.deleteSnapshot(file);
    toast("Snapshot deleted");
  } catch (e) {
    toast("Could not delete it: " + errorText(e), "error");
  }
  await snapWait(SNAP_REDRAW_AFTER_DELETE_MS);
  await redrawSnapshots();
}

function collapseRow(row) {
  row.style.maxHeight = row.offsetHeight + "px";
  row.classList.add("removing");
  setTimeout(() => {
    row.style.maxHeight = "0px";
    setTimeout(() => row.remove(), SNAP_COLLAPSE_MS);
  }, SNAP_COLLAPSE_START_MS);
}
