// What an answer changed in Live, and the Undo that takes the latest change back.

import { textOf } from "./chat-text.js";
import { appendBlock, messagesEl, removeEmptyState, scrollChat } from "./chat-transcript.js";
import { $, $$, el, errorText, toast } from "./helpers.js";
import { MAC_MODE, NATIVE } from "./native.js";
import * as native from "./native.js";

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

export function showChanges(ev) {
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
      title: MAC_MODE ? "Same as Cmd+Z in Live: takes back everything Tavrine changed in this answer"
        : "Same as Ctrl+Z in Live: takes back everything Tavrine changed in this answer" });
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
