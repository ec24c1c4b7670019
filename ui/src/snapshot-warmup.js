// The Snapshots view readied for its first showing, once the page is up and idle.

import { $ } from "./helpers.js";

// The first time the view is shown, the page's fonts are asked for sizes, weights and characters
// no other view used before (each one a round of the system's font matching for every family of
// the page's font list, and the Mac's ⌘ keycap a search of every font for one that has it) and the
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
