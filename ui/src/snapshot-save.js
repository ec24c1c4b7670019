// Save & snapshot: Live saves the set, then it is copied with the producer's note; the note
// field's invitation fits its width.

import { $, errorText, fittingText, onResize, toast } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { SNAP_PREVIEW_NOTICE } from "./snapshot-labels.js";
import { redrawSnapshots } from "./snapshot-record.js";

// The note field's placeholder stays on one line: a narrow window or a long language takes the
// short one.
const NOTE_PLACEHOLDERS = ["What changed? (optional)", "What changed?"];

export function fitSnapNote() {
  const field = $("#snap-note");
  const text = fittingText(field, NOTE_PLACEHOLDERS);
  if (field.getAttribute("placeholder") !== text) field.placeholder = text;
}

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
  await redrawSnapshots();
}

export function mountSnapshotSave() {
  onResize($("#snap-note"), fitSnapNote);
  $("#snap-now").addEventListener("click", saveAndSnapshot);
}
