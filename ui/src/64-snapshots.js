// Snapshots view.
// HOOK: the snapshot list, restore and deletion land here with their issue.

function refreshSnapshots() {
  // HOOK: reads the snapshot list again and draws it.
}

// The periodic redraw waits while a row asks a question or is on its way out.
function snapshotsIdle() {
  return true;
}
