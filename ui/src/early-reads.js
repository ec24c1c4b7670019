// The boot's first reads, asked from the page's head (head.js) before the body is read and the
// page's script is fetched and run, and taken by the boot (boot.js) where it would ask them
// itself. The head's script and the page's are bundled apart, so the asked reads pass between
// them on the window, each settled into a record: an early failure is never an unhandled
// rejection, and the boot meets it where it takes the read.

import * as native from "./native.js";
import { fetchJson } from "./state.js";

const HANDOFF = "EARLY_READS";

// The reads, in the order they are asked; the page's default studio files are read beside the
// studio, for a data folder that holds none of its own.
const READS = {
  studio: () => native.loadStudio(),
  account: () => native.hasAccount(),
  thread: () => native.chatHistory(),
  profile: () => fetchJson("data/profile.json"),
  devices: () => fetchJson("data/devices.json"),
};

const settle = (ask) => new Promise((resolve) => resolve(ask())).then((value) => ({ value }), (error) => ({ error }));

// Asks the reads, once. In the browser preview nothing is asked: the boot reads its own files.
export function askEarlyReads() {
  if (!native.NATIVE || window[HANDOFF]) return;
  const asked = {};
  for (const [name, ask] of Object.entries(READS)) asked[name] = settle(ask);
  window[HANDOFF] = asked;
}

// The read the head asked under this name, else asked now.
export function earlyRead(name) {
  const asked = window[HANDOFF] && window[HANDOFF][name];
  if (!asked) return READS[name]();
  return asked.then((record) => ("error" in record ? Promise.reject(record.error) : record.value));
}
