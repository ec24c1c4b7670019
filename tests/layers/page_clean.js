// as: ui/src/nav.js
// expect: clean
import { $ } from "./helpers.js";
import { openView } from "./native.js";
let current = null;
export function mountNav() {
  $("#nav").addEventListener("click", (event) => openView(event.target.dataset.view));
  document.body.dataset.ready = "yes";
}
export const currentView = () => current;
