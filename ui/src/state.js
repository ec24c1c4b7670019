// The studio as the page holds it, which several views share: the profile, the Quick Add menu
// (devices), the plugin catalogue, what is selected in the menu editor and the catalogue, which
// menu groups are folded, and the boot's marks. Views read it here and change it only through
// the functions below (the profile's and menu's own entries are edited in place by their views).

import { swapItems } from "./helpers.js";

export const state = {
  profile: null,
  devices: [],
  catalogue: [],
  // "engine" while the catalogue is the one shipped with the engine, which Live never saw;
  // anything else is a catalogue read from Live (or none).
  catalogueFrom: "live",
  sel: null,
  catSel: null,
  closed: new Set(),
  firstRun: false,
  loaded: false,
  welcomeReturn: false,
};

export function setProfile(profile) {
  state.profile = profile;
}

export function setDevices(devices) {
  state.devices = devices;
}

export function setCatalogue(catalogue, from = state.catalogueFrom) {
  state.catalogue = catalogue;
  state.catalogueFrom = from;
}

// Whether the catalogue's entries were listed by Live: the shipped one only stands in until then.
export function catalogueReadFromLive() {
  return state.catalogueFrom !== "engine";
}

export function setFirstRun(firstRun) {
  state.firstRun = firstRun;
}

export function markLoaded() {
  state.loaded = true;
}

// The menu editor's selection: "g3" a group, "d5" a device, "g3.1" a device in a group, or null.
export function selectMenuItem(id) {
  state.sel = id;
}

export function selectCatalogueEntry(index) {
  state.catSel = index;
}

export function setClosedGroups(closed) {
  state.closed = closed;
}

// A group's caret: folded groups open, open groups fold.
export function toggleGroupFolded(id) {
  if (state.closed.has(id)) state.closed.delete(id);
  else state.closed.add(id);
}

// The Quick Add menu's top level: a device or group added at the end (answers its index),
// removed, or two swapped. What is inside an entry its view edits in place.
export function addMenuEntry(entry) {
  state.devices.push(entry);
  return state.devices.length - 1;
}

export function removeMenuEntry(index) {
  state.devices.splice(index, 1);
}

export function swapMenuEntries(a, b) {
  swapItems(state.devices, a, b);
}

// The sign-in was started from the welcome guide, which it returns to.
export function setWelcomeReturn(flag) {
  state.welcomeReturn = flag;
}

export async function fetchJson(path) {
  const answer = await fetch(path);
  if (!answer.ok) throw new Error(`${path}: ${answer.status}`);
  return answer.json();
}
