// The signed-in and signed-out states of the page.

import { setComposerPlaceholder } from "./composer.js";
import { $, $$, el } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { showLoginCard } from "./nav.js";
import { PREVIEW, previewAccount } from "./preview.js";
import { hasAccount, setAccess, setAccount } from "./session.js";
import { refreshCreditMeter } from "./usage.js";

const GATE_LINES = [
  ["#chat-head", "Ask Tavrine to build, arrange or fix your mix, and it does it inside Live."],
  ["#view-setup > .view-head", "Your sample banks and your plugin for each job, so Tavrine works with your studio."],
  ["#view-menu > .view-head", "Your own device menu, a double right-click away inside Live."],
];

export async function refreshAccess() {
  let signedIn;
  if (NATIVE) {
    signedIn = !!hasAccount();
    if (signedIn) {
      try {
        setAccount(await native.accountOverview());
      } catch (e) {
        // The account record already held stays.
      }
    }
  } else {
    signedIn = !PREVIEW.signedOut;
    if (signedIn) setAccount(previewAccount());
  }
  document.body.dataset.access = setAccess(signedIn);

  if (NATIVE && signedIn) native.chatWarmup().catch(() => {});
  refreshCreditMeter();
  setComposerPlaceholder();

  for (const gate of $$(".gate")) gate.remove();
  if (!signedIn) {
    for (const [anchor, line] of GATE_LINES) {
      const head = $(anchor);
      if (head) head.after(gateCard(line));
    }
  }
}

function gateCard(line) {
  const button = el("button", { type: "button", class: "btn primary", text: "Sign in" });
  button.addEventListener("click", () => showLoginCard(true));
  return el("div", { class: "card gate" },
    el("div", { class: "gate-text" }, el("h2", { text: "Sign in to start" }), el("p", { class: "muted", text: line })),
    button);
}
