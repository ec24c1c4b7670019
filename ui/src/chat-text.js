// The conversation's text rules: text cut and made well-formed for the native side's JSON,
// and the suggested replies the agent appends to an answer split from what it says.

const REPLIES_MAX = 3;

// A field of an event or of a saved message that should be text: itself, or "" when it is not.
export function textOf(value) {
  return typeof value === "string" ? value : "";
}

// Cuts text to at most `max` UTF-16 units without splitting a surrogate pair:
// a lone half would make the record's JSON unreadable to the native side.
export function cutText(text, max) {
  const value = String(text == null ? "" : text);
  if (value.length <= max) return value;
  let end = max;
  const last = value.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return value.slice(0, end);
}

// Replaces every lone surrogate with U+FFFD, as a strict JSON reader needs. The engine's own scan,
// which copies nothing when there is nothing to mend: a long answer is filed whole when it ends,
// in the same task as its last pieces, and a regular expression for lone halves took 5 ms there on
// 160 KB in the window's engine.
export function wellFormed(text) {
  const value = String(text == null ? "" : text);
  return value.isWellFormed() ? value : value.toWellFormed();
}

const REPLIES_MARKER = /^\[\[replies:([\s\S]*)\]\][ \t]*$/i;
const REPLIES_START = "[[replies:";

export function splitReplies(raw) {
  const text = String(raw == null ? "" : raw);
  const lower = text.toLowerCase();
  // The marker starts at the first "[[replies:" from which the whole rest is one marker.
  for (let at = lower.indexOf(REPLIES_START); at >= 0; at = lower.indexOf(REPLIES_START, at + 1)) {
    const m = REPLIES_MARKER.exec(text.slice(at));
    if (m) {
      const replies = m[1].split("|").map((r) => r.trim()).filter(Boolean).slice(0, REPLIES_MAX);
      return { text: text.slice(0, at).trimEnd(), replies };
    }
  }
  // A marker still being written is hidden as soon as its "[[" shows.
  const candidate = text.lastIndexOf("[[");
  if (candidate >= 0) {
    const head = lower.slice(candidate, candidate + REPLIES_START.length);
    if (REPLIES_START.startsWith(head) && !text.includes("]]", candidate)) {
      return { text: text.slice(0, candidate).trimEnd(), replies: [] };
    }
  }
  return { text, replies: [] };
}

