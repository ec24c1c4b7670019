// Welcome guide.
// HOOK: the account step and the sample-folder step land here with their issue;
// the Live step is painted by the Live status poll.

const WELCOME_STEPS = 3;

function welcomeGo(step) {
  $("#welcome-progress").textContent = `Step ${step} of ${WELCOME_STEPS}`;
  for (const card of $$(".welcome-step")) card.hidden = card.id !== `welcome-step-${step}`;
}

function neverWelcomed() {
  return NATIVE && store.get("welcomed", false) !== true;
}
