// Removal from the computer: the dialog that says what goes and what stays, and the removal.

import { $, errorText, toast, whileBusy } from "./helpers.js";
import { LINUX, MAC_MODE, NATIVE } from "./native.js";
import * as native from "./native.js";

function openRemoval() {
  // Names what this build starts once its files are gone.
  $("#remove-next").textContent = LINUX
    ? "Once the app has closed, its own folder is removed too, with any folder it made that is left empty."
    : MAC_MODE
      ? "The app then shows itself in the Finder: drag it to the Trash to finish."
      : "Windows' uninstaller then opens to remove the app itself.";
  const dialog = $("#remove-dialog");
  if (!dialog.open) dialog.showModal();
  dialog.focus();
}

function removeFromComputer() {
  return whileBusy($("#remove-go"), async () => {
    const dialog = $("#remove-dialog");
    if (!NATIVE) {
      dialog.close();
      toast("Removal runs inside the app");
      return;
    }
    try {
      // On success the program ends, and the page with it.
      await native.removeFromComputer();
    } catch (e) {
      toast(errorText(e), "error");
    }
  });
}

export function mountRemoval() {
  $("#remove-start").addEventListener("click", openRemoval);
  $("#remove-cancel").addEventListener("click", () => $("#remove-dialog").close());
  $("#remove-go").addEventListener("click", removeFromComputer);
}
