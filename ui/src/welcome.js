// Welcome guide: sign in, connect Live, confirm the sample folders found on
// this computer. The Live step is painted by the Live status poll.

import { $, $$, el, errorText, store, toast, whileBusy } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { show, showLoginCard } from "./nav.js";
import { currentAccount, signedInAccess } from "./session.js";
import { setWelcomeReturn, state } from "./state.js";
import { dropStudioDraft, renderSummary } from "./studio-profile.js";
import { renderRoles } from "./studio-roles.js";
import { addSampleBank, bankRow, indexSamples, renderBanks } from "./studio.js";

const WELCOME_STEPS = 3;
const WELCOME_SAMPLE_FOLDER = "~/Music/Samples";
let welcomeStep = 1;
let welcomeScanned = false;
// The detection while it runs; "Start" waits for it so its banks are saved.
let welcomeDetection = null;

export function welcomeGo(step) {
  welcomeStep = step;
  $("#welcome-progress").textContent = `Step ${step} of ${WELCOME_STEPS}`;
  for (const card of $$(".welcome-step")) card.hidden = card.id !== `welcome-step-${step}`;
  if (step === 1) welcomeAccount();
  else if (step === 3) welcomeBanks();
}

export function neverWelcomed() {
  return NATIVE && store.get("welcomed", false) !== true;
}

function welcomeAccount() {
  const title = $("#welcome-account-title");
  const line = $("#welcome-account-line");
  let button;
  if (signedInAccess()) {
    const account = currentAccount();
    const email = account && typeof account.email === "string" ? account.email : "";
    title.textContent = "Your account";
    line.textContent = email ? `Signed in as ${email}.` : "Signed in.";
    button = el("button", { type: "button", class: "btn primary", id: "welcome-account-next", text: "Next" });
    button.addEventListener("click", () => welcomeGo(2));
  } else {
    title.textContent = "Sign in";
    line.textContent = "Sign in with the e-mail address of your Tavrine account.";
    button = el("button", { type: "button", class: "btn primary", id: "welcome-signin", text: "Sign in" });
    button.addEventListener("click", () => {
      setWelcomeReturn(true);
      showLoginCard(true);
    });
  }
  $("#welcome-account-actions").replaceChildren(button);
}

// Adds the detected folders that the profile does not hold yet, in the order found.
function mergeFoundBanks(found) {
  const banks = state.profile.sample_banks;
  for (const bank of Array.isArray(found) ? found : []) {
    if (!bank || typeof bank !== "object" || typeof bank.path !== "string") continue;
    if (banks.some((known) => known && known.path === bank.path)) continue;
    banks.push({ path: bank.path, label: bank.label, files: bank.files, enabled: bank.enabled !== false });
  }
}

async function detectSampleBanks() {
  let found = [];
  try {
    found = await native.detectSampleBanks();
  } catch (e) {
    // Counts as nothing found.
  }
  mergeFoundBanks(found);
}

async function welcomeBanks() {
  if (!welcomeScanned && NATIVE) {
    welcomeScanned = true;
    welcomeDetection = detectSampleBanks();
    drawWelcomeBanks();
    await welcomeDetection;
    welcomeDetection = null;
  }
  drawWelcomeBanks();
}

function drawWelcomeBanks() {
  const banks = state.profile.sample_banks.filter((bank) => bank && typeof bank === "object");
  let intro;
  if (welcomeDetection) intro = "Looking in the usual places…";
  else if (banks.length) intro = "Tavrine found these on your computer. Switch off any it should leave alone.";
  else intro = "No sample folder found in the usual places. Add yours, or skip: Tavrine also works with Live's own sounds.";
  $("#welcome-banks-intro").textContent = intro;
  $("#welcome-banks").replaceChildren(...banks.map((bank) => bankRow(bank, (on) => {
    bank.enabled = on;
    drawWelcomeBanks();
  })));
}

function welcomeAddBank(button) {
  return addSampleBank(button, WELCOME_SAMPLE_FOLDER, () => drawWelcomeBanks());
}

async function welcomeSave() {
  if (NATIVE) {
    try {
      await native.saveProfile(state.profile);
      dropStudioDraft();
    } catch (e) {
      toast("Could not save your studio: " + errorText(e), "error");
    }
  } else {
    store.set("profile", state.profile);
  }
  renderBanks();
  renderRoles();
  renderSummary();
  indexSamples();
}

function welcomeDone() {
  store.set("welcomed", true);
  show("assistant");
}

async function welcomeStart(button) {
  await whileBusy(button, async () => {
    if (welcomeDetection) await welcomeDetection;
    await welcomeSave();
    welcomeDone();
  });
}

// The welcome guide's buttons.
export function mountWelcome() {
  $("#welcome-conn-next").addEventListener("click", () => welcomeGo(3));
  $("#welcome-add-bank").addEventListener("click", (event) => welcomeAddBank(event.currentTarget));
  $("#welcome-start").addEventListener("click", (event) => welcomeStart(event.currentTarget));
}
