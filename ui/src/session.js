// Who is signed in, as far as the page knows: whether there is an account, the account record
// last read (the native overview, with the cycle's usage rows once read), the signed-in state
// the views paint (body[data-access]), and a count of sign-outs and deletions so that a read
// started before one cannot bring the old account back. Only this module changes them.

// The native side's answer once the backend has refused the session, which it has then forgotten
// on this computer too. A lost connection answers "Cannot reach Tavrine. …" instead and keeps
// the session.
export const SESSION_EXPIRED = "Your session expired. Please sign in again.";

const session = {
  hasAccount: false,
  account: null,
  epoch: 0,
  // "signedout" or "ok", as written on <body data-access>.
  access: "signedout",
};

export function hasAccount() {
  return session.hasAccount;
}

export function setHasAccount(has) {
  session.hasAccount = has;
}

export function currentAccount() {
  return session.account;
}

// Who repaints what shows the account (the sidebar's entry) whenever the record changes.
const accountListeners = [];

export function onAccountChanged(listener) {
  accountListeners.push(listener);
}

function accountChanged() {
  for (const listener of accountListeners) listener();
}

export function setAccount(account) {
  session.account = account;
  accountChanged();
}

export function accountEpoch() {
  return session.epoch;
}

// Sign-out and deletion: no account, and every read already under way is stale.
export function forgetAccount() {
  session.epoch += 1;
  session.hasAccount = false;
  session.account = null;
  accountChanged();
}

export function signedInAccess() {
  return session.access === "ok";
}

export function setAccess(signedIn) {
  session.access = signedIn ? "ok" : "signedout";
  return session.access;
}

// Who paints the end of a refused session (My account); the chat only reports it.
const expiredListeners = [];

export function onSessionExpired(listener) {
  expiredListeners.push(listener);
}

export function sessionExpired() {
  for (const listener of expiredListeners) listener();
}
