// Problem reports: the form in Settings, and the dialog opened under a chat answer, which sends
// the question and the answer with it when asked.

import { cutText, splitReplies, wellFormed } from "./chat-text.js";
import { $, errorText, toast, whileBusy } from "./helpers.js";
import { NATIVE } from "./native.js";
import * as native from "./native.js";

const EXCERPT_QUESTION_MAX = 2000;
const EXCERPT_ANSWER_MAX = 6000;
const REPORT_THANKS = "Thanks, your report was sent. We read every one.";

let reportExcerpt = null;

function openReportForm() {
  $("#report-form").hidden = false;
  $("#report-text").focus();
}

async function sendReport() {
  const message = $("#report-text").value.trim();
  if (!message) {
    toast("Say in a few words what happened.");
    return;
  }
  if (!NATIVE) {
    toast("Reports are sent from the app");
    return;
  }
  const button = $("#report-send");
  button.disabled = true;
  button.textContent = "Sending...";
  try {
    await native.reportProblem(wellFormed(message), $("#report-details").checked, null);
    $("#report-text").value = "";
    $("#report-form").hidden = true;
    toast(REPORT_THANKS);
  } catch (e) {
    toast(errorText(e), "error");
  } finally {
    button.disabled = false;
    button.textContent = "Send report";
  }
}

// The answer is the bubble just before the link's footer; the question is the
// producer's nearest message before it.
function excerptOf(footer) {
  const answer = footer && footer.previousElementSibling;
  let question = answer ? answer.previousElementSibling : null;
  while (question && !question.classList.contains("user")) question = question.previousElementSibling;
  let answerText = "";
  if (answer) {
    answerText = answer.dataset.raw != null ? splitReplies(answer.dataset.raw).text : "";
    if (!answerText) answerText = answer.textContent;
  }
  return {
    question: wellFormed(cutText(question ? question.textContent : "", EXCERPT_QUESTION_MAX)),
    answer: wellFormed(cutText(answerText, EXCERPT_ANSWER_MAX)),
  };
}

// Called by the chat view's "Report a problem" link with that link's footer.
export function openAnswerReport(footer) {
  reportExcerpt = excerptOf(footer);
  $("#answer-report-text").value = "";
  $("#answer-report-excerpt").checked = true;
  $("#answer-report-details").checked = true;
  const dialog = $("#report-dialog");
  if (!dialog.open) dialog.showModal();
  $("#answer-report-text").focus();
}

function sendAnswerReport() {
  const button = $("#answer-report-send");
  return whileBusy(button, async () => {
    const message = $("#answer-report-text").value.trim();
    if (!message) {
      toast("Say in a few words what went wrong.");
      return;
    }
    const dialog = $("#report-dialog");
    if (!NATIVE) {
      dialog.close();
      toast("Reports are sent from the app");
      return;
    }
    try {
      const excerpt = $("#answer-report-excerpt").checked ? reportExcerpt : null;
      await native.reportProblem(wellFormed(message), $("#answer-report-details").checked, excerpt);
      dialog.close();
      toast(REPORT_THANKS);
    } catch (e) {
      toast(errorText(e), "error");
    }
  });
}

export function mountProblemReports() {
  $("#report-open").addEventListener("click", openReportForm);
  $("#report-cancel").addEventListener("click", () => { $("#report-form").hidden = true; });
  $("#report-send").addEventListener("click", sendReport);
  $("#answer-report-cancel").addEventListener("click", () => $("#report-dialog").close());
  $("#answer-report-send").addEventListener("click", sendAnswerReport);
}
