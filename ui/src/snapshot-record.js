// The Snapshots view's record: the listing last read, the safety drawer's state, the project
// armed for deletion and whether a restore is under way. Only this module writes it; the view's
// parts read it and change it through the functions below. The parts that change the set's copies
// read the view again through redrawSnapshots, the view's own read handed in by its mount.

export const snapState = {
  data: null,
  pendingDelete: null,
  showSafety: false,
  // One restore at a time: two would write the same set file, and the second
  // could replace the first one's safety copy.
  restoring: false,
};

let redraw = null;

export function setSnapshotData(data) {
  snapState.data = data;
}

// A deleted copy leaves the listing at once, before the next read.
export function forgetSnapshot(file) {
  const data = snapState.data;
  if (data && Array.isArray(data.snapshots)) data.snapshots = data.snapshots.filter((entry) => entry.file !== file);
}

export function toggleShowSafety() {
  snapState.showSafety = !snapState.showSafety;
  return snapState.showSafety;
}

export function setPendingDelete(name) {
  snapState.pendingDelete = name;
}

export function setRestoring(restoring) {
  snapState.restoring = restoring;
}

export function setRedraw(step) {
  if (typeof step !== "function") throw new TypeError("the Snapshots view needs its redraw");
  redraw = step;
}

export function redrawSnapshots() {
  return redraw();
}
