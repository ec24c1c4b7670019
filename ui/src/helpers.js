// Shared helpers every view uses: element lookup and building (`verbatim` for the producer's own
// words and names), local storage as JSON, the
// busy button, the toast line, number formatting and the text of a native error. They hold
// no page state beyond the toast's timer.

export const $ = (selector, root) => (root || document).querySelector(selector);
export const $$ = (selector, root) => Array.from((root || document).querySelectorAll(selector));

// Local storage as JSON. A storage that cannot be read or written behaves as empty.
export const store = {
  get(key, fallback) {
    try {
      const raw = localStorage.getItem(key);
      if (raw === null || raw === "") return fallback;
      return JSON.parse(raw);
    } catch (e) {
      return fallback;
    }
  },
  set(key, value) {
    try { localStorage.setItem(key, JSON.stringify(value)); } catch (e) { /* dropped on purpose */ }
  },
  remove(key) {
    try { localStorage.removeItem(key); } catch (e) { /* dropped on purpose */ }
  },
};

// Runs work that waits on the native side behind the button that started it;
// a second click while it runs is ignored.
export async function whileBusy(button, work) {
  if (!button) return work();
  if (button.classList.contains("is-busy")) return undefined;
  button.classList.add("is-busy");
  button.setAttribute("aria-busy", "true");
  button.disabled = true;
  try {
    return await work();
  } finally {
    button.classList.remove("is-busy");
    button.removeAttribute("aria-busy");
    button.disabled = false;
  }
}

// The controls a notice must never hide: it stays at the bottom centre, lifted above any of
// these it would cover.
const TOAST_CLEARS = ".view.active .composer, .view.active .savebar, .view.active .btn, dialog[open] .btn";
const TOAST_GAP_PX = 8;

function liftToast(el) {
  el.style.bottom = "";
  const controls = $$(TOAST_CLEARS).map((c) => c.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0);
  // Each lift moves the notice up only, so this ends after at most one pass per control.
  for (let pass = 0; pass <= controls.length; pass++) {
    // Its place without the slide-in's offset, which may still be under way.
    const t = { left: el.offsetLeft, top: el.offsetTop, right: el.offsetLeft + el.offsetWidth, bottom: el.offsetTop + el.offsetHeight };
    const hidden = controls.filter((c) => c.left < t.right && t.left < c.right && c.top < t.bottom && t.top < c.bottom);
    if (!hidden.length) return;
    const top = Math.min(...hidden.map((c) => c.top));
    // A control near the top of the window is better covered than the notice pushed out of sight.
    if (top < innerHeight / 3) return;
    el.style.bottom = `${innerHeight - top + TOAST_GAP_PX}px`;
  }
}

let toastTimer = null;
export function toast(message, kind) {
  const el = $("#toast");
  if (!el) return;
  el.textContent = message == null ? "" : String(message);
  el.classList.toggle("error", kind === "error");
  el.classList.add("show");
  liftToast(el);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove("show"), kind === "error" ? 4000 : 1800);
}

// Whether a text, in the interface's language, fits on one line inside a field, with a few pixels
// to spare. A field without width (its view hidden) cannot be measured, so it never counts as
// fitting: its owner measures again once the field is shown (onResize).
let measureContext = null;
export function fitsField(field, text) {
  const width = field.clientWidth;
  if (!width) return false;
  const style = getComputedStyle(field);
  const inner = width - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
  measureContext = measureContext || document.createElement("canvas").getContext("2d");
  if (!measureContext) return true;
  measureContext.font = style.font || `${style.fontSize} ${style.fontFamily}`;
  return measureContext.measureText(t(text)).width <= inner - 6;
}

// The first of the texts, longest first, that fits the field on one line; the last when none does.
export function fittingText(field, texts) {
  return texts.find((text) => fitsField(field, text)) || texts[texts.length - 1];
}

// Runs fit once the element is laid out and again whenever its size changes, which includes
// the moment a hidden view that holds it is shown.
export function onResize(element, fit) {
  if (typeof ResizeObserver === "function") new ResizeObserver(() => fit()).observe(element);
}

