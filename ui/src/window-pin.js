// The title bar: the pin that keeps the window above Live, dragging and maximising.

import { $, errorText, store, toast, whileBusy } from "./helpers.js";
import { NATIVE, host } from "./native.js";
import * as native from "./native.js";

export async function setPin(on, announce) {
  if (NATIVE) {
    try {
      await native.setAlwaysOnTop(on);
    } catch (e) {
      toast("Could not pin the window: " + errorText(e), "error");
      return;
    }
  }
  const button = $("#pin-btn");
  button.classList.toggle("on", on);
  $("#pin-label").textContent = on ? "Pinned" : "Pin";
  button.title = on ? "Floating above Ableton. Click to unpin." : "Keep above Ableton";
  store.set("pin", on);
  if (announce) toast(on ? "Staying above Ableton" : "Back to a normal window");
}

let titlebar = null;

// The title bar: the pin, dragging the window and maximising it.
export function mountWindowPin() {
  titlebar = $("#titlebar");
  $("#pin-btn").addEventListener("click", (event) => {
    const button = event.currentTarget;
    whileBusy(button, () => setPin(!button.classList.contains("on"), true));
  });
  // Only the first press of a click sequence drags, so a double-click can still maximise.
  titlebar.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1) return;
    if (event.target instanceof Element && event.target.closest("button")) return;
    host.startDragging();
  });
  titlebar.addEventListener("dblclick", (event) => {
    if (event.target instanceof Element && event.target.closest("button")) return;
    host.toggleMaximize();
  });
}
