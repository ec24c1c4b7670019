// Signing in: by password, by a code the backend e-mails (a first or a
// forgotten password), with Google through the browser and a deep link; the
// password link card of an e-mailed recovery or invitation link.

import { refreshAccess } from "./access.js";
import { MIN_PASSWORD, loadAccountView, paintAccountCards, refreshAccountButton, setCodeCardOpen, setResetCardOpen } from "./account.js";
import { $, errorText, fittingText, onResize, toast, whileBusy } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { currentView, show, showLoginCard } from "./nav.js";
import { setHasAccount } from "./session.js";
import { setWelcomeReturn, state } from "./state.js";
import { neverWelcomed, welcomeGo } from "./welcome.js";

const signIn = {
  // When this page sent the producer to the browser for a Google sign-in.
  googleStartedAt: null,
};
// The access token of the last password link, kept only in memory until a new
// password is saved with it.
let resetAccessToken = null;

// How long a Google sign-in started here waits for its link.
const GOOGLE_LINK_WAIT_MS = 15 * 60 * 1000;
const CALLBACK_SCHEME = "tavrine-studio:";
const CALLBACK_HOST = "auth-callback";
const SIGNED_IN_TOASTS = {
  password: "Signed in",
  code: "Password set. You are signed in.",
  google: "Signed in with Google",
};
const LINK_CARDS = {
  recovery: { title: "Set a new password", why: "Opened from your password reset email." },
  invite: { title: "Welcome to Tavrine Studio", why: "Choose a password to sign in with." },
};

// The backend's sign-in errors in the page's own words; anything unknown is shown as it comes.
const AUTH_MESSAGES = [
  [/after (\d+) seconds?/i, (m) => `Wait ${m[1]} seconds, then try again.`],
  [/invalid login credentials|incorrect email or password/i,
    () => "Incorrect email or password. Choose your password first, with “Set or reset your password” below."],
  [/email not confirmed/i, () => "Confirm your email first: open the link we sent you."],
  [/rate limit/i, () => "Too many emails were sent. Wait a few minutes, then try again."],
  [/could not reach|timed out|dns|connection/i, () => "Tavrine could not reach the server. Check your connection."],
];

function authMessage(error) {
  const text = errorText(error);
  for (const [pattern, message] of AUTH_MESSAGES) {
    const match = text.match(pattern);
    if (match) return message(match);
  }
  return text;
}

function showLine(selector, text) {
  const line = $(selector);
  line.textContent = text;
  line.hidden = false;
}

function rememberEmail(email) {
  try { localStorage.setItem("tavrine-account-email", email); } catch (e) { /* dropped on purpose */ }
}

// The steps common to every way in.
async function afterSignIn(kind) {
  const fromWelcome = state.welcomeReturn;
  setWelcomeReturn(false);
  setHasAccount(true);
  refreshAccountButton();
  if (kind === "google") announceSignedIn(kind);
  await refreshAccess();
  if (fromWelcome || neverWelcomed()) {
    show("welcome");
    welcomeGo(2);
  } else if (kind !== "google" || currentView() === "account") {
    loadAccountView();
  }
  if (kind !== "google") announceSignedIn(kind);
}

function announceSignedIn(kind) {
  $("#chat-status").textContent = "Connected to your Tavrine Studio plan.";
  toast(SIGNED_IN_TOASTS[kind]);
}

// ---------- Password ----------

async function signInWithPassword() {
  const email = $("#login-email").value.trim();
  const password = $("#login-password").value;
  if (!email || !password) return;
  if (!NATIVE) {
    toast("Sign-in runs inside the app");
    return;
  }
  try {
    await native.signIn(email, password);
  } catch (e) {
    showLine("#login-error", authMessage(e));
    return;
  }
  rememberEmail(email);
  $("#login-password").value = "";
  $("#login-error").hidden = true;
  await afterSignIn("password");
}

// ---------- A code by e-mail ----------

async function sendCode(email) {
  try {
    await native.requestPasswordReset(email);
    return null;
  } catch (e) {
    return `The email could not be sent. ${authMessage(e)}`;
  }
}

function requestCode() {
  const email = $("#login-email").value.trim();
  if (!email) {
    showLine("#login-error", "Type your email above, then press this again.");
    $("#login-email").focus();
    return undefined;
  }
  if (!NATIVE) {
    showLine("#login-error", "Passwords are set inside the app.");
    return undefined;
  }
  return whileBusy($("#login-first"), async () => {
    let status = "limited";
    try {
      status = await native.accountStatus(email);
    } catch (e) {
      // Unknown counts as "some account may use it": the code is asked for anyway.
    }
    if (status === "none") {
      showLine("#login-error", "No account uses this address. Check its spelling and try again.");
      return;
    }
    const failure = await sendCode(email);
    if (failure) {
      showLine("#login-error", failure);
      return;
    }
    $("#login-error").hidden = true;
    $("#code-title").textContent = "Choose your password";
    $("#code-email").textContent = email;
    $("#code-input").value = "";
    $("#code-password").value = "";
    $("#code-error").hidden = true;
    setCodeCardOpen(true);
    paintAccountCards();
    $("#code-input").focus();
  });
}

