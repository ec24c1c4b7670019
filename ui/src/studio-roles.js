// My studio's role grid: one picker per job over the plugin catalogue, with
// the automatic choice and Live's own device pinned at the top.

import { $, el } from "./helpers.js";
import { state } from "./state.js";
import { isChosen, persistProfile, plainText, renderSummary } from "./studio-profile.js";

// Live's device that stands in for an effect job; the instrument jobs have none.
const STOCK = {
  sidechain: "Compressor", eq: "EQ Eight", compressor: "Compressor", saturation: "Saturator",
  reverb: "Reverb", delay: "Delay", limiter: "Limiter",
};
// Plugins Live can load but whose settings the assistant cannot reach.
const OPAQUE_PLUGINS = ["pro-q 3", "saturn 2", "pro-r"];
const ABLETON_STOCK = "(Ableton stock)";
const INSTRUMENT_ROLES = ["synth", "bass"];
const PICKER_LIMIT = 60;
const PICKER_CLOSE_MS = 120;
const AUTO_NAME = "Let Tavrine decide";

function isInstrumentRole(role) {
  return INSTRUMENT_ROLES.includes(role.role);
}

function stockFor(role) {
  const name = STOCK[role.role];
  if (!name) return null;
  return state.catalogue.find((entry) => entry.vendor === "Ableton" && entry.name === name) || null;
}

function shownName(role) {
  if (!isChosen(role)) return "";
  if (role.name === ABLETON_STOCK) {
    const entry = state.catalogue.find((e) => e.uri === role.uri);
    return entry ? plainText(entry.name) : "Ableton device";
  }
  return plainText(role.name);
}

function roleBadge(role) {
  if (!isChosen(role)) return { text: "Tavrine decides", dim: true };
  if (role.vendor === "Ableton" || role.name === ABLETON_STOCK) return { text: "Ableton", dim: false };
  if (role.source === "detected") return { text: "detected", dim: false };
  return { text: "chosen", dim: false };
}

function roleHint(role) {
  if (!isChosen(role)) {
    return isInstrumentRole(role)
      ? "Tavrine uses Ableton's own instruments and presets, which load with a real sound."
      : "Tavrine picks what fits each job: one of Live's devices, or one of your plugins.";
  }
  const name = plainText(role.name);
  if (isInstrumentRole(role) && name !== "" && name !== ABLETON_STOCK) {
    return "Opens on its init patch. Tavrine builds with Ableton's instruments unless you ask for this one by name.";
  }
  if (OPAQUE_PLUGINS.includes(name.toLowerCase())) {
    return "Tavrine can load it but not turn its knobs, so it shapes the sound with Live's own device instead.";
  }
  return "";
}

// The picker's query: empty while the input still shows the current choice,
// so a picker opened on it lists everything.
function pickerQuery(role, typed) {
  const query = typed.trim().toLowerCase();
  return query === shownName(role).toLowerCase() ? "" : query;
}

// Matches in order: the pinned options, then at most PICKER_LIMIT catalogue entries.
function pickerMatches(role, query) {
  const stock = stockFor(role);
  const pinned = [{ kind: "auto", name: AUTO_NAME, vendor: "" }];
  if (stock) pinned.push({ kind: "stock", entry: stock, name: plainText(stock.name), vendor: plainText(stock.vendor) });
  const matches = pinned.filter((option) => !query ||
    `${option.name} ${option.vendor} decide ableton`.toLowerCase().includes(query));
  let listed = 0;
  for (const entry of state.catalogue) {
    if (listed === PICKER_LIMIT) break;
    if (entry === stock) continue;
    if (!`${plainText(entry.name)} ${plainText(entry.vendor)}`.toLowerCase().includes(query)) continue;
    matches.push({ kind: "entry", entry, name: plainText(entry.name), vendor: plainText(entry.vendor) });
    listed++;
  }
  return matches;
}

function optionElement(role, option, highlighted, divided) {
  let name;
  let detail;
  if (option.kind === "auto") {
    name = el("span", { class: "opt-name", text: AUTO_NAME });
    detail = el("span", { class: "opt-detail",
      text: isInstrumentRole(role) ? "Ableton's instruments and presets" : "The right tool for each job" });
  } else {
    name = el("span", { class: "opt-name", "data-no-i18n": "", text: option.name });
    detail = option.kind === "stock"
      ? el("span", { class: "opt-detail", text: "Built into Live, every setting reachable" })
      : el("span", { class: "opt-detail", "data-no-i18n": "", text: `${option.vendor}, ${plainText(option.entry.format)}` });
  }
  let classes = "picker-opt";
  if (highlighted) classes += " hl";
  if (divided) classes += " divided";
  return el("div", { class: classes, role: "option", "aria-selected": String(highlighted) }, name, detail);
}

