// One-time notices about the engine; each is said at most once in the page's life.

import { toast } from "./helpers.js";

const saidEngineNotices = new Set();

export function showEngineStatus(status) {
  if (!status || typeof status !== "object") return;
  const say = (key, message, kind) => {
    if (saidEngineNotices.has(key)) return;
    saidEngineNotices.add(key);
    toast(message, kind);
  };
  if (status.live_script === "installed") {
    say("live-installed", "Tavrine is installed in Live. In Live: Settings > Link, Tempo & MIDI, pick Tavrine as a Control Surface.");
  }
  if (status.live_script === "updated") {
    say("live-updated", "Tavrine's script in Live was updated. Restart Live to use it.");
  }
  if (status.setup === "running") {
    say("setup-running", "Preparing Tavrine for its first use. This takes a minute or two.");
  }
  if (status.setup === "done" && saidEngineNotices.has("setup-running")) {
    say("setup-done", "Tavrine is ready");
  }
  if (status.setup === "error") {
    const message = typeof status.message === "string" && status.message ? status.message
      : "Tavrine could not finish setting up.";
    say("setup-error", message, "error");
  }
}
