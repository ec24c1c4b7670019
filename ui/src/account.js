// My account: the sidebar's account entry, the account body (plan and credit,
// how the producer signs in, sign-out) and which card the view shows. The
// account record is session.js's, signing in is in sign-in.js, the credit
// card's figures in credit-card.js, deleting the account in delete-account.js.

import { refreshAccess } from "./access.js";
import { cycleOf, renderCreditCard } from "./credit-card.js";
import { $, $$, el, errorText, store, toast, whileBusy } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { onViewOpened, show, showLoginCard } from "./nav.js";
import { previewAccount } from "./preview.js";
import { accountEpoch, currentAccount, forgetAccount, hasAccount, onAccountChanged, onSessionExpired, setAccount } from "./session.js";
import { refreshCreditMeter } from "./usage.js";

export const MIN_PASSWORD = 8;
// The sign-in cards that stand in for the sign-in card while open (sign-in.js opens them).
const cards = { codeOpen: false, resetOpen: false };
const ACCOUNT_UNREADABLE = "Your account could not be loaded. Check your connection and open this page again.";

function accountPlanName() {
  const account = currentAccount();
  const plan = account && account.profile && account.profile.plans;
  return plan && typeof plan.name === "string" && plan.name ? plan.name : null;
}

// The sidebar entry's second line: the plan once the account is read, a plan name being a name
// that is never translated.
function paintAccountLine() {
  const line = $("#account-foot-label");
  const plan = hasAccount() ? accountPlanName() : null;
  line.toggleAttribute("data-no-i18n", !!plan);
  line.textContent = plan || (hasAccount() ? "Signed in" : "Sign in");
}

export function refreshAccountButton() {
  const signedIn = !!hasAccount();
  paintAccountLine();
  $("#credit-meter").hidden = !signedIn;
  if (signedIn) refreshCreditMeter();
}

// Which cards show: signed out, the sign-in card unless the code card or the
// password link card is up; signed in, the account body.
export function paintAccountCards() {
  const signedIn = !!hasAccount();
  $("#login-card").hidden = signedIn || cards.codeOpen || cards.resetOpen;
  $("#code-card").hidden = !cards.codeOpen;
  $("#reset-card").hidden = !cards.resetOpen;
  $("#acct-body").hidden = !signedIn;
}

export function setCodeCardOpen(open) {
  cards.codeOpen = open;
}

export function setResetCardOpen(open) {
  cards.resetOpen = open;
}

export function resetCardOpen() {
  return cards.resetOpen;
}

function cachedAccount() {
  const cached = store.get("accountCache", null);
  return cached && typeof cached === "object" && !Array.isArray(cached) ? cached : null;
}

export async function loadAccountView() {
  paintAccountCards();
  if (!hasAccount()) return;
  if (!NATIVE) {
    setAccount(previewAccount());
    renderAccount();
    return;
  }
  // Opening the view never waits for the network: what is known shows at once.
  if (!currentAccount()) setAccount(cachedAccount());
  if (currentAccount()) renderAccount();

  const epoch = accountEpoch();
  let overview;
  try {
    overview = await native.accountOverview();
  } catch (e) {
    if (epoch === accountEpoch() && !currentAccount()) $("#account-credit-label").textContent = ACCOUNT_UNREADABLE;
    return;
  }
  if (!overview || typeof overview !== "object") return;
  let rows;
  try {
    rows = await native.accountUsage(new Date(cycleOf(overview.profile).start).toISOString());
  } catch (e) {
    const known = currentAccount();
    rows = known && Array.isArray(known.usage) ? known.usage : [];
  }
  if (epoch !== accountEpoch() || !hasAccount()) return;
  setAccount(Object.assign({}, overview, { usage: Array.isArray(rows) ? rows : [] }));
  store.set("accountCache", Object.assign({}, overview, { usage: [] }));
  renderAccount();
  // The state is applied again as after a state refresh, without reading the account twice.
  native.chatWarmup().catch(() => {});
  refreshCreditMeter();
}

function renderAccount() {
  const account = currentAccount();
  const planName = accountPlanName();
  const plan = $("#acct-plan-name");
  plan.textContent = planName || "Your plan";
  plan.toggleAttribute("data-no-i18n", !!planName);

  renderCreditCard(account.profile, Array.isArray(account.usage) ? account.usage : []);

  paintSigninLine();
  $("#acct-password").hidden = account.provider === "google";
}

