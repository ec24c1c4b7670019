// What the chat remembers: the open project's thread (filed by the native
// side), the context told to the agent once per fresh start, and the running
// conversation record that History lists.

import { answerSoFar, fileAnswer } from "./chat-answer.js";
import { cutText, wellFormed } from "./chat-text.js";
import { EMPTY_STATE, addSavedMessages, appendBlock, messagesEl, removeEmptyState, scrollChat } from "./chat-transcript.js";
import { forgetTurn, isBusy, setBusy } from "./chat.js";
import { $, $$, el, errorText, toast } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { hasAccount } from "./session.js";

// What the memory asks of the composer built on it, handed in once by the boot (mountChatMemory).
let clearQueue = null;
let awaitStoppedTurn = null;
let setComposerPlaceholder = null;

// The project's thread as the agent was told it, and the conversation History will list.
// Only this module writes it; History continues or forgets a conversation through the
// functions below.
const memory = {
  project: null,
  memo: [],
  // Whether the agent has had the context since it last started fresh.
  seeded: false,
  record: null,
};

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
  memory.project = typeof thread.project === "string" && thread.project ? thread.project : null;
  memory.memo = Array.isArray(thread.memo) ? thread.memo.filter((note) => typeof note === "string") : [];
  memory.seeded = false;
  const messages = (Array.isArray(thread.messages) ? thread.messages : [])
    .filter((m) => m && typeof m.text === "string")
    .slice(-THREAD_RELOAD_MAX);
  if (!messages.length) return;
  clearQueue();
  messagesEl.replaceChildren();
  addDivider(memory.project ? `Earlier in “${memory.project}”` : "Earlier in this project");
  addSavedMessages(messages);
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
  if (!NATIVE || memory.seeded) return;
  memory.seeded = true;
  try {
    await native.chatContext({ project: memory.project, memo: memory.memo, recent });
  } catch (e) {
    console.warn("Could not hand the context to Tavrine:", errorText(e));
  }
}

export function remember(note) {
  memory.memo = memory.memo.filter((entry) => entry !== note).concat([note]);
  if (NATIVE) native.chatRemember(wellFormed(note)).catch(() => {});
}

function newRecord(firstMessage) {
  const now = new Date();
  return { id: String(now.getTime()), title: cutText(wellFormed(firstMessage), TITLE_MAX_UNITS), started_at: now.toISOString(), messages: [] };
}

export function chatRecordAddUser(text) {
  if (!NATIVE || !hasAccount()) return;
  if (!memory.record) memory.record = newRecord(text);
  memory.record.messages.push({ role: "user", text: wellFormed(text) });
}

export function chatRecordFlush() {
  const record = memory.record;
  if (!record) return;
  const answer = answerSoFar();
  if (answer) record.messages.push({ role: "ai", text: wellFormed(answer) });
  if (!NATIVE) return;
  native.saveChat(record.id, record.title, record.started_at, record.messages).catch(() => {});
}

export async function newChat() {
  if (NATIVE && isBusy()) {
    // The answer under way is kept with its conversation before the chat empties.
    fileAnswer(false);
    chatRecordFlush();
    awaitStoppedTurn();
    try {
      await native.chatStop();
    } catch (e) {
      // The page's turn ends below whatever the agent says.
    }
  }
  clearQueue();
  memory.record = null;
  forgetTurn();
  messagesEl.replaceChildren(EMPTY_STATE.cloneNode(true));
  setBusy(false);
  memory.seeded = false;
  setComposerPlaceholder();
  if (NATIVE) native.chatForgetThread().catch(() => {});
}

// The conversation under way as History will list it, or null before its first message.
export function conversationRecord() {
  return memory.record;
}

// History continues a saved conversation: later messages are filed with it, and the agent,
// started fresh, is told the context again.
export function continueRecord(record) {
  memory.record = record;
  memory.seeded = false;
}

// History deleted a saved conversation: when it is the one under way, New chat must not
// write it back. Answers whether it was.
export function forgetRecord(id) {
  if (!memory.record || memory.record.id !== id) return false;
  memory.record = null;
  return true;
}

// The New chat button, and the composer's steps the memory takes.
export function mountChatMemory(steps) {
  for (const name of ["clearQueue", "awaitStoppedTurn", "setComposerPlaceholder"]) {
    if (typeof steps[name] !== "function") throw new TypeError(`the chat's memory needs the step ${name}`);
  }
  ({ clearQueue, awaitStoppedTurn, setComposerPlaceholder } = steps);
  $("#chat-new").addEventListener("click", async () => {
    await newChat();
    toast(memory.memo.length ? "New chat. What I learned about this project is kept." : "New chat");
  });
}
