// How a snapshot reads in the list: its age, its time, its weight on disk and its reason (a
// reason the producer typed is a note, shown as written).

import { fmt, once } from "./helpers.js";

const REASONS = { auto: "Auto save", manual: "Manual save", "before restore": "Before restore" };
export const SNAP_PREVIEW_NOTICE = "Snapshots run in the Tavrine Studio app.";
const clockFormat = once(() => new Intl.DateTimeFormat("en-GB", { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit" }));

function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

export function ago(time) {
  const d = Math.max(0, nowSeconds() - Number(time || 0));
  if (d < 60) return "just now";
  if (d < 3600) return Math.floor(d / 60) + " min ago";
  if (d < 86400) return Math.floor(d / 3600) + " h ago";
  return Math.floor(d / 86400) + " d ago";
}

export function clock(time) {
  return clockFormat().format(new Date(Number(time || 0) * 1000));
}

export function weight(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1048576) return (b / 1048576).toFixed(1) + " MB";
  return Math.max(1, Math.round(b / 1024)) + " KB";
}

export function label(reason) {
  const text = reason == null ? "" : String(reason);
  if (Object.prototype.hasOwnProperty.call(REASONS, text)) return REASONS[text];
  if (!text) return "Saved";
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// A reason the producer typed: shown as written, in every language.
export function isNote(reason) {
  const text = reason == null ? "" : String(reason);
  return text !== "" && !Object.prototype.hasOwnProperty.call(REASONS, text);
}

export function snapCount(count, word) {
  return `${fmt(count)} ${word}${count === 1 ? "" : "s"}`;
}

export function context(entry) {
  const tracks = Number(entry && entry.tracks) || 0;
  return tracks ? snapCount(tracks, "track") : "";
}

export function isSafetyCopy(entry) {
  return String((entry && entry.reason) || "").toLowerCase() === "before restore";
}
