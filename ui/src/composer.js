// The composer: sending, Stop, the queue of messages typed while an answer is
// under way, and the suggested replies an answer may end with.

import { endAnswerBubble, fileAnswer, scrollChatAtNextFrame } from "./chat-answer.js";
import { chatRecordAddUser, chatRecordFlush, recentTurns, sendContext } from "./chat-memory.js";
import { settleTools } from "./chat-steps.js";
import { wellFormed } from "./chat-text.js";
import { addMsg, appendBlock, clearPending, followTheEnd, messagesEl, removeEmptyState, scrollChat, showPending } from "./chat-transcript.js";
import { isBusy, isStopping, setBusy, setStopping } from "./chat.js";
import { $, $$, el, errorText, fittingText, onResize } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { showLoginCard } from "./nav.js";
import { SESSION_EXPIRED, sessionExpired, signedInAccess } from "./session.js";

const COMPOSER_MAX_PX = 180;
const QUEUE_AFTER_STOP_MS = 300;
// The native side ends an agent that is still busy 3 s after Stop; past that
// the stopped turn cannot speak any more, whatever it printed last.
const STOPPED_TURN_LIMIT_MS = 3500;
// The agent says "stopped" and, when an answer was under way, "done" right
// after it; past this the stopped turn has nothing left to say.
const STOPPED_ACK_GRACE_MS = 300;
let composerEl = null;
export let inputEl = null;
let sendEl = null;
let stoppedTurnTimer = null;
// Counts the messages sent, so a message whose context was still going out when
// its turn ended never reaches the agent in a later turn.
let sendCount = 0;
// Messages typed while an answer is under way, oldest first: { text, bubble }.
let queue = [];

export function signedIn() {
  return signedInAccess();
}

async function send(rawText) {
  const text = wellFormed(rawText).trim();
  if (!signedIn()) {
    showLoginCard(true);
    return;
  }
  if (!text || isBusy()) return;
  clearReplies();
  const recent = recentTurns();
  followTheEnd();
  addMsg("user", text);
  scrollChat(true);
  inputEl.value = "";
  fitComposer();
  if (!NATIVE) {
    addMsg("err", "The chat runs in the Tavrine Studio app, not in a browser preview.");
    return;
  }
  chatRecordAddUser(text);
  native.chatAppend("user", text).catch(() => {});
  setBusy(true);
  const mine = ++sendCount;
  endAnswerBubble();
  showPending();
  await sendContext(recent);
  if (!isBusy() || mine !== sendCount) return;
  try {
    await native.chatSend(text);
  } catch (e) {
    const message = errorText(e);
    clearPending();
    addMsg("err", message);
    setBusy(false);
    // Only a refused session leaves the chat; a lost connection keeps the view and the session.
    if (message === SESSION_EXPIRED) sessionExpired();
    else if (/sign in|session|credit/i.test(message)) showLoginCard(true);
  }
}

function stop() {
  if (NATIVE) native.chatStop().catch(() => {});
  clearPending();
  settleTools(true);
  fileAnswer(false);
  chatRecordFlush();
  addMsg("err", "Stopped.");
  endAnswerBubble();
  setBusy(false);
  if (NATIVE) awaitStoppedTurn();
  else setTimeout(sendQueued, QUEUE_AFTER_STOP_MS);
}

// Until the stopped turn's own end arrives, its late events are dropped and
// queued messages wait, so they never mix with the next turn.
export function awaitStoppedTurn() {
  setStopping(true);
  clearTimeout(stoppedTurnTimer);
  stoppedTurnTimer = setTimeout(stoppedTurnEnded, STOPPED_TURN_LIMIT_MS);
}

// The stopped turn said its last word ("done" or "exit"), or can no longer.
export function stoppedTurnEnded() {
  if (!isStopping()) return;
  setStopping(false);
  clearTimeout(stoppedTurnTimer);
  setTimeout(sendQueued, QUEUE_AFTER_STOP_MS);
}

// "stopped" came: a "done" of the stopped answer follows at once or never.
export function stopAcknowledged() {
  clearTimeout(stoppedTurnTimer);
  stoppedTurnTimer = setTimeout(stoppedTurnEnded, STOPPED_ACK_GRACE_MS);
}

// While an answer is under way, or a stopped one may still speak, a message
// waits in the queue: sent now, it would be swallowed by the stopped turn.
function mustWait() {
  return isBusy() || (isStopping() && signedIn());
}

