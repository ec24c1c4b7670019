// Chat view.
// HOOK: the chat view, its composer and its memory land here with their issues.
// The frame calls only what is named below.

const chat = { busy: false, hasAccount: false };

function onAssistant(event) {
  // HOOK: draws one output object of the assistant.
}

async function loadHistory() {
  // HOOK: reloads the open project's conversation thread into the chat.
}

function fitComposer() {
  // HOOK: fits the composer's height to its text.
}

function setComposerPlaceholder() {
  // HOOK: sets the composer's placeholder for the sign-in state and the width.
}
