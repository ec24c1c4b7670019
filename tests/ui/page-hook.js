// The page tests' one way into the page's modules. The test server bundles from here instead
// of from boot.js: the page boots exactly as the program's bundle does (boot.js is imported
// first, so every module runs in the program's order), then the few records and functions
// the tests read or drive are put on window.__page. The program's own bundle never holds it.
import "../../ui/src/boot.js";
import { refreshAccess } from "../../ui/src/access.js";
import { paintAccountCards, refreshAccountButton, setCodeCardOpen } from "../../ui/src/account.js";
import { cutText, splitReplies, wellFormed } from "../../ui/src/chat-text.js";
import { conversationRecord } from "../../ui/src/chat-memory.js";
import { addSavedMsg, showPending } from "../../ui/src/chat-transcript.js";
import { isBusy, isStopping } from "../../ui/src/chat.js";
import { fmt, toast } from "../../ui/src/helpers.js";
import { deleteChat } from "../../ui/src/history.js";
import { paintLive, pollAbleton } from "../../ui/src/live.js";
import { renderMarkdown } from "../../ui/src/markdown.js";
import { move, newGroup, setEnhance } from "../../ui/src/menu.js";
import { show, showLoginCard } from "../../ui/src/nav.js";
import { previewAccount } from "../../ui/src/preview.js";
import { currentAccount, hasAccount } from "../../ui/src/session.js";
import { saveLinkPassword } from "../../ui/src/sign-in.js";
import { ago, label, weight } from "../../ui/src/snapshot-labels.js";
import { renderSnapshots } from "../../ui/src/snapshots.js";
import { state } from "../../ui/src/state.js";
import { summaryText } from "../../ui/src/studio-profile.js";
import { indexSamples } from "../../ui/src/studio.js";
import { fmtPct, percentUsed, refreshCreditMeter } from "../../ui/src/usage.js";
import { welcomeGo } from "../../ui/src/welcome.js";

window.__page = {
  // Records, read in place.
  state,
  // The chat's records are private to their modules: the tests see them through their readers.
  chat: {
    get busy() {
      return isBusy();
    },
    get stopping() {
      return isStopping();
    },
    get record() {
      return conversationRecord();
    },
  },
  get account() {
    return currentAccount();
  },
  hasAccount,
  // Steps the tests drive or whose answers they check.
  addSavedMsg, ago, cutText, deleteChat, fmt, fmtPct, indexSamples, label, move, newGroup, paintAccountCards,
  paintLive, percentUsed, pollAbleton, previewAccount, refreshAccess, refreshAccountButton, refreshCreditMeter,
  renderMarkdown, renderSnapshots, saveLinkPassword, setCodeCardOpen, setEnhance, show, showLoginCard, showPending,
  splitReplies, summaryText, toast, weight, wellFormed, welcomeGo,
};
