// History view: the saved conversations, newest first; one can be reread,
// deleted, or continued in the chat.

import { fillNewestFirst } from "./backfill.js";
import { addDivider, continueRecord, forgetRecord, newChat } from "./chat-memory.js";
import { wellFormed } from "./chat-text.js";
import { addSavedMessages, messagesEl, scrollChat } from "./chat-transcript.js";
import { forgetTurn, isBusy } from "./chat.js";
import { clearQueue, inputEl, signedIn } from "./composer.js";
import { $, $$, el, errorText, followOpening, toast, verbatim, whileBusy } from "./helpers.js";
import { renderMarkdown } from "./markdown.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { onViewOpened, show, showLoginCard } from "./nav.js";
import { clearRows, drawRows } from "./row-list.js";

let historyOpen = null;
let historyListEl = null;
let historyViewerEl = null;
let historyBarEl = null;

function openHistory() {
  historyViewerEl.hidden = true;
  historyBarEl.classList.remove("confirming");
  historyListEl.hidden = false;
  loadHistoryList();
}

async function loadHistoryList() {
  let chats = [];
  if (NATIVE) {
    try {
      const answer = await native.listChats();
      chats = Array.isArray(answer) ? answer : [];
    } catch (e) {
      chats = [];
    }
  }
  renderHistoryList(chats);
}

const HISTORY_DATE_OPTIONS = { dateStyle: "medium", timeStyle: "short" };
// One formatter per locale, made once: making one per row is most of a long list's cost.
const historyFormats = new Map();

function historyFormat(locale) {
  if (!historyFormats.has(locale)) {
    let format;
    try {
      format = new Intl.DateTimeFormat(locale, HISTORY_DATE_OPTIONS);
    } catch (e) {
      format = new Intl.DateTimeFormat("en-US", HISTORY_DATE_OPTIONS);
    }
    historyFormats.set(locale, format);
  }
  return historyFormats.get(locale);
}

function historyDate(startedAt) {
  const when = typeof startedAt === "string" ? new Date(startedAt) : null;
  if (!when || Number.isNaN(when.getTime())) return "";
  return historyFormat(LOCALES[LANG] || "en-US").format(when);
}

function historyEmptyLine() {
  return el("p", { class: "small muted history-empty", text: "No conversations yet. Ask Tavrine anything and it will be kept here." });
}

// Every opening draws the rows afresh (no row keeps a question from before); only those in view
// are built.
function renderHistoryList(chats) {
  const rows = (Array.isArray(chats) ? chats : []).filter((c) => c && typeof c.id === "string" && c.id);
  if (!rows.length) {
    clearRows(historyListEl, historyEmptyLine());
    return;
  }
  clearRows(historyListEl);
  drawRows(historyListEl, rows, HISTORY_ROWS);
}

// A row asking whether to delete keeps its question when scrolled away.
const HISTORY_ROWS = { key: (entry) => entry.id, look: () => "", build: historyRow, held: (row) => row.classList.contains("confirming") };

function historyRow(entry) {
  const titled = typeof entry.title === "string" && entry.title !== "";
  // The producer's titles stay as written; the word standing in for a missing one is the page's
  // own, so it is shown in the page's language.
  const title = titled
    ? verbatim("span", { class: "history-item-title" }, entry.title)
    : el("span", { class: "history-item-title", text: "Untitled" });
  const open = el("button", { type: "button", class: "history-open" },
    title,
    // Already written in the page's language, by the browser.
    el("span", { class: "history-item-date", "data-no-i18n": "", text: historyDate(entry.started_at) }));
  const bin = el("button", { type: "button", class: "history-bin", title: "Delete", "aria-label": "Delete this conversation" },
    binIcon());
  const cancel = el("button", { type: "button", class: "btn small ghost", text: "Cancel" });
  const yes = el("button", { type: "button", class: "btn small danger-solid", text: "Delete" });
  const confirm = el("div", { class: "history-confirm" }, el("span", { text: "Delete this conversation?" }),
    el("span", { class: "confirm-answers" }, cancel, yes));
  const row = el("div", { class: "history-item" }, open, bin, confirm);

  open.addEventListener("click", () => openSavedChat(entry.id));
  bin.addEventListener("click", () => {
    for (const other of $$(".history-item.confirming", historyListEl)) other.classList.remove("confirming");
    row.classList.add("confirming");
    followOpening(row, 0);
  });
  cancel.addEventListener("click", () => row.classList.remove("confirming"));
  yes.addEventListener("click", () => whileBusy(yes, async () => {
    if (!(await deleteChat(entry.id))) return;
    row.remove();
    if (!$(".history-item", historyListEl)) clearRows(historyListEl, historyEmptyLine());
  }));
  return row;
}

