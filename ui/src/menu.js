// Quick Add editor: the device menu that opens inside Live, and its switch.
// Every edit writes the whole menu at once. On Windows and Linux the view is
// hidden, but it is still drawn and kept up to date.

import { $, $$, el, errorText, fmt, store, swapItems, toast, verbatim } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { addMenuEntry, removeMenuEntry, selectCatalogueEntry, selectMenuItem, setClosedGroups, state, swapMenuEntries, toggleGroupFolded } from "./state.js";
import { plainText } from "./studio-profile.js";

const CATALOGUE_ROWS = 400;

export function paintMenuState(on) {
  const toggle = $("#menu-toggle");
  if (toggle) toggle.checked = !!on;
  $("#menu-toggle-label").textContent = on ? "On" : "Off";
  const badge = $("#menu-state");
  badge.textContent = on ? "On" : "Off";
  badge.classList.toggle("on", !!on);
}

// "d3" a device at the top, "g2" a group, "g2.1" a device inside a group.
function parse(id) {
  const match = /^([dg])(\d+)(?:\.(\d+))?$/.exec(id || "");
  if (!match) return { i: null, j: null };
  return { i: Number(match[2]), j: match[3] === undefined ? null : Number(match[3]) };
}

function isGroup(entry) {
  return !!entry && typeof entry === "object" && "items" in entry;
}

function groupItems(group) {
  if (!Array.isArray(group.items)) group.items = [];
  return group.items;
}

function menuName(entry) {
  if (!entry || typeof entry !== "object") return "";
  return plainText(isGroup(entry) ? entry.category : entry.label);
}

// Collapsed groups are kept by row id, so they follow their group when the
// top of the menu is reordered.
function remapClosed(newIndexOf) {
  const closed = new Set();
  for (const id of state.closed) {
    const { i, j } = parse(id);
    if (i === null || j !== null) continue;
    const moved = newIndexOf(i);
    if (moved !== null) closed.add("g" + moved);
  }
  setClosedGroups(closed);
}

// ---------- Tree ----------

function treeRow(id, kind, ...parts) {
  const classes = `tree-row ${kind}` + (id === state.sel ? " selected" : "");
  return el("div", { class: classes, "data-id": id, role: "treeitem" }, ...parts);
}

export function renderTree() {
  const rows = [];
  state.devices.forEach((entry, i) => {
    if (isGroup(entry)) {
      const id = "g" + i;
      const closed = state.closed.has(id);
      const items = Array.isArray(entry.items) ? entry.items : [];
      rows.push(treeRow(id, closed ? "group closed" : "group",
        el("span", { class: "caret", text: "▾" }),
        verbatim("span", { class: "tree-label" }, plainText(entry.category)),
        el("span", { class: "tree-count", text: fmt(items.length) })));
      if (!closed) {
        items.forEach((item, j) => rows.push(treeRow(`g${i}.${j}`, "item",
          el("span", { class: "bullet", text: "•" }), verbatim("span", { class: "tree-label" }, menuName(item)))));
      }
    } else {
      rows.push(treeRow("d" + i, "device",
        el("span", { class: "bullet", text: "•" }), verbatim("span", { class: "tree-label" }, menuName(entry))));
    }
  });
  $("#tree").replaceChildren(...rows);
}

async function saveMenu(notice) {
  renderTree();
  if (!NATIVE) {
    store.set("devices", state.devices);
    if (notice) toast(notice);
    return;
  }
  try {
    await native.saveDevices(state.devices);
    if (notice) toast(notice);
  } catch (e) {
    toast("Could not save your menu: " + errorText(e), "error");
  }
}

async function renameGroup(i) {
  const group = state.devices[i];
  if (!isGroup(group)) return;
  const answer = window.prompt("Group name", plainText(group.category));
  if (answer === null || answer.trim() === "") return;
  group.category = answer.trim();
  await saveMenu("Group renamed");
}

export async function newGroup() {
  const i = addMenuEntry({ category: "New group", items: [] });
  selectMenuItem("g" + i);
  await saveMenu();
  await renameGroup(i);
}

function removeSelected() {
  const { i, j } = parse(state.sel);
  const entry = i === null ? undefined : state.devices[i];
  if (entry === undefined) {
    toast("Select something to remove");
    return;
  }
  let name;
  if (j !== null && isGroup(entry)) {
    name = menuName(groupItems(entry)[j]);
    groupItems(entry).splice(j, 1);
  } else {
    name = menuName(entry);
    removeMenuEntry(i);
    remapClosed((k) => (k === i ? null : k > i ? k - 1 : k));
  }
  selectMenuItem(null);
  saveMenu(`Removed ${name}`);
}

