// The steps an answer takes in Live, grouped under a summary that folds when the turn ends.

import { appendBlock, clearPending, messagesEl, removeEmptyState, scrollChat } from "./chat-transcript.js";
import { $, $$, el } from "./helpers.js";

const ACTIVITY_VISIBLE = 4;

// The group the next step joins, until text or the turn's end closes it.
let activity = null;

// Text came, or the transcript was emptied: the next step starts a new group.
export function endActivity() {
  activity = null;
}

function toolLabel(name) {
  return String(name).replace(/^tavrine_/, "").replace(/_/g, " ");
}

function stepLines(root) {
  return $$(".tool-line.step", root || messagesEl);
}

function isFinished(line) {
  return line.classList.contains("done") || line.classList.contains("failed");
}

export function allStepsFinished() {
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

export function toolStart(name) {
  clearPending();
  if (!activity || !activity.isConnected) activity = newActivity();
  const list = activity;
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

export function toolDone(name, ok) {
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
  activity = null;
}
