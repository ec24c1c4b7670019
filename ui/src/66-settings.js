// Settings view. The language list is filled by the frame.
// HOOK: the update card, help, problem reports and removal land here with their issue.

function startUpdateCard() {
  // HOOK: shows the version and follows the update events.
}
