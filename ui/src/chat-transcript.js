// The chat's transcript: its blocks (messages, saved conversations, the answer report's link
// under an answer), the "Thinking…" line, and following its end as it grows.

import { fillNewestFirst } from "./backfill.js";
import { splitReplies, textOf } from "./chat-text.js";
import { $, el } from "./helpers.js";
import { renderMarkdown } from "./markdown.js";

// Settings' answer report, handed in by the chat's mount.
let openAnswerReport = null;
// The "Thinking…" line while it stands, and whether the view follows the transcript's end.
let pending = null;
let follow = true;

const FOLLOW_DISTANCE_PX = 80;
// The transcript and the empty state's first look, taken when the chat is mounted.
export let messagesEl = null;
export let EMPTY_STATE = null;

export function removeEmptyState() {
  const empty = $("#chat-empty", messagesEl);
  if (empty) empty.remove();
}

// The queue block always stays last, so what an answer adds lands above it.
function keepQueueLast() {
  const queue = $(".queue", messagesEl);
  if (queue && queue !== messagesEl.lastElementChild) messagesEl.append(queue);
}

export function appendBlock(node) {
  messagesEl.append(node);
  keepQueueLast();
  return node;
}

export function addMsg(cls, text) {
  removeEmptyState();
  const node = el("div", { class: "msg " + cls, text: text == null ? "" : String(text) });
  appendBlock(node);
  scrollChat();
  return node;
}

function addAnswerBubble(raw) {
  removeEmptyState();
  const node = appendBlock(el("div", { class: "msg ai" }));
  node.dataset.raw = raw;
  drawAnswer(node);
  return node;
}

// The bubble's content is rebuilt whole from its raw text; a suggested-replies
// marker, whole or half written, is never shown.
function drawAnswer(bubble) {
  bubble.replaceChildren(renderMarkdown(splitReplies(bubble.dataset.raw || "").text));
}

export function addSavedMsg(role, text) {
  if (role === "user") return addMsg("user", text);
  const bubble = addAnswerBubble(textOf(text));
  addReportLink(bubble);
  scrollChat();
  return bubble;
}

// A saved conversation of any length (a reopened thread, a continued conversation), drawn like
// live messages but newest first, a task at a time, and without a live message's drop-in: each
// animation of hundreds lays its message out again, frame after frame. Answers a promise settled
// once all are drawn.
export function addSavedMessages(messages) {
  removeEmptyState();
  return fillNewestFirst(messagesEl, messages, (message) => {
    if (message.role === "user") return [el("div", { class: "msg user saved", text: textOf(message.text) })];
    const bubble = el("div", { class: "msg ai saved" });
    bubble.dataset.raw = textOf(message.text);
    drawAnswer(bubble);
    return [bubble, reportRow()];
  });
}

export function addReportLink(aiEl) {
  if (!aiEl || !aiEl.isConnected) return;
  const next = aiEl.nextElementSibling;
  if (next && next.classList.contains("msg-foot")) return;
  aiEl.after(reportRow());
  keepQueueLast();
}

function reportRow() {
  const link = el("button", { type: "button", class: "msg-report", text: "Report a problem" });
  link.addEventListener("click", () => {
    // The answer report dialog belongs to Settings; it reads the row's neighbours.
    openAnswerReport(link.parentElement);
  });
  return el("div", { class: "msg-foot" }, link);
}

function distanceFromEnd() {
  return messagesEl.scrollHeight - messagesEl.scrollTop - messagesEl.clientHeight;
}

// The view follows the end of the transcript again, even if the user had scrolled up.
export function followTheEnd() {
  follow = true;
}

export function scrollChat(force) {
  if (force) follow = true;
  if (follow) {
    messagesEl.scrollTop = messagesEl.scrollHeight;
    $("#chat-jump").hidden = true;
  } else {
    $("#chat-jump").hidden = false;
  }
}

// Whether the view follows the transcript's end.
export function isFollowing() {
  return follow;
}

// The transcript's own listeners; the answer report's link opens Settings' dialog.
export function mountTranscript(steps) {
  ({ openAnswerReport } = steps);
  messagesEl = $("#messages");
  EMPTY_STATE = $("#chat-empty").cloneNode(true);

  messagesEl.addEventListener("scroll", () => {
    const near = distanceFromEnd() < FOLLOW_DISTANCE_PX;
    if (near && !follow) $("#chat-jump").hidden = true;
    follow = near;
  });
  $("#chat-jump").addEventListener("click", () => {
    messagesEl.scrollTo({ top: messagesEl.scrollHeight, behavior: "smooth" });
    follow = true;
    $("#chat-jump").hidden = true;
  });
}

export function showPending() {
  if (pending && pending.isConnected) return;
  removeEmptyState();
  pending = appendBlock(el("div", { class: "tool-line pending" }, el("span", { class: "dot" }), el("span", { text: "Thinking…" })));
  scrollChat();
}

export function clearPending() {
  if (pending) pending.remove();
  pending = null;
}

// The transcript was emptied: the "Thinking…" line went with it.
export function forgetPending() {
  pending = null;
}
