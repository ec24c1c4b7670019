// Deleting the account: a modal dialog in two steps that never acts on one
// click. It says what goes, asks why (optional), then asks for the account's
// e-mail before its last button deletes.

import { refreshAccess } from "./access.js";
import { forgetAccountLocally, loadAccountView, refreshAccountButton } from "./account.js";
import { $, $$, el, errorText, toast } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";
import { currentAccount } from "./session.js";

const LEAVE_REASONS = [
  ["unused", "I won't use it for a while"],
  ["too_expensive", "It's too expensive"],
  ["missing_features", "Something is missing"],
  ["low_quality", "The results aren't good enough"],
  ["too_complex", "It's hard to use"],
  ["switched_service", "I use something else"],
  ["other", "Another reason"],
];

let deleting = false;
let deleteWhy = { reason: null, comment: null };
let deleteDialog = null;

function dialogButton(label, kind, onClick) {
  const button = el("button", { type: "button", class: `btn ${kind}`.trim(), text: label });
  button.addEventListener("click", onClick);
  return button;
}

function keepAccountButton() {
  return dialogButton("Keep my account", "ghost", () => deleteDialog.close());
}

// The optional question: one chip per reason, at most one picked, and a comment box.
function askWhy(title, reasons, placeholder) {
  const chips = el("div", { class: "chips why-chips" });
  for (const [id, label] of reasons) {
    const chip = el("button", { type: "button", class: "chip-btn", "data-reason": id, text: label });
    chip.addEventListener("click", () => {
      const wasPicked = chip.classList.contains("picked");
      for (const other of $$(".chip-btn", chips)) other.classList.remove("picked");
      chip.classList.toggle("picked", !wasPicked);
    });
    chips.append(chip);
  }
  // The box is named by the question it answers, not by its invitation alone.
  const comment = el("textarea", { class: "why-comment", rows: "2", placeholder, "aria-labelledby": "delete-why-title" });
  return el("div", { class: "why" }, el("p", { id: "delete-why-title", text: title }), chips, comment);
}

function whyOf(dialog) {
  const picked = $(".chip-btn.picked", dialog);
  const comment = $(".why-comment", dialog);
  const text = comment ? comment.value.trim() : "";
  return { reason: picked ? picked.dataset.reason : null, comment: text || null };
}

function fillDeleteStepOne() {
  deleteDialog.replaceChildren(
    el("h2", { text: "Delete your account?" }),
    el("ul", {},
      el("li", { text: "What is left of this month's credit is lost." }),
      el("li", { text: "You can no longer sign in to Tavrine with this email." }),
      el("li", { text: "Your conversations and snapshots on this computer stay." })),
    askWhy("Why are you leaving? Optional, and it helps us make Tavrine better.", LEAVE_REASONS,
      "What could we have done better? (optional)"),
    el("div", { class: "actions" },
      keepAccountButton(),
      dialogButton("Continue", "danger", () => {
        deleteWhy = whyOf(deleteDialog);
        fillDeleteStepTwo();
      })));
}

function accountEmail() {
  const account = currentAccount();
  return account && typeof account.email === "string" && account.email ? account.email : null;
}

function fillDeleteStepTwo() {
  const email = accountEmail();
  const field = el("input", { type: "email", class: "field", autocomplete: "off", spellcheck: "false",
    "aria-label": "Email of this account" });
  if (email) field.placeholder = email;
  const status = el("p", { class: "dialog-msg", id: "delete-msg" });
  const confirm = dialogButton("Delete my account for good", "danger-solid", () => deleteForGood(confirm, status));
  confirm.disabled = true;
  field.addEventListener("input", () => {
    confirm.disabled = !(email && field.value.trim().toLowerCase() === email.toLowerCase());
  });
  deleteDialog.replaceChildren(
    el("h2", { text: "Delete it for good?" }),
    el("p", { text: "This cannot be undone. To confirm, type the email of this account." }),
    field,
    status,
    el("div", { class: "actions" }, keepAccountButton(), confirm));
  field.focus();
}

function setDialogControls(enabled) {
  for (const control of $$("button, input, textarea", deleteDialog)) control.disabled = !enabled;
}

function deleteFailureText(error) {
  const text = errorText(error);
  return /function was not found/i.test(text)
    ? "Deleting from the app is not available yet. Your account is unchanged."
    : `Your account could not be deleted. Nothing was changed. ${text}`;
}

async function deleteForGood(button, status) {
  if (!NATIVE) {
    status.classList.remove("error");
    status.textContent = "Accounts are deleted inside the app.";
    return;
  }
  deleting = true;
  setDialogControls(false);
  // The focused button is now disabled; the dialog keeps the keys.
  deleteDialog.focus();
  button.classList.add("is-busy");
  button.setAttribute("aria-busy", "true");
  status.classList.remove("error");
  status.textContent = "Deleting your account...";
  try {
    await native.deleteAccount(deleteWhy.reason, deleteWhy.comment);
  } catch (e) {
    deleting = false;
    button.classList.remove("is-busy");
    button.removeAttribute("aria-busy");
    setDialogControls(true);
    status.classList.add("error");
    status.textContent = deleteFailureText(e);
    return;
  }
  deleting = false;
  deleteDialog.close();
  // The native side has already signed out and stopped the assistant.
  forgetAccountLocally();
  refreshAccountButton();
  refreshAccess();
  loadAccountView();
  toast("Your account is deleted");
}

// The account deletion's dialog: opening it, Escape, its cancel and a click on its backdrop.
export function mountDeleteAccount() {
  deleteDialog = $("#delete-dialog");
  $("#delete-start").addEventListener("click", () => {
    deleteWhy = { reason: null, comment: null };
    fillDeleteStepOne();
    deleteDialog.showModal();
    deleteDialog.focus();
  });
  // While the request runs nothing in the dialog acts, and Escape does not close it.
  document.addEventListener("keydown", (event) => {
    if (deleting && event.key === "Escape") event.preventDefault();
  }, true);
  deleteDialog.addEventListener("cancel", (event) => {
    if (deleting) event.preventDefault();
  });
  deleteDialog.addEventListener("click", (event) => {
    if (deleting) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  }, true);
}