export function mountComposer() {
  composerEl = $("#composer");
  inputEl = $("#chat-input");
  sendEl = $("#chat-send");
  composerEl.addEventListener("submit", (event) => {
    event.preventDefault();
    const byButton = event.submitter === sendEl;
    if (isBusy() && byButton) {
      stop();
    } else if (mustWait()) {
      queueMessage(inputEl.value);
    } else {
      send(inputEl.value);
    }
  });
  inputEl.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.shiftKey || event.isComposing) return;
    event.preventDefault();
    composerEl.requestSubmit();
  });
  inputEl.addEventListener("input", fitComposer);
  window.addEventListener("resize", fitComposer);
  // Also when the chat is shown: the invitation is chosen on the field as it is seen.
  onResize(inputEl, setComposerPlaceholder);
  // Suggestions of the empty state and reply buttons send what they say.
  messagesEl.addEventListener("click", (event) => {
    if (!(event.target instanceof Element)) return;
    const chip = event.target.closest(".chip-btn");
    if (!chip || !messagesEl.contains(chip)) return;
    const value = chip.dataset.reply;
    const text = value !== undefined ? value : chip.textContent;
    if (mustWait()) queueMessage(text, { keepComposer: true });
    else send(text);
  });
}

// ---------- Queue ----------

function queueNote() {
  const note = $(".queue .queued-note", messagesEl);
  if (note) note.textContent = queue.length > 1 ? "Sent one by one when Tavrine finishes" : "Sends when Tavrine finishes";
}

// A suggestion clicked while waiting leaves what is being typed in the composer.
function queueMessage(rawText, { keepComposer = false } = {}) {
  const text = String(rawText == null ? "" : rawText).trim();
  if (!text) return;
  let block = $(".queue", messagesEl);
  if (!block) {
    removeEmptyState();
    block = appendBlock(el("div", { class: "queue" }, el("div", { class: "queued-note" })));
  }
  const bubble = el("div", { class: "msg user queued", text });
  $(".queued-note", block).before(bubble);
  queue.push({ text, bubble });
  queueNote();
  if (!keepComposer) {
    inputEl.value = "";
    fitComposer();
  }
  scrollChat(true);
}

export function sendQueued() {
  if (!queue.length || isBusy() || isStopping()) return;
  const next = queue.shift();
  next.bubble.remove();
  if (queue.length) queueNote();
  else $$(".queue", messagesEl).forEach((block) => block.remove());
  send(next.text);
}

export function clearQueue() {
  queue = [];
  $$(".queue", messagesEl).forEach((block) => block.remove());
}

// ---------- Suggested replies ----------

export function showReplies(replies) {
  clearReplies();
  if (!Array.isArray(replies) || !replies.length || !signedIn()) return;
  const numbered = replies.length > 1;
  const block = el("div", { class: "reply-chips" });
  replies.forEach((reply, i) => {
    const button = el("button", { type: "button", class: "chip-btn reply-chip" });
    button.dataset.reply = reply;
    if (numbered) button.append(el("span", { class: "reply-n", text: `${i + 1}.` }));
    button.append(document.createTextNode(reply));
    block.append(button);
  });
  appendBlock(block);
  // They come with the answer's end, often in the task that brings its last pieces.
  scrollChatAtNextFrame();
}

// The placeholder does not depend on the replies, and measuring it here would lay out, in the task
// that ends an answer, all the text the answer's last pieces brought.
function clearReplies() {
  $$(".reply-chips").forEach((block) => block.remove());
}

// ---------- Size and placeholder ----------

export function fitComposer() {
  inputEl.style.height = "auto";
  if (inputEl.value) {
    const height = Math.min(inputEl.scrollHeight, COMPOSER_MAX_PX);
    inputEl.style.height = height + "px";
    inputEl.style.overflowY = inputEl.scrollHeight > COMPOSER_MAX_PX ? "auto" : "hidden";
  } else {
    inputEl.style.height = "";
    inputEl.style.overflowY = "hidden";
  }
  setComposerPlaceholder();
}

// Longest first: a narrow window or a long language takes the first that stays on one line.
const SIGNED_IN_PLACEHOLDERS = ["Ask Tavrine anything about your session…", "Ask Tavrine…", "Message…"];
const SIGNED_OUT_PLACEHOLDERS = ["Sign in to talk to Tavrine…", "Sign in…"];

function defaultPlaceholder() {
  return fittingText(inputEl, signedIn() ? SIGNED_IN_PLACEHOLDERS : SIGNED_OUT_PLACEHOLDERS);
}

export function setComposerPlaceholder() {
  inputEl.placeholder = defaultPlaceholder();
}
