// My account.
// HOOK: the sign-in cards, the account view and the deep-link handler land here
// with their issue. The sidebar's account line is already drawn.

let account = null;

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

function handleDeepLink(url) {
  // HOOK: finishes a sign-in or a password reset from a tavrine-studio:// link.
}

function loadAccountView() {
  // HOOK: draws My account from the cache, then reads it again.
}

function showLoginCard(open) {
  // HOOK: opens the sign-in card of My account.
  show("account");
}
