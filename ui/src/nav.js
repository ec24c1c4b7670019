// Navigation between the views.

import { $, $$, revealFocused, store } from "./helpers.js";
import { MAC_MODE } from "./native.js";

const VIEW_ALIASES = { copilot: "assistant", updates: "settings" };
// What a view does each time it is opened, set by the view's own module.
const OPENED = new Map();

export function onViewOpened(name, opened) {
  OPENED.set(name, opened);
}

export function show(view) {
  let name = VIEW_ALIASES[view] || String(view);
  if (!document.getElementById("view-" + name)) name = "assistant";
  if (!MAC_MODE && name === "menu") name = "assistant";

  const lit = name === "history" ? "assistant" : name;
  for (const item of $$("[data-view]")) item.classList.toggle("active", item.dataset.view === lit);

  if (name === "settings") loadOtherDictionaries();
  else if (OPENED.has(name)) OPENED.get(name)();

  for (const section of $$(".view")) section.classList.toggle("active", section.id === "view-" + name);
  settleEntrance(document.getElementById("view-" + name));
  store.set("view", name);
}

// A view fades in as it appears. Where the frame does not animate (hidden or
// throttled at start) the fade would hold the view invisible, so a timer, which
// still runs there, finishes it.
const ENTRANCE_SETTLE_MS = 400;
function settleEntrance(section) {
  if (!section || typeof section.getAnimations !== "function") return;
  setTimeout(() => {
    for (const animation of section.getAnimations()) {
      if (animation.animationName === "fade") animation.finish();
    }
  }, ENTRANCE_SETTLE_MS);
}

// My account at its sign-in card.
export function showLoginCard(on) {
  if (!on) return;
  show("account");
  $("#login-error").hidden = true;
  $("#login-email").focus();
}

export function currentView() {
  const active = $(".view.active");
  return active ? active.id.slice("view-".length) : null;
}

// The sidebar's items and every element that names a view to go to; the first view's fade.
export function mountNav() {
  settleEntrance($(".view.active"));
  // A control that takes the focus (a Tab press, a field focused by a view) is brought into sight
  // at once, and again at the next frame, once what its focus opened (a picker's list) is laid out,
  // unless the view was scrolled meanwhile (by the reader, or a view going to a place of its own).
  document.addEventListener("focusin", (event) => {
    const control = event.target;
    if (!(control instanceof Element)) return;
    const scroller = revealFocused(control);
    if (!scroller) return;
    const placed = scroller.scrollTop;
    requestAnimationFrame(() => {
      if (document.activeElement === control && scroller.scrollTop === placed) revealFocused(control);
    });
  });
  document.addEventListener("click", (event) => {
    if (!(event.target instanceof Element)) return;
    const goto = event.target.closest("[data-goto]");
    if (goto) {
      show(goto.dataset.goto);
      return;
    }
    const item = event.target.closest("[data-view]");
    if (item) show(item.dataset.view);
  });
}
