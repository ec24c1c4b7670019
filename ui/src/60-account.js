// My account: the account record, the sidebar's account entry, the account
// body (plan and credit, how the producer signs in, sign-out) and which card
// the view shows. Signing in is in 61-sign-in.js, the credit card's figures in
// 63-credit-card.js, deleting the account in 65-delete-account.js.

let account = null;
// Counts sign-outs and deletions: an account read that started before one
// must not bring the old account back afterwards.
let accountEpoch = 0;

const DAY = DAY_MS;
const dayLabelFormat = once(() => new Intl.DateTimeFormat("en-US", { month: "long", day: "numeric" }));
const dayLabelWithYearFormat = once(() => new Intl.DateTimeFormat("en-US", { month: "long", day: "numeric", year: "numeric" }));
const ACCOUNT_UNREADABLE = "Your account could not be loaded. Check your connection and open this page again.";

// "October 7", or "October 7, 2027" outside the current year; English whatever
// the system's locale, so the translation layer can find it.
function dayLabel(time) {
  const date = new Date(time);
  return date.getFullYear() === new Date().getFullYear() ? dayLabelFormat().format(date) : dayLabelWithYearFormat().format(date);
}

function accountPlanName() {
  const plan = account && account.profile && account.profile.plans;
  return plan && typeof plan.name === "string" && plan.name ? plan.name : null;
}

function refreshAccountButton() {
  const signedIn = !!chat.hasAccount;
  $("#account-foot-label").textContent = signedIn ? accountPlanName() || "Signed in" : "Sign in";
  $("#credit-meter").hidden = !signedIn;
  if (signedIn) refreshCreditMeter();
}

// Which cards show: signed out, the sign-in card unless the code card or the
// password link card is up; signed in, the account body.
function paintAccountCards() {
  const signedIn = !!chat.hasAccount;
  $("#login-card").hidden = signedIn || signIn.codeOpen || signIn.resetOpen;
  $("#code-card").hidden = !signIn.codeOpen;
  $("#reset-card").hidden = !signIn.resetOpen;
  $("#acct-body").hidden = !signedIn;
}

function cachedAccount() {
  const cached = store.get("accountCache", null);
  return cached && typeof cached === "object" && !Array.isArray(cached) ? cached : null;
}

async function loadAccountView() {
  paintAccountCards();
  if (!chat.hasAccount) return;
  if (!NATIVE) {
    account = previewAccount();
    renderAccount();
    return;
  }
  // Opening the view never waits for the network: what is known shows at once.
  if (!account) account = cachedAccount();
  if (account) renderAccount();

  const epoch = accountEpoch;
  let overview;
  try {
    overview = await invoke("account_overview", {});
  } catch (e) {
    if (epoch === accountEpoch && !account) $("#account-credit-label").textContent = ACCOUNT_UNREADABLE;
    return;
  }
  if (!overview || typeof overview !== "object") return;
  let rows;
  try {
    rows = await invoke("account_usage", { since: new Date(cycleOf(overview.profile).start).toISOString() });
  } catch (e) {
    rows = account && Array.isArray(account.usage) ? account.usage : [];
  }
  if (epoch !== accountEpoch || !chat.hasAccount) return;
  account = Object.assign({}, overview, { usage: Array.isArray(rows) ? rows : [] });
  store.set("accountCache", Object.assign({}, overview, { usage: [] }));
  renderAccount();
  // The state is applied again as after a state refresh, without reading the account twice.
  invoke("chat_warmup", {}).catch(() => {});
  refreshCreditMeter();
}

function renderAccount() {
  const planName = accountPlanName();
  const plan = $("#acct-plan-name");
  plan.textContent = planName || "Your plan";
  plan.toggleAttribute("data-no-i18n", !!planName);

  renderCreditCard(account.profile, Array.isArray(account.usage) ? account.usage : []);

  const email = typeof account.email === "string" ? account.email : "";
  const google = account.provider === "google";
  $("#acct-signin-line").textContent = google
    ? `Signed in as ${email} with Google. There is no Tavrine password to change.`
    : `Signed in as ${email} with a password.`;
  $("#acct-password").hidden = google;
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
      await invoke("change_password", { newPassword: password });
    } catch (e) {
      return showPasswordMessage(errorText(e), true);
    }
    $("#account-new-password").value = "";
    $("#account-confirm-password").value = "";
    return showPasswordMessage("Password changed.", false);
  });
}

// What sign-out and a deletion both leave behind on this page.
function forgetAccountLocally() {
  accountEpoch += 1;
  store.remove("tavrine-account-email");
  store.remove("accountCache");
  chat.hasAccount = false;
  account = null;
}

function signOut() {
  return whileBusy($("#account-signout-btn"), async () => {
    if (!NATIVE) {
      // The preview stays signed in as its address says.
      toast("Signed out");
      return;
    }
    try {
      await invoke("sign_out", {});
    } catch (e) {
      // The page signs out all the same.
    }
    forgetAccountLocally();
    refreshAccountButton();
    await refreshAccess();
    show("account");
    toast("Signed out");
  });
}

$("#account-password-submit").addEventListener("click", changePassword);
$("#account-signout-btn").addEventListener("click", signOut);