function resendCode() {
  return whileBusy($("#code-resend"), async () => {
    const failure = await sendCode($("#code-email").textContent);
    showLine("#code-error", failure || "A new code is on its way.");
  });
}

function backToSignIn() {
  setCodeCardOpen(false);
  paintAccountCards();
}

function signInWithCode() {
  return whileBusy($("#code-submit"), async () => {
    const code = $("#code-input").value.trim();
    const password = $("#code-password").value;
    if (!/\d{6}/.test(code.replace(/\s+/g, ""))) return showLine("#code-error", "Type the code from the email.");
    if (password.length < MIN_PASSWORD) return showLine("#code-error", "Use at least 8 characters.");
    const email = $("#code-email").textContent;
    try {
      await native.setPasswordWithCode(email, code, password);
    } catch (e) {
      return showLine("#code-error", errorText(e));
    }
    rememberEmail(email);
    $("#login-email").value = email;
    $("#code-input").value = "";
    $("#code-password").value = "";
    setCodeCardOpen(false);
    paintAccountCards();
    return afterSignIn("code");
  });
}

// ---------- Google ----------

async function signInWithGoogle() {
  if (!NATIVE) {
    toast("Sign-in runs inside the app");
    return;
  }
  signIn.googleStartedAt = Date.now();
  try {
    await native.signInGoogle();
  } catch (e) {
    signIn.googleStartedAt = null;
    toast(errorText(e), "error");
  }
}

// A session link is taken once, and only while a Google sign-in started
// here still waits for it.
function takeGoogleWait() {
  const started = signIn.googleStartedAt;
  signIn.googleStartedAt = null;
  return started !== null && Date.now() - started <= GOOGLE_LINK_WAIT_MS;
}

// ---------- Deep links ----------

function isAuthCallback(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch (e) {
    return false;
  }
  return parsed.protocol.toLowerCase() === CALLBACK_SCHEME && parsed.host.toLowerCase() === CALLBACK_HOST &&
    !parsed.username && !parsed.password;
}

// The link's data: the text between the first "#" and the next one, as form pairs.
function linkFragment(url) {
  const start = url.indexOf("#");
  if (start < 0) return null;
  const end = url.indexOf("#", start + 1);
  const fragment = url.slice(start + 1, end < 0 ? url.length : end);
  return fragment ? new URLSearchParams(fragment) : null;
}

// Tokens from a link are never shown, stored by the page or logged.
export function handleDeepLink(url) {
  if (typeof url !== "string" || !isAuthCallback(url)) return;
  const data = linkFragment(url);
  const accessToken = data && data.get("access_token");
  if (!accessToken) return;

  const card = LINK_CARDS[data.get("type")];
  if (card) {
    resetAccessToken = accessToken;
    $("#reset-title").textContent = card.title;
    $("#reset-why").textContent = card.why;
    showResetCard(true);
    return;
  }

  const refreshToken = data.get("refresh_token");
  if (!refreshToken || !takeGoogleWait()) return;
  native.storeSession(refreshToken).then(() => afterSignIn("google"), () => {});
}

// ---------- The password link card ----------

function showResetCard(on) {
  setResetCardOpen(!!on);
  if (on) $("#reset-error").hidden = true;
  show("account");
  if (on) $("#reset-password").focus();
}

export async function saveLinkPassword() {
  const password = $("#reset-password").value;
  if (!password || !resetAccessToken) return;
  try {
    await native.setNewPassword(resetAccessToken, password);
  } catch (e) {
    showLine("#reset-error", errorText(e));
    return;
  }
  $("#reset-password").value = "";
  resetAccessToken = null;
  showResetCard(false);
  toast("Password updated. Sign in with it now.");
  showLoginCard(true);
}

function onEnter(selector, action) {
  $(selector).addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.isComposing) {
      event.preventDefault();
      action();
    }
  });
}

// The code card's password invitation stays on one line: a narrow window or a long language takes
// the short one (the rule on its length is said again if the password is too short).
const CODE_PASSWORD_PLACEHOLDERS = ["New password, 8 characters or more", "New password"];

export function fitCodePassword() {
  const field = $("#code-password");
  const text = fittingText(field, CODE_PASSWORD_PLACEHOLDERS);
  if (field.getAttribute("placeholder") !== text) field.placeholder = text;
}

// The sign-in cards: password, code, Google and the reset link's password.
export function mountSignIn() {
  onResize($("#code-password"), fitCodePassword);
  $("#login-submit").addEventListener("click", signInWithPassword);
  onEnter("#login-password", signInWithPassword);
  $("#login-first").addEventListener("click", requestCode);
  $("#google-signin").addEventListener("click", signInWithGoogle);
  $("#code-submit").addEventListener("click", signInWithCode);
  onEnter("#code-password", signInWithCode);
  $("#code-resend").addEventListener("click", resendCode);
  $("#code-back").addEventListener("click", backToSignIn);
  $("#reset-submit").addEventListener("click", saveLinkPassword);
  onEnter("#reset-password", saveLinkPassword);
}