export function move(step) {
  const { i, j } = parse(state.sel);
  if (i === null || state.devices[i] === undefined) return;
  if (j === null) {
    const k = i + step;
    if (k < 0 || k >= state.devices.length) return;
    swapMenuEntries(i, k);
    remapClosed((n) => (n === i ? k : n === k ? i : n));
    selectMenuItem((isGroup(state.devices[k]) ? "g" : "d") + k);
  } else {
    if (!isGroup(state.devices[i])) return;
    const items = groupItems(state.devices[i]);
    const k = j + step;
    if (k < 0 || k >= items.length) return;
    swapItems(items, j, k);
    selectMenuItem(`g${i}.${k}`);
  }
  saveMenu();
}

// ---------- Catalogue ----------

function catalogueMatches(query) {
  const rows = [];
  state.catalogue.forEach((entry, index) => {
    const text = `${plainText(entry.name)} ${plainText(entry.vendor)} ${plainText(entry.format)}`.toLowerCase();
    if (!query || text.includes(query)) rows.push(index);
  });
  return rows;
}

export function renderCatalogue() {
  const rows = catalogueMatches($("#search").value.trim().toLowerCase());
  $("#cat-count").textContent = `${fmt(rows.length)} of ${fmt(state.catalogue.length)}`;
  $("#catalogue").replaceChildren(...rows.slice(0, CATALOGUE_ROWS).map((index) => {
    const entry = state.catalogue[index];
    return el("div", { class: index === state.catSel ? "crow selected" : "crow", "data-index": String(index) },
      verbatim("span", { class: "crow-name" }, plainText(entry.name)),
      verbatim("span", { class: "crow-vendor" }, plainText(entry.vendor)),
      verbatim("span", { class: "crow-format" }, plainText(entry.format)));
  }));
}

function addSelected() {
  const entry = state.catSel === null ? undefined : state.catalogue[state.catSel];
  if (!entry) {
    toast("Pick a plugin on the right first");
    return;
  }
  const device = { label: entry.name, uri: entry.uri };
  const { i } = parse(state.sel);
  const group = state.sel && state.sel.startsWith("g") ? state.devices[i] : undefined;
  if (isGroup(group)) {
    const items = groupItems(group);
    items.push(device);
    selectMenuItem(`g${i}.${items.length - 1}`);
  } else {
    selectMenuItem("d" + addMenuEntry(device));
  }
  saveMenu(`Added ${plainText(entry.name)}`);
}

// ---------- Switch ----------

export async function setEnhance(on) {
  store.set("enhancePref", on);
  if (!NATIVE) {
    store.set("enhance", on);
    paintMenuState(on);
    toast(on ? "Quick Add is on" : "Quick Add is off");
    return;
  }
  try {
    await native.setEnhance(on);
    paintMenuState(on);
    toast(on ? "Quick Add is on" : "Quick Add is off");
  } catch (e) {
    paintMenuState(!on);
    toast("Could not change Quick Add: " + errorText(e), "error");
  }
}

function catalogueIndexOf(target) {
  const row = target instanceof Element ? target.closest(".crow") : null;
  return row ? Number(row.dataset.index) : null;
}

// A selection only moves the mark: rows replaced between the two presses of a
// double-click would never see the double-click.
function paintSelection(container, selector, isSelected) {
  for (const row of $$(selector, container)) row.classList.toggle("selected", isSelected(row));
}

function selectCatalogueRow(index) {
  selectCatalogueEntry(index);
  paintSelection($("#catalogue"), ".crow", (r) => Number(r.dataset.index) === index);
}

// Quick Add: the menu tree, the catalogue, their buttons and the switch.
export function mountMenu() {
  $("#tree").addEventListener("click", (event) => {
    const row = event.target instanceof Element ? event.target.closest(".tree-row") : null;
    if (!row) return;
    const id = row.dataset.id;
    selectMenuItem(id);
    if (event.target.closest(".caret") && row.classList.contains("group")) {
      toggleGroupFolded(id);
      renderTree();
    } else {
      paintSelection($("#tree"), ".tree-row", (r) => r.dataset.id === id);
    }
  });
  $("#tree").addEventListener("dblclick", (event) => {
    const row = event.target instanceof Element ? event.target.closest(".tree-row.group") : null;
    if (row) renameGroup(parse(row.dataset.id).i);
  });
  $("#catalogue").addEventListener("click", (event) => {
    const index = catalogueIndexOf(event.target);
    if (index !== null) selectCatalogueRow(index);
  });
  $("#catalogue").addEventListener("dblclick", (event) => {
    const index = catalogueIndexOf(event.target);
    if (index === null) return;
    selectCatalogueRow(index);
    addSelected();
  });
  $("#search").addEventListener("input", () => renderCatalogue());
  $("#menu-up").addEventListener("click", () => move(-1));
  $("#menu-down").addEventListener("click", () => move(1));
  $("#menu-new-group").addEventListener("click", () => newGroup());
  $("#menu-remove").addEventListener("click", () => removeSelected());
  $("#add").addEventListener("click", () => addSelected());
  $("#menu-toggle").addEventListener("change", (event) => setEnhance(event.currentTarget.checked));
}
