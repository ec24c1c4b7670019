// What the chat remembers: the open project's thread (filed by the native
// side), the context told to the agent once per fresh start, and the running
// conversation record that History lists.

import { cutText, wellFormed } from "./chat-text.js";
import { EMPTY_STATE, addSavedMsg, appendBlock, chat, connectChat, fileAnswer, messagesEl, removeEmptyState, scrollChat, setBusy } from "./chat.js";
import { $, $$, el, errorText, toast } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { hasAccount } from "./session.js";

// What the memory asks of the composer built on it, handed in by the composer when it loads.
const composer = {};

export function connectChatMemory(actions) {
  Object.assign(composer, actions);
}

const THREAD_RELOAD_MAX = 40;
const RECENT_TURNS_MAX = 8;
const TITLE_MAX_UNITS = 60;

// `asked`: the project's thread when the caller has already asked for it.
export async function loadHistory(asked) {
  if (!NATIVE) return;
  let thread;
  try {
    thread = (await (asked || native.chatHistory())) || {};
  } catch (e) {
    console.warn("Could not read the project's conversation:", errorText(e));
    return;
  }
  chat.project = typeof thread.project === "string" && thread.project ? thread.project : null;
  chat.memo = Array.isArray(thread.memo) ? thread.memo.filter((note) => typeof note === "string") : [];
  chat.seeded = false;
  const messages = (Array.isArray(thread.messages) ? thread.messages : [])
    .filter((m) => m && typeof m.text === "string")
    .slice(-THREAD_RELOAD_MAX);
  if (!messages.length) return;
  composer.clearQueue();
  messagesEl.replaceChildren();
  addDivider(chat.project ? `Earlier in “${chat.project}”` : "Earlier in this project");
  for (const message of messages) addSavedMsg(message.role, message.text);
  scrollChat(true);
}

export function addDivider(text) {
  removeEmptyState();
  appendBlock(el("div", { class: "thread-start" }, el("span", { text })));
}

export function recentTurns() {
  return $$(".msg:not(.queued)", messagesEl).slice(-RECENT_TURNS_MAX).map((bubble) => ({
    role: bubble.classList.contains("user") ? "user" : "assistant",
    text: wellFormed(bubble.innerText),
  }));
}

export async function sendContext(recent) {
  if (!NATIVE || chat.seeded) return;
  chat.seeded = true;
  try {
    await native.chatContext({ project: chat.project, memo: chat.memo, recent });
  } catch (e) {
    console.warn("Could not hand the context to Tavrine:", errorText(e));
  }
}

function remember(note) {
  chat.memo = chat.memo.filter((entry) => entry !== note).concat([note]);
  if (NATIVE) native.chatRemember(wellFormed(note)).catch(() => {});
}

function newRecord(firstMessage) {
  const now = new Date();
  return { id: String(now.getTime()), title: cutText(wellFormed(firstMessage), TITLE_MAX_UNITS), started_at: now.toISOString(), messages: [] };
}

export function chatRecordAddUser(text) {
  if (!NATIVE || !hasAccount()) return;
  if (!chat.record) chat.record = newRecord(text);
  chat.record.messages.push({ role: "user", text: wellFormed(text) });
}

export function chatRecordFlush() {
  const record = chat.record;
  if (!record) return;
  const answer = chat.aiEl && chat.aiEl.dataset.raw;
  if (answer) record.messages.push({ role: "ai", text: wellFormed(answer) });
  if (!NATIVE) return;
  native.saveChat(record.id, record.title, record.started_at, record.messages).catch(() => {});
}

export async function newChat() {
  if (NATIVE && chat.busy) {
    // The answer under way is kept with its conversation before the chat empties.
    fileAnswer(false);
    chatRecordFlush();
    composer.awaitStoppedTurn();
    try {
      await native.chatStop();
    } catch (e) {
      // The page's turn ends below whatever the agent says.
    }
  }
  composer.clearQueue();
  chat.record = null;
  chat.aiEl = null;
  chat.lastAnswer = null;
  chat.activity = null;
  chat.pending = null;
  messagesEl.replaceChildren(EMPTY_STATE.cloneNode(true));
  setBusy(false);
  chat.seeded = false;
  composer.setComposerPlaceholder();
  if (NATIVE) native.chatForgetThread().catch(() => {});
}

$("#chat-new").addEventListener("click", async () => {
  await newChat();
  toast(chat.memo.length ? "New chat. What I learned about this project is kept." : "New chat");
});

connectChat({ remember, chatRecordFlush });
