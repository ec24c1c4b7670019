// Chat view: the transcript and how an answer streams into it, from the
// "assistant" events the native side relays (one per line the agent prints).
// The composer and queue are in composer.js, memory in chat-memory.js.

import { fillNewestFirst } from "./backfill.js";
import { splitReplies, wellFormed } from "./chat-text.js";
import { $, $$, el, errorText, toast } from "./helpers.js";
import { MarkdownStream, renderMarkdown } from "./markdown.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { showLoginCard } from "./nav.js";
import { refill, refreshCreditMeter } from "./usage.js";

// What the transcript asks of the parts built on it, handed in once by the boot (mountChat):
// the memory files a learned note and the turn's record; the composer ends a stopped turn, sends
// the next queued message and shows suggested replies; Settings opens the answer report.
let remember = null;
let chatRecordFlush = null;
let stoppedTurnEnded = null;
let stopAcknowledged = null;
let sendQueued = null;
let showReplies = null;
let openAnswerReport = null;

// The turn on screen. Only this module writes it; the composer and the memory change it
// through the functions below.
const chat = {
  busy: false,
  aiEl: null,
  lastAnswer: null,
  activity: null,
  pending: null,
  follow: true,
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
let unitsPerMs = 0;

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
  return (chat.aiEl && streaming.painter && streaming.raw) || "";
}

// The transcript was emptied or replaced: nothing on screen belongs to a turn any more.
export function forgetTurn() {
  endStreamedAnswer();
  filling.length = 0;
  chat.lastAnswer = null;
  chat.activity = null;
  chat.pending = null;
}

const ACTIVITY_VISIBLE = 4;
const FOLLOW_DISTANCE_PX = 80;
const CREDIT_REREAD_MS = [0, 2500, 8000];
// The transcript and the empty state's first look, taken when the chat is mounted.
export let messagesEl = null;
export let EMPTY_STATE = null;

// Types that take the "Thinking…" line away before they are handled.
const CLEARS_PENDING = new Set(["text", "tool", "error", "done", "exit", "stopped", "changes"]);
// What a stopped turn may still say that is a fact about Live or the project,
// not part of the answer on screen: it is kept even after Stop.
const KEPT_AFTER_STOP = new Set(["changes", "remember", "notice"]);

function textOf(value) {
  return typeof value === "string" ? value : "";
}

// ---------- Blocks ----------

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
// live messages but newest first, a task at a time. Answers a promise settled once all are drawn.
export function addSavedMessages(messages) {
  removeEmptyState();
  return fillNewestFirst(messagesEl, messages, (message) => {
    if (message.role === "user") return [el("div", { class: "msg user", text: textOf(message.text) })];
    const bubble = el("div", { class: "msg ai" });
    bubble.dataset.raw = textOf(message.text);
    drawAnswer(bubble);
    return [bubble, reportRow()];
  });
}