function scrollerOf(node) {
  let scroller = node.parentElement;
  while (scroller && !/auto|scroll/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  return scroller;
}

// Keeps a box that is opening (a question unfolding under a row) in sight of the view that scrolls
// it, frame by frame for ms: its bottom is brought up to the view's bottom edge as it grows, but
// never its top above the view's top, so a box taller than the view shows its beginning.
export function followOpening(box, ms) {
  const scroller = scrollerOf(box);
  if (!scroller) return;
  const end = performance.now() + ms;
  const step = () => {
    if (!box.isConnected) return;
    const view = scroller.getBoundingClientRect();
    const bottom = view.top + scroller.clientTop + scroller.clientHeight;
    const r = box.getBoundingClientRect();
    const down = Math.min(r.bottom - bottom, r.top - view.top);
    if (down > 0.5) scroller.scrollTop += Math.ceil(down);
    if (performance.now() < end) requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}

// Bars that stay stuck to the bottom of the view that scrolls them (My studio's save bar): what
// scrolls under one is out of sight.
const STUCK_BARS = ".savebar";
const REVEAL_MARGIN_PX = 8;

// Brings a control that took the focus into sight of the view that scrolls it, clear of the view's
// stuck bar, and the list it opened (a picker's, lifted over the bar) inside the view, never
// pushing the control's top out of sight. The engines do not agree on this: WebKitGTK leaves a
// text field that selects its text as it takes the focus where it was, below the fold, and none
// of them knows of the bar. Answers the view that scrolls it, or null.
export function revealFocused(control) {
  // A control hidden since it took the focus (a row's button giving way to its question) has no
  // place to bring into sight; its zero box would scroll the view to its top.
  if (control.getClientRects().length === 0) return null;
  const scroller = scrollerOf(control);
  if (!scroller) return null;
  const view = scroller.getBoundingClientRect();
  const top = view.top + scroller.clientTop;
  const bottom = top + scroller.clientHeight;
  const bar = scroller.querySelector(STUCK_BARS);
  const clear = bar && !bar.contains(control) ? Math.min(bottom, bar.getBoundingClientRect().top) : bottom;
  const box = control.closest(".picker") || control;
  const r = box.getBoundingClientRect();
  let down = Math.max(0, r.bottom + REVEAL_MARGIN_PX - clear);
  const list = box.querySelector('[role="listbox"]:not([hidden])');
  if (list) down = Math.max(down, list.getBoundingClientRect().bottom + REVEAL_MARGIN_PX - bottom);
  if (r.top < top) down = r.top - top - REVEAL_MARGIN_PX;
  else down = Math.max(0, Math.min(down, r.top - top - REVEAL_MARGIN_PX));
  if (Math.abs(down) >= 1) scroller.scrollTop += Math.round(down);
  return scroller;
}

// A formatter loads its locale's data into the page the moment it is made, so each is
// made the first time a view shows what it formats, not while the page starts.
export function swapItems(list, a, b) {
  [list[a], list[b]] = [list[b], list[a]];
}

export function once(make) {
  let made = null;
  return () => made || (made = make());
}

const numberFormat = once(() => new Intl.NumberFormat("en-US"));
// A whole number under a thousand is written alike with or without the formatter: the page's
// start shows only such counts, and making the first formatter cost it 12 to 16 ms.
export function fmt(number) {
  if (Number.isInteger(number) && number >= 0 && number < 1000 && !Object.is(number, -0)) return String(number);
  return numberFormat().format(number);
}

// The native side rejects with a plain sentence; anything else is shown as its message.
export function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

// Builds an element with text content only; children may be elements or texts.
export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (name === "class") node.className = value;
    else if (name === "text") node.textContent = value;
    else node.setAttribute(name, value);
  }
  for (const child of children) {
    if (child == null) continue;
    node.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return node;
}

// Builds an element that shows a text exactly as the producer wrote or named it: a note, a
// conversation's title, a set, project, plugin or folder name, a path, an e-mail address. Such a
// text is never the page's English, even when it reads like it ("Undo", "Added vocals"), so the
// element carries the mark the translation layer leaves alone (i18n/i18n.js), with all it holds.
export function verbatim(tag, attrs, text) {
  const node = el(tag, attrs);
  node.setAttribute("data-no-i18n", "");
  node.textContent = text == null ? "" : String(text);
  return node;
}
