// History view.
// HOOK: the list of saved conversations and its viewer land here with their issue.

function openHistory() {
  // HOOK: closes an open conversation, shows the list and reads it again.
}