function addReportLink(aiEl) {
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

// ---------- Busy state and scrolling ----------

export function setBusy(busy) {
  chat.busy = !!busy;
  $("#composer").classList.toggle("busy", chat.busy);
  $("#chat-send").textContent = chat.busy ? "Stop" : "Send";
  $("#chat-status").textContent = chat.busy ? "Working in your session…" : "Talk to your session.";
}

function distanceFromEnd() {
  return messagesEl.scrollHeight - messagesEl.scrollTop - messagesEl.clientHeight;
}

// The view follows the end of the transcript again, even if the user had scrolled up.
export function followTheEnd() {
  chat.follow = true;
}

export function scrollChat(force) {
  if (force) chat.follow = true;
  if (chat.follow) {
    messagesEl.scrollTop = messagesEl.scrollHeight;
    $("#chat-jump").hidden = true;
  } else {
    $("#chat-jump").hidden = false;
  }
}

// The transcript's own listeners, and the steps of the parts built on it. Each step is named, so
// a part left out stops the page's start instead of failing at the first answer.
export function mountChat(steps) {
  for (const name of ["remember", "chatRecordFlush", "stoppedTurnEnded", "stopAcknowledged", "sendQueued", "showReplies", "openAnswerReport"]) {
    if (typeof steps[name] !== "function") throw new TypeError(`the chat needs the step ${name}`);
  }
  ({ remember, chatRecordFlush, stoppedTurnEnded, stopAcknowledged, sendQueued, showReplies, openAnswerReport } = steps);
  messagesEl = $("#messages");
  EMPTY_STATE = $("#chat-empty").cloneNode(true);

  messagesEl.addEventListener("scroll", () => {
    const follow = distanceFromEnd() < FOLLOW_DISTANCE_PX;
    if (follow && !chat.follow) $("#chat-jump").hidden = true;
    chat.follow = follow;
  });
  $("#chat-jump").addEventListener("click", () => {
    messagesEl.scrollTo({ top: messagesEl.scrollHeight, behavior: "smooth" });
    chat.follow = true;
    $("#chat-jump").hidden = true;
  });
}

// ---------- Pending line ----------

export function showPending() {
  if (chat.pending && chat.pending.isConnected) return;
  removeEmptyState();
  chat.pending = appendBlock(el("div", { class: "tool-line pending" }, el("span", { class: "dot" }), el("span", { text: "Thinking…" })));
  scrollChat();
}

export function clearPending() {
  if (chat.pending) chat.pending.remove();
  chat.pending = null;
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
      if (typeof ev.delta === "string") onTextPiece(ev.delta);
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

function onTextPiece(delta) {
  chat.activity = null;
  if (!chat.aiEl || !chat.aiEl.isConnected || !streaming.painter) startStreamedAnswer();
  streaming.raw += delta;
  chat.lastAnswer = streaming.raw;
  askFrame();
}

function startStreamedAnswer() {
  endStreamedAnswer();
  removeEmptyState();
  chat.aiEl = appendBlock(el("div", { class: "msg ai" }));
  streaming.raw = "";
  streaming.painter = new MarkdownStream(chat.aiEl);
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
  const units = unitsPerMs > 0 ? Math.max(LEAST_SLICE_UNITS, Math.floor(unitsPerMs * FRAME_DRAW_MS)) : FIRST_SLICE_UNITS;
  const slice = drawSlice(units);
  scrollChat();
  if (slice.behind) {
    // The transcript is laid out here when it does not follow the end too, so the slice is
    // measured with its layout; the frame would lay it out next anyway.
    if (!chat.follow) void messagesEl.scrollHeight;
    unitsPerMs = slice.drawn / Math.max(performance.now() - started, 0.1);
    askFrame();
  }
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

function endStreamedAnswer() {
  if (chat.aiEl && streaming.painter) {
    chat.aiEl.dataset.raw = streaming.raw;
    const text = splitReplies(streaming.raw).text;
    if (streaming.painter.drawn !== text) {
      filling.push({ painter: streaming.painter, text });
      askFrame();
    }
  }
  streaming.painter = null;
  streaming.raw = "";
  chat.aiEl = null;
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

// The newest bubble's text, without its replies marker, is filed in the
// project's thread. A stopped answer is filed too: its words so far are part of
// the conversation that History and a restart bring back.
export function fileAnswer(withReplies) {
  if (chat.lastAnswer == null) return;
  const { text, replies } = splitReplies(chat.lastAnswer);
  if (chat.aiEl && streaming.painter) {
    streaming.raw = text;
    chat.aiEl.dataset.raw = text;
    askFrame();
  }
  chat.lastAnswer = null;
  if (withReplies) showReplies(replies);
  addReportLink(chat.aiEl);
  if (NATIVE) native.chatAppend("assistant", wellFormed(text)).catch(() => {});
}

// ---------- Steps ----------

function toolLabel(name) {
  return String(name).replace(/^tavrine_/, "").replace(/_/g, " ");
}

function stepLines(root) {
  return $$(".tool-line.step", root || messagesEl);
}

function isFinished(line) {
  return line.classList.contains("done") || line.classList.contains("failed");
}

function allStepsFinished() {
  return stepLines().every(isFinished);
}

function newActivity() {
  const summaryText = el("span", { class: "activity-count" });
  const summary = el("button", { type: "button", class: "activity-summary" },
    el("span", { class: "dot" }), summaryText, el("span", { class: "chev", "aria-hidden": "true", text: "›" }));
  const reveal = el("button", { type: "button", class: "activity-reveal link-btn" });
  const list = el("div", { class: "activity" }, summary, reveal);
  summary.addEventListener("click", () => list.classList.toggle("open"));
  reveal.addEventListener("click", () => {
    list.classList.add("show-all");
    updateReveal(list);
  });
  removeEmptyState();
  return appendBlock(list);
}

function updateReveal(list) {
  const lines = stepLines(list);
  const hidden = Math.max(0, lines.length - ACTIVITY_VISIBLE);
  lines.forEach((line, i) => line.classList.toggle("older", i < hidden));
  const reveal = $(".activity-reveal", list);
  if (hidden === 0 || list.classList.contains("show-all") || list.classList.contains("folded")) reveal.textContent = "";
  else reveal.textContent = hidden === 1 ? "Show 1 earlier step" : `Show ${hidden} earlier steps`;
  reveal.hidden = reveal.textContent === "";
}

function toolStart(name) {
  clearPending();
  if (!chat.activity || !chat.activity.isConnected) chat.activity = newActivity();
  const list = chat.activity;
  const label = toolLabel(name);
  const lines = stepLines(list);
  let line = lines[lines.length - 1];
  if (line && line === list.lastElementChild && line.dataset.label === label) {
    line.classList.remove("done", "failed");
  } else {
    line = el("div", { class: "tool-line step" }, el("span", { class: "dot" }), el("span", { class: "label", text: label }));
    line.dataset.label = label;
    line.dataset.open = "0";
    list.append(line);
  }
  line.dataset.open = String(Number(line.dataset.open) + 1);
  updateReveal(list);
  scrollChat();
}

function toolDone(name, ok) {
  const label = toolLabel(name);
  const line = stepLines().reverse().find((l) => l.dataset.label === label && Number(l.dataset.open) > 0);
  if (!line) return;
  line.dataset.open = String(Number(line.dataset.open) - 1);
  if (ok !== true) line.dataset.failedFlag = "true";
  if (line.dataset.open === "0") line.classList.add(line.dataset.failedFlag ? "failed" : "done");
}

export function settleTools(stopped) {
  for (const line of stepLines()) {
    if (isFinished(line)) continue;
    line.dataset.open = "0";
    line.classList.add(stopped ? "stopped" : "done");
  }
  for (const list of $$(".activity:not(.folded)", messagesEl)) {
    const n = stepLines(list).length;
    list.classList.add("folded");
    list.classList.remove("open");
    $(".activity-count", list).textContent = n === 1 ? "1 step in Live" : `${n} steps in Live`;
    updateReveal(list);
  }
  chat.activity = null;
}

// ---------- Changes and Undo ----------

const LOWER_CASE_LISTS = new Set(["en", "fr", "es", "it", "pt"]);

function changesSentence(items) {
  const texts = (Array.isArray(items) ? items : []).map((item) => t(textOf(item)));
  if (LOWER_CASE_LISTS.has(LANG)) {
    for (let i = 1; i < texts.length; i++) texts[i] = lowerFirst(texts[i]);
  }
  return texts.join(", ") + ".";
}

// A first word in capitals ("EQ on bass") is a name and keeps its case.
function lowerFirst(text) {
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const word = text.split(/\s/, 1)[0];
  if ([...word].length > 1 && word === word.toUpperCase() && word !== word.toLowerCase()) return text;
  const head = String.fromCodePoint(first);
  return head.toLowerCase() + text.slice(head.length);
}

const UNDO_RESULTS = {
  partial: ["Not fully undone", "Live could not take this answer back exactly. Restore the snapshot taken before it, in Snapshots."],
  undone: ["Undone", "Your set is back to how it was before this answer."],
  nothing: ["Nothing to undo", "Live has nothing left to take back."],
};

function showChanges(ev) {
  for (const older of $$(".changes-card .undo-btn", messagesEl)) {
    older.disabled = true;
    older.title = "Only Tavrine's latest change can be undone from here";
  }
  removeEmptyState();
  const title = el("div", { class: "changes-title", text: "Changed in Live" });
  const line = el("div", { class: "changes-line", "data-no-i18n": "", text: changesSentence(ev.items) });
  const card = el("div", { class: "changes-card" }, el("div", { class: "changes-text" }, title, line));
  if (ev.undo === true) {
    const undo = el("button", { type: "button", class: "btn small undo-btn", text: "Undo",
      title: "Same as Cmd+Z in Live: takes back everything Tavrine changed in this answer" });
    undo.addEventListener("click", () => undoLastTurn(card, undo));
    card.append(undo);
  }
  appendBlock(card);
  scrollChat();
}

async function undoLastTurn(card, button) {
  if (!NATIVE) {
    toast("Undo runs inside the app");
    return;
  }
  button.disabled = true;
  let answer;
  try {
    answer = (await native.undoLastTurn()) || {};
  } catch (e) {
    button.disabled = $$(".changes-card .undo-btn", messagesEl).at(-1) !== button;
    toast(errorText(e), "error");
    return;
  }
  const [heading, sentence] = answer.exact === false ? UNDO_RESULTS.partial
    : answer.undone === true ? UNDO_RESULTS.undone : UNDO_RESULTS.nothing;
  $(".changes-title", card).textContent = heading;
  const line = $(".changes-line", card);
  line.removeAttribute("data-no-i18n");
  line.textContent = sentence;
  card.classList.add("undone");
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
