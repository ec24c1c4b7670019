// What the chat remembers: the open project's thread (filed by the native
// side), the context told to the agent once per fresh start, and the running
// conversation record that History lists.

const THREAD_RELOAD_MAX = 40;
const RECENT_TURNS_MAX = 8;
const TITLE_MAX_UNITS = 60;

// Cuts text to at most `max` UTF-16 units without splitting a surrogate pair:
// a lone half would make the record's JSON unreadable to the native side.
function cutText(text, max) {
  const value = String(text == null ? "" : text);
  if (value.length <= max) return value;
  let end = max;
  const last = value.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return value.slice(0, end);
}

// Replaces every lone surrogate with U+FFFD, as a strict JSON reader needs.
function wellFormed(text) {
  const value = String(text == null ? "" : text);
  let out = "";
  for (let i = 0; i < value.length; i++) {
    const unit = value.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = value.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        out += value[i] + value[i + 1];
        i++;
        continue;
      }
      out += "\ufffd";
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      out += "\ufffd";
    } else {
      out += value[i];
    }
  }
  return out;
}

// `asked`: the project's thread when the caller has already asked for it.
async function loadHistory(asked) {
  if (!NATIVE) return;
  let thread;
  try {
    thread = (await (asked || invoke("chat_history", {}))) || {};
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
  clearQueue();
  messagesEl.replaceChildren();
  addDivider(chat.project ? `Earlier in “${chat.project}”` : "Earlier in this project");
  for (const message of messages) addSavedMsg(message.role, message.text);
  scrollChat(true);
}

function addDivider(text) {
  removeEmptyState();
  appendBlock(el("div", { class: "thread-start" }, el("span", { text })));
}

function recentTurns() {
  return $$(".msg:not(.queued)", messagesEl).slice(-RECENT_TURNS_MAX).map((bubble) => ({
    role: bubble.classList.contains("user") ? "user" : "assistant",
    text: wellFormed(bubble.innerText),
  }));
}

async function sendContext(recent) {
  if (!NATIVE || chat.seeded) return;
  chat.seeded = true;
  try {
    await invoke("chat_context", { context: { project: chat.project, memo: chat.memo, recent } });
  } catch (e) {
    console.warn("Could not hand the context to Tavrine:", errorText(e));
  }
}

function remember(note) {
  chat.memo = chat.memo.filter((entry) => entry !== note).concat([note]);
  if (NATIVE) invoke("chat_remember", { note: wellFormed(note) }).catch(() => {});
}

function newRecord(firstMessage) {
  const now = new Date();
  return { id: String(now.getTime()), title: cutText(wellFormed(firstMessage), TITLE_MAX_UNITS), started_at: now.toISOString(), messages: [] };
}

function chatRecordAddUser(text) {
  if (!NATIVE || !chat.hasAccount) return;
  if (!chat.record) chat.record = newRecord(text);
  chat.record.messages.push({ role: "user", text: wellFormed(text) });
}

function chatRecordFlush() {
  const record = chat.record;
  if (!record) return;
  const answer = chat.aiEl && chat.aiEl.dataset.raw;
  if (answer) record.messages.push({ role: "ai", text: wellFormed(answer) });
  if (!NATIVE) return;
  invoke("save_chat", {
    id: record.id,
    title: record.title,
    startedAt: record.started_at,
    messages: record.messages,
  }).catch(() => {});
}

async function newChat() {
  if (NATIVE && chat.busy) {
    // The answer under way is kept with its conversation before the chat empties.
    fileAnswer(false);
    chatRecordFlush();
    awaitStoppedTurn();
    try {
      await invoke("chat_stop", {});
    } catch (e) {
      // The page's turn ends below whatever the agent says.
    }
  }
  clearQueue();
  chat.record = null;
  chat.aiEl = null;
  chat.lastAnswer = null;
  chat.activity = null;
  chat.pending = null;
  messagesEl.replaceChildren(EMPTY_STATE.cloneNode(true));
  setBusy(false);
  chat.seeded = false;
  setComposerPlaceholder();
  if (NATIVE) invoke("chat_forget_thread", {}).catch(() => {});
}

$("#chat-new").addEventListener("click", async () => {
  await newChat();
  toast(chat.memo.length ? "New chat. What I learned about this project is kept." : "New chat");
});