// The address breaks only where a reader expects it, after its "@" and before its dots, and only
// where the line needs it: its parts are kept whole (not at a hyphen either) with a break
// opportunity between them. A part longer than a narrow window's line may still break where it
// must rather than leave the card. The line is written here in the language shown (the
// translation layer leaves it alone, its sentence holding the address as a text of its own) and
// again when the language changes.
const WHOLE_ADDRESS_PART = 20;
function addressWithBreaks(email) {
  const parts = [];
  for (const part of email.split(/(?<=@)|(?=\.)/)) {
    if (parts.length) parts.push(el("wbr"));
    parts.push(part.length <= WHOLE_ADDRESS_PART ? el("span", { class: "whole", text: part }) : part);
  }
  return el("span", { class: "acct-email" }, ...parts);
}

function paintSigninLine() {
  const account = currentAccount();
  if (!account) return;
  const email = typeof account.email === "string" ? account.email : "";
  const sentence = account.provider === "google"
    ? "Signed in as {email} with Google. There is no Tavrine password to change."
    : "Signed in as {email} with a password.";
  const shown = t(sentence, { email: "{email}" });
  const at = shown.indexOf("{email}");
  const line = $("#acct-signin-line");
  if (at < 0) line.textContent = t(sentence, { email });
  else line.replaceChildren(shown.slice(0, at), addressWithBreaks(email), shown.slice(at + "{email}".length));
}

// The line once written, again in the language now shown.
export function translateSigninLine() {
  if ($("#acct-signin-line").hasChildNodes()) paintSigninLine();
}

function showPasswordMessage(text, isError) {
  const line = $("#account-password-msg");
  line.textContent = text;
  line.classList.toggle("error", !!isError);
  line.hidden = false;
}

function changePassword() {
  const button = $("#account-password-submit");
  return whileBusy(button, async () => {
    const password = $("#account-new-password").value;
    if (password.length < MIN_PASSWORD) return showPasswordMessage("Use at least 8 characters.", true);
    if (password !== $("#account-confirm-password").value) return showPasswordMessage("The two passwords do not match.", true);
    if (!NATIVE) return showPasswordMessage("Passwords change inside the app.", false);
    try {
      await native.changePassword(password);
    } catch (e) {
      return showPasswordMessage(errorText(e), true);
    }
    $("#account-new-password").value = "";
    $("#account-confirm-password").value = "";
    return showPasswordMessage("Password changed.", false);
  });
}

// What sign-out and a deletion both leave behind on this page.
export function forgetAccountLocally() {
  store.remove("tavrine-account-email");
  store.remove("accountCache");
  forgetAccount();
}

// The native side ended the session because the backend refused it (SESSION_EXPIRED): the page
// forgets it as a sign-out does and opens the sign-in card.
async function endExpiredSession() {
  forgetAccountLocally();
  clearSessionForms();
  refreshAccountButton();
  await refreshAccess();
  showLoginCard(true);
}

// Nothing typed or said during the session that ended stays on screen for the next one.
function clearSessionForms() {
  for (const field of $$("#view-account input[type=password]")) field.value = "";
  for (const line of $$("#view-account .form-error, #view-account .form-msg")) {
    line.textContent = "";
    line.hidden = true;
  }
}

function signOut() {
  return whileBusy($("#account-signout-btn"), async () => {
    if (!NATIVE) {
      // The preview stays signed in as its address says.
      toast("Signed out");
      return;
    }
    try {
      await native.signOut();
    } catch (e) {
      // The page signs out all the same.
    }
    forgetAccountLocally();
    clearSessionForms();
    refreshAccountButton();
    await refreshAccess();
    show("account");
    toast("Signed out");
  });
}

// My account: the sidebar line follows the account, the password and sign-out buttons, the view's
// refresh when opened and the end of an expired session.
export function mountAccount() {
  onAccountChanged(paintAccountLine);
  $("#account-password-submit").addEventListener("click", changePassword);
  $("#account-signout-btn").addEventListener("click", signOut);
  onViewOpened("account", loadAccountView);
  onSessionExpired(endExpiredSession);
}
