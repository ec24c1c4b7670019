// The answer under way: its text pieces drawn into its bubble a frame at a time, and the answer
// filed in the project's thread when it ends.

import { splitReplies, wellFormed } from "./chat-text.js";
import { addReportLink, appendBlock, isFollowing, messagesEl, removeEmptyState, scrollChat } from "./chat-transcript.js";
import { el } from "./helpers.js";
import { MarkdownStream } from "./markdown.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";

// The composer's suggested replies, handed in by the chat's mount.
let showReplies = null;
// The bubble the answer under way is drawn into, and the newest answer's text until it is filed.
let aiEl = null;
let lastAnswer = null;

// The answer bubble that text pieces extend. Its raw text is kept here while it streams, and
// drawn at most once per animation frame: a long answer arrives in thousands of pieces, and one
// render and one scroll per piece would make its cost grow with the square of its length. When
// the bubble ends, the raw text goes onto the element at once; its drawing may still be behind.
const streaming = { raw: "", painter: null };

// What a frame may spend drawing answer text, rendering it and laying out the transcript; the
// painting that follows costs about the same whatever was drawn, and the whole frame stays well
// under the 50 ms a task may take. The native side can hand over a whole long answer in one go
// (thousands of pieces): drawn by time rather than by a count of characters, a fast machine draws
// it in a few frames and a slow or busy one in more, each frame as short on both.
const FRAME_DRAW_MS = 16;
// A frame's slice of text is sized from what the last full slice cost here (rendered and laid
// out). The first slice of a page is this long, laid out with cold caches; no slice is shorter
// than the least, which one frame always affords.
const FIRST_SLICE_UNITS = 2000;
const LEAST_SLICE_UNITS = 256;
// The engine's clock tells time in whole milliseconds: a slice drawn within one reads as none, and
// its rate as ten times or more what it is (a frame then drew the whole rest of a long answer in
// one task). A slice's time counts as at least this, and a slice is at most twice the last one
// measured, so one misread measurement cannot make one frame draw far more than the frame before.
const CLOCK_STEP_MS = 1;
const SLICE_GROWTH = 2;
let unitsPerMs = 0;
let lastSliceUnits = 0;

// Ended answers whose drawing is still behind their text, oldest first: { painter, text }.
// They keep their place in the transcript; what came after them is already placed below.
const filling = [];
let frameAsked = 0;

// The next message starts a new answer bubble instead of adding to the last one.
export function endAnswerBubble() {
  endStreamedAnswer();
}

// What the answer under way has said so far, or "" when there is none.
export function answerSoFar() {
  return (aiEl && streaming.painter && streaming.raw) || "";
}

// The transcript was emptied or replaced: no answer on screen is under way or waits to be filed.
export function forgetAnswer() {
  endStreamedAnswer();
  filling.length = 0;
  lastAnswer = null;
}

export function mountChatAnswer(steps) {
  ({ showReplies } = steps);
}

export function onTextPiece(delta) {
  if (!aiEl || !aiEl.isConnected || !streaming.painter) startStreamedAnswer();
  streaming.raw += delta;
  lastAnswer = streaming.raw;
  askFrame();
}

function startStreamedAnswer() {
  endStreamedAnswer();
  removeEmptyState();
  aiEl = appendBlock(el("div", { class: "msg ai" }));
  streaming.raw = "";
  streaming.painter = new MarkdownStream(aiEl);
}

function askFrame() {
  if (!frameAsked) frameAsked = requestAnimationFrame(drawFrame);
}

// The transcript follows the end at the next frame. Scrolling now would lay out, in the task that
// asks, everything added since the last frame, and the frame lays it out anyway.
export function scrollChatAtNextFrame() {
  askFrame();
}

// Draws what waits, as much as the frame's time allows: the ended answers first, oldest first,
// then the answer under way. A bubble shows the rendering of the start of its text drawn so far; a
// suggested-replies marker, whole or half written, is never shown.
function drawFrame() {
  frameAsked = 0;
  const started = performance.now();
  const slice = drawSlice(sliceUnits());
  scrollChat();
  if (slice.behind) {
    // The transcript is laid out here when it does not follow the end too, so the slice is
    // measured with its layout; the frame would lay it out next anyway.
    if (!isFollowing()) void messagesEl.scrollHeight;
    unitsPerMs = slice.drawn / Math.max(performance.now() - started, CLOCK_STEP_MS);
    lastSliceUnits = slice.drawn;
    askFrame();
  }
}

// The units the next frame may draw: what the frame's time allows at the rate the last full slice
// showed, at most twice that slice.
function sliceUnits() {
  if (!(unitsPerMs > 0)) return FIRST_SLICE_UNITS;
  const byTime = Math.floor(unitsPerMs * FRAME_DRAW_MS);
  return Math.max(LEAST_SLICE_UNITS, Math.min(byTime, SLICE_GROWTH * lastSliceUnits));
}

// Draws at most `units` more of the waiting text, and at least one block, so a block longer than
// any slice still gets drawn; answers the units drawn and whether any still wait.
function drawSlice(units) {
  let budget = units;
  const draw = (painter, text) => {
    if (budget > 0) budget -= painter.advance(text, budget, budget === units);
    return painter.drawn === text;
  };
  while (filling.length) {
    const { painter, text } = filling[0];
    if (painter.target.isConnected && !draw(painter, text)) break;
    filling.shift();
  }
  const behind = filling.length > 0 ||
    (streaming.painter !== null && !draw(streaming.painter, splitReplies(streaming.raw).text));
  return { drawn: units - budget, behind };
}

export function endStreamedAnswer() {
  if (aiEl && streaming.painter) {
    aiEl.dataset.raw = streaming.raw;
    const text = splitReplies(streaming.raw).text;
    if (streaming.painter.drawn !== text) {
      filling.push({ painter: streaming.painter, text });
      askFrame();
    }
  }
  streaming.painter = null;
  streaming.raw = "";
  aiEl = null;
}

// The newest bubble's text, without its replies marker, is filed in the
// project's thread. A stopped answer is filed too: its words so far are part of
// the conversation that History and a restart bring back.
export function fileAnswer(withReplies) {
  if (lastAnswer == null) return;
  const { text, replies } = splitReplies(lastAnswer);
  if (aiEl && streaming.painter) {
    streaming.raw = text;
    aiEl.dataset.raw = text;
    askFrame();
  }
  lastAnswer = null;
  if (withReplies) showReplies(replies);
  addReportLink(aiEl);
  if (NATIVE) native.chatAppend("assistant", wellFormed(text)).catch(() => {});
}
