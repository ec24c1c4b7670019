// The page's font list on Linux, set before the first style pass. The stylesheet's list names
// other systems' fonts before system-ui, and Linux often has none of the fonts system-ui stands
// for either: each name that finds nothing is a failing font lookup, for every size and weight,
// in the page's first style pass, before sans-serif is taken. So on Linux the list starts at
// system-ui (the root's data-platform), and is sans-serif alone (data-ui-font) where system-ui
// draws a sample exactly as sans-serif does.

import { LINUX } from "./native.js";

export function chooseFontList() {
  if (!LINUX) return;
  const root = document.documentElement;
  root.dataset.platform = "linux";
  const sample = document.createElement("span");
  sample.textContent = "Tavrine Studio for Ableton Live";
  sample.style.cssText = "position: absolute; visibility: hidden; white-space: nowrap; font: 13px system-ui, sans-serif";
  root.append(sample);
  const listed = sample.getBoundingClientRect();
  sample.style.fontFamily = "sans-serif";
  const plain = sample.getBoundingClientRect();
  if (plain.width === listed.width && plain.height === listed.height) root.dataset.uiFont = "sans-serif";
  sample.remove();
}
