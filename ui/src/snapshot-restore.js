// Restore: the set goes back to a copy (the version left is copied first), with a notice over the
// bottom of the window while Live closes and opens it.

import { $, el, errorText, toast, verbatim } from "./helpers.js";
import * as native from "./native.js";
import { redrawSnapshots, setRestoring, setSnapshotData, snapState } from "./snapshot-record.js";

const SNAP_FAILED_OVERLAY_MS = 12000;

export async function restore(file) {
  if (snapState.restoring) {
    toast("A restore is already under way. Wait for it to finish.");
    return;
  }
  setRestoring(true);
  const message = el("span", { class: "snap-busy-text", text: "Saving your set, closing it in Live, and opening that version…" });
  const overlay = el("div", { class: "snap-busy", role: "status" }, el("span", { class: "spin" }), message);
  const closeNotice = keepRoomUnder(overlay);
  let path;
  try {
    path = await native.jumpToSnapshot(file);
  } catch (e) {
    setRestoring(false);
    overlay.classList.add("failed");
    message.textContent = errorText(e).replace(/^Error:\s*/, "");
    // The producer may read it and put it away before its time is up.
    const dismiss = el("button", { type: "button", class: "snap-busy-close", title: "Dismiss", "aria-label": "Dismiss" });
    dismiss.addEventListener("click", closeNotice);
    overlay.append(dismiss);
    setTimeout(closeNotice, SNAP_FAILED_OVERLAY_MS);
    await redrawSnapshots();
    return;
  }
  setRestoring(false);
  closeNotice();
  toast("Restored. Live is opening that version.");
  setSnapshotData(null);
  $("#snap-info").replaceChildren(
    el("p", {}, el("b", { text: "Restored." })),
    verbatim("p", { class: "muted" }, path),
    el("p", { class: "small muted", text: "Live is opening it now. The version you left is in the list as “Before restore”." }));
  await redrawSnapshots();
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