function binIcon() {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
  path.setAttribute("d", "M6 1.5h4l.5 1.5H14v1.5H2V3h3.5zM3.5 5.5h9l-.7 9h-7.6zM6.2 7v6h1.1V7zm2.5 0v6h1.1V7z");
  svg.append(path);
  return svg;
}

async function openSavedChat(id) {
  if (!NATIVE) return;
  let record;
  try {
    record = await native.loadChat(id);
  } catch (e) {
    return;
  }
  if (!record || typeof record !== "object") return;
  // The listed id names the file; a record edited on disk cannot point elsewhere.
  historyOpen = Object.assign({}, record, { id });
  const area = $("#history-messages");
  area.replaceChildren();
  historyBarEl.classList.remove("confirming");
  historyListEl.hidden = true;
  historyViewerEl.hidden = false;
  // Shown first, so the newest messages are laid out and in sight from the first step on.
  fillNewestFirst(area, savedMessages(record), (message) => {
    if (message.role === "user") return [el("div", { class: "msg user saved", text: message.text })];
    const bubble = el("div", { class: "msg ai saved" });
    bubble.append(renderMarkdown(message.text));
    return [bubble];
  }, $("#view-history"));
}

function savedMessages(record) {
  return (Array.isArray(record.messages) ? record.messages : []).filter((m) => m && typeof m.text === "string");
}

export async function deleteChat(id) {
  try {
    await native.deleteChat(id);
  } catch (e) {
    toast("Could not delete it: " + errorText(e), "error");
    return false;
  }
  // Gone from the disk: New chat must not write it back.
  if (forgetRecord(id)) await newChat();
  if (historyOpen && historyOpen.id === id) historyOpen = null;
  toast("Conversation deleted");
  return true;
}

async function continueChat() {
  const record = historyOpen;
  if (!record) return;
  if (!signedIn()) {
    showLoginCard(true);
    return;
  }
  if (isBusy()) {
    toast("Tavrine is still answering. Try again in a moment.");
    return;
  }
  if (NATIVE) {
    try {
      await native.chatReset();
    } catch (e) {
      // The agent keeps its conversation; the context below still goes out.
    }
  }
  const messages = savedMessages(record).map((m) => ({ role: m.role === "user" ? "user" : "ai", text: wellFormed(m.text) }));
  const title = typeof record.title === "string" ? record.title : "";
  continueRecord({
    id: String(record.id),
    title,
    started_at: typeof record.started_at === "string" ? record.started_at : new Date().toISOString(),
    messages,
  });
  forgetTurn();
  clearQueue();
  await layAside($("#history-messages"));
  messagesEl.replaceChildren();
  addDivider(`Continuing “${title || "an earlier conversation"}”`);
  // The chat shows first, so the newest messages are laid out and in sight from the first step on.
  show("assistant");
  addSavedMessages(messages);
  scrollChat(true);
  inputEl.focus();
}

// The reread conversation's messages go a few at a time, oldest first, each part in a task of its
// own: taken away with the view's switch, a long conversation's layout went in the same task as the
// chat's. History opens at its list again anyway (openHistory).
const LAY_ASIDE_STEP = 60;
async function layAside(area) {
  while (area.childElementCount > LAY_ASIDE_STEP) {
    for (let i = 0; i < LAY_ASIDE_STEP; i++) area.firstElementChild.remove();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  area.replaceChildren();
}

// History: the open conversation's bar and the list read again when the view opens.
export function mountHistory() {
  historyListEl = $("#history-list");
  historyViewerEl = $("#history-viewer");
  historyBarEl = $("#history-bar");
  $("#history-back").addEventListener("click", () => {
    historyViewerEl.hidden = true;
    historyListEl.hidden = false;
  });
  $("#history-delete").addEventListener("click", () => historyBarEl.classList.add("confirming"));
  $("#history-delete-cancel").addEventListener("click", () => historyBarEl.classList.remove("confirming"));
  $("#history-delete-yes").addEventListener("click", (event) => whileBusy(event.currentTarget, async () => {
    if (!historyOpen) return;
    historyBarEl.classList.remove("confirming");
    if (!(await deleteChat(historyOpen.id))) return;
    historyViewerEl.hidden = true;
    historyListEl.hidden = false;
    await loadHistoryList();
  }));
  $("#history-continue").addEventListener("click", (event) => whileBusy(event.currentTarget, continueChat));
  onViewOpened("history", openHistory);
}
