// The signed-in and signed-out states of the page.

const GATE_LINES = [
  ["#chat-head", "Ask Tavrine to build, arrange or fix your mix, and it does it inside Live."],
  ["#view-setup > .view-head", "Your sample banks and your plugin for each job, so Tavrine works with your studio."],
  ["#view-menu > .view-head", "Your own device menu, a double right-click away inside Live."],
];

async function refreshAccess() {
  let signedIn;
  if (NATIVE) {
    signedIn = !!chat.hasAccount;
    if (signedIn) {
      try {
        account = await invoke("account_overview", {});
      } catch (e) {
        // The account record already held stays.
      }
    }
  } else {
    signedIn = !PREVIEW.signedOut;
    if (signedIn) account = previewAccount();
  }
  access.state = signedIn ? "ok" : "signedout";
  document.body.dataset.access = access.state;

  if (NATIVE && signedIn) invoke("chat_warmup", {}).catch(() => {});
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
