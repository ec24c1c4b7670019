// Snapshots view: the open project's copies newest first, restore, jump and
// deletion with their questions, the safety copy of the last restore, and
// every stored project with its disk use. Each draw starts from the native
// side's answer. Its parts: the labels (snapshot-labels.js), the record
// (snapshot-record.js), the list's rows (snapshot-rows.js), a row's questions
// (snapshot-questions.js), restore (snapshot-restore.js), Save & snapshot
// (snapshot-save.js), the stored projects (snapshot-projects.js) and the first
// showing, readied once the page is up and idle (snapshot-warmup.js).

import { $, el } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { onViewOpened } from "./nav.js";
import { SNAP_PREVIEW_NOTICE } from "./snapshot-labels.js";
import { renderProjects } from "./snapshot-projects.js";
import { setRedraw, setSnapshotData, snapState } from "./snapshot-record.js";
import { paintSnapshots } from "./snapshot-rows.js";
import { mountSnapshotSave } from "./snapshot-save.js";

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
  setSnapshotData(data && typeof data === "object" ? data : { snapshots: [] });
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

// Snapshots: the note's invitation fitted to its field, Save & snapshot, the view's redraw for the
// parts that change its copies, and the list read again when the view opens.
export function mountSnapshots() {
  setRedraw(renderSnapshots);
  mountSnapshotSave();
  onViewOpened("snapshots", refreshSnapshots);
}