function applyPick(role, option) {
  if (option.kind === "auto") {
    Object.assign(role, { name: null, uri: null, vendor: null, format: null, source: "auto" });
  } else {
    const entry = option.entry;
    Object.assign(role, { name: entry.name, uri: entry.uri, vendor: entry.vendor, format: entry.format, source: "chosen" });
  }
}

// An open list stands above the sticky save bar: its card is lifted over the bar only while a list
// is open. Lifted for as long as a field merely had the focus, the card hid the bar and its
// "Unsaved changes" from the producer who had just made an edit.
function liftCardWhileListsOpen(list) {
  const card = list.closest(".card");
  if (card) card.classList.toggle("picker-open", !!card.querySelector(".picker-options:not([hidden])"));
}

// Only one list is open at a time. A list left open for its late close (see the blur handler)
// kept its card lifted over the save bar while the producer chose in the next picker, so the bar
// and its "Unsaved changes" stayed hidden until that timer ran. Each list answers this event by
// closing at once.
const CLOSE_NOW = "picker-close-now";

function closeOtherLists(list) {
  for (const other of document.querySelectorAll(".picker-options:not([hidden])")) {
    if (other !== list) other.dispatchEvent(new Event(CLOSE_NOW));
  }
}

function bindPicker(role, input, badge, list, hint) {
  let matches = [];
  let highlight = 0;
  let closeTimer = null;

  const paintChoice = () => {
    input.value = shownName(role);
    const look = roleBadge(role);
    badge.textContent = look.text;
    badge.classList.toggle("dim", look.dim);
    hint.textContent = roleHint(role);
    hint.hidden = hint.textContent === "";
  };
  const redraw = () => {
    matches = pickerMatches(role, pickerQuery(role, input.value));
    highlight = Math.max(0, Math.min(highlight, matches.length - 1));
    if (matches.length === 0) {
      list.replaceChildren(el("div", { class: "picker-empty", text: "No plugin matches" }));
      return;
    }
    const pinnedCount = matches.filter((m) => m.kind !== "entry").length;
    list.replaceChildren(...matches.map((option, i) => {
      const node = optionElement(role, option, i === highlight, i === pinnedCount - 1 && matches.length > pinnedCount);
      node.addEventListener("mousedown", (event) => {
        event.preventDefault();
        pick(option);
      });
      return node;
    }));
    const lit = list.children[highlight];
    if (lit && lit.scrollIntoView) lit.scrollIntoView({ block: "nearest" });
  };
  const open = () => {
    closeOtherLists(list);
    redraw();
    list.hidden = false;
    liftCardWhileListsOpen(list);
  };
  const close = () => {
    list.hidden = true;
    liftCardWhileListsOpen(list);
  };
  const pick = (option) => {
    applyPick(role, option);
    close();
    paintChoice();
    persistProfile();
    renderSummary();
  };

  input.addEventListener("focus", () => {
    clearTimeout(closeTimer);
    input.select();
    open();
  });
  input.addEventListener("input", () => {
    highlight = 0;
    open();
  });
  input.addEventListener("keydown", (event) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      highlight = Math.max(0, Math.min(highlight + step, matches.length - 1));
      open();
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (matches[highlight]) pick(matches[highlight]);
    } else if (event.key === "Escape") {
      close();
      input.blur();
    }
  });
  const dismiss = () => {
    clearTimeout(closeTimer);
    close();
    input.value = shownName(role);
  };
  // Late, so that a press on an option lands first; another picker opening closes it at once.
  input.addEventListener("blur", () => {
    clearTimeout(closeTimer);
    closeTimer = setTimeout(dismiss, PICKER_CLOSE_MS);
  });
  list.addEventListener(CLOSE_NOW, dismiss);
  paintChoice();
}

function roleCell(role) {
  const input = el("input", {
    type: "text", class: "picker-input", placeholder: AUTO_NAME, autocomplete: "off", spellcheck: "false",
    "aria-label": plainText(role.label),
  });
  const badge = el("span", { class: "picker-badge" });
  const list = el("div", { class: "picker-options menu", role: "listbox" });
  list.hidden = true;
  const hint = el("p", { class: "role-hint small muted" });
  bindPicker(role, input, badge, list, hint);
  return el("div", { class: "role", "data-role": plainText(role.role) },
    el("div", { class: "role-label", text: plainText(role.label) }),
    el("div", { class: "role-field" }, el("div", { class: "picker" }, input, badge, list), hint));
}

export function renderRoles() {
  $("#role-grid").replaceChildren(...state.profile.plugins
    .filter((role) => role && typeof role === "object")
    .map(roleCell));
}
