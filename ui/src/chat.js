// Chat view: the turn on screen, driven by the "assistant" events the native
// side relays (one per line the agent prints). Its parts: the transcript
// (chat-transcript.js), the answer under way (chat-answer.js), the steps in Live
// (chat-steps.js) and the changes with their Undo (chat-changes.js). The
// composer and queue are in composer.js, memory in chat-memory.js.

import { endStreamedAnswer, fileAnswer, forgetAnswer, mountChatAnswer, onTextPiece } from "./chat-answer.js";
import { showChanges } from "./chat-changes.js";
import { allStepsFinished, endActivity, settleTools, toolDone, toolStart } from "./chat-steps.js";
import { textOf } from "./chat-text.js";
import { addMsg, appendBlock, clearPending, forgetPending, mountTranscript, removeEmptyState, scrollChat, showPending } from "./chat-transcript.js";
import { $, el } from "./helpers.js";
import { showLoginCard } from "./nav.js";
import { refill, refreshCreditMeter } from "./usage.js";

// What the turn asks of the parts built on it, handed in once by the boot (mountChat): the
// memory files a learned note and the turn's record; the composer ends a stopped turn and sends
// the next queued message. The answer and the transcript take theirs (the suggested replies,
// Settings' answer report) from the same mount.
let remember = null;
let chatRecordFlush = null;
let stoppedTurnEnded = null;
let stopAcknowledged = null;
let sendQueued = null;

// The turn on screen. Only this module writes it; the composer and the memory change it
// through the functions below.
const chat = {
  busy: false,
  // Set by Stop until the stopped turn's own end arrives: events carry no turn
  // number, so without this a late "done" would end the next turn on screen.
  stopping: false,
};

export function isBusy() {
  return chat.busy;
}

export function isStopping() {
  return chat.stopping;
}

export function setStopping(stopping) {
  chat.stopping = !!stopping;
}

// The transcript was emptied or replaced: nothing on screen belongs to a turn any more.
export function forgetTurn() {
  forgetAnswer();
  endActivity();
  forgetPending();
}

const CREDIT_REREAD_MS = [0, 2500, 8000];

// Types that take the "Thinking…" line away before they are handled.
const CLEARS_PENDING = new Set(["text", "tool", "error", "done", "exit", "stopped", "changes"]);
// What a stopped turn may still say that is a fact about Live or the project,
// not part of the answer on screen: it is kept even after Stop.
const KEPT_AFTER_STOP = new Set(["changes", "remember", "notice"]);

export function setBusy(busy) {
  chat.busy = !!busy;
  $("#composer").classList.toggle("busy", chat.busy);
  $("#chat-send").textContent = chat.busy ? "Stop" : "Send";
  $("#chat-status").textContent = chat.busy ? "Working in your session…" : "Talk to your session.";
}

// The steps of the parts built on the transcript, and its own listeners. Each step is named, so
// a part left out stops the page's start instead of failing at the first answer.
export function mountChat(steps) {
  for (const name of ["remember", "chatRecordFlush", "stoppedTurnEnded", "stopAcknowledged", "sendQueued", "showReplies", "openAnswerReport"]) {
    if (typeof steps[name] !== "function") throw new TypeError(`the chat needs the step ${name}`);
  }
  ({ remember, chatRecordFlush, stoppedTurnEnded, stopAcknowledged, sendQueued } = steps);
  mountChatAnswer({ showReplies: steps.showReplies });
  mountTranscript({ openAnswerReport: steps.openAnswerReport });
}

// ---------- Events ----------

export function onAssistant(ev) {
  if (!ev || typeof ev !== "object" || Array.isArray(ev)) return;
  const type = ev.type;
  if (chat.stopping && !KEPT_AFTER_STOP.has(type)) {
    if (type === "done" || type === "exit") stoppedTurnEnded();
    else if (type === "stopped") stopAcknowledged();
    return;
  }
  if (CLEARS_PENDING.has(type)) clearPending();
  switch (type) {
    case "text":
      if (typeof ev.delta === "string") {
        endActivity();
        onTextPiece(ev.delta);
      }
      break;
    case "tool":
      endStreamedAnswer();
      toolStart(textOf(ev.name));
      break;
    case "tool_done":
      toolDone(textOf(ev.name), ev.ok);
      if (chat.busy && allStepsFinished()) showPending();
      break;
    case "remember":
      if (typeof ev.note === "string") remember(ev.note);
      break;
    case "changes":
      showChanges(ev);
      break;
    case "notice":
      console.warn("Tavrine:", textOf(ev.message));
      break;
    case "error":
      onAssistantError(textOf(ev.message));
      break;
    case "done":
    case "exit":
      endTurn(type === "done");
      break;
    default:
      // "stopped" only takes the pending line away; unknown types are ignored.
      break;
  }
}

function onAssistantError(message) {
  if (/out of credits|\(\s*402\s*\)/i.test(message)) {
    showOutOfCredits();
    return;
  }
  addMsg("err", message);
  if (/sign in|session|key/i.test(message)) showLoginCard(true);
}

// "done" or "exit": the answer's final text is filed and the record written.
function endTurn(withReplies) {
  settleTools(false);
  setTimeout(() => sendQueued(), 0);
  fileAnswer(withReplies);
  chatRecordFlush();
  endStreamedAnswer();
  setBusy(false);
  for (const delay of CREDIT_REREAD_MS) setTimeout(refreshCreditMeter, delay);
}

// ---------- Out of credits ----------

function showOutOfCredits() {
  endStreamedAnswer();
  removeEmptyState();
  const when = typeof refill === "function" ? refill() : "next month";
  appendBlock(el("div", { class: "credit-card" },
    el("div", { class: "credit-card-title", text: "Out of credits" }),
    el("p", { text: `All of this month's credit is used. It refills on ${when}.` })));
  scrollChat();
  refreshCreditMeter();
}
