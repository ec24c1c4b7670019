// My studio view.
// HOOK: sample banks, plugin roles, the sample index and the plugin scan land
// here with their issue. The Live card is painted by the Live status poll.

const plugScan = { tried: false, running: false };

function renderStudio() {
  // HOOK: draws the summary, the sample banks, the roles and the plugin status.
}

function indexSamples(force) {
  // HOOK: checks the sample index and rebuilds it when needed.
}

function scanPlugins(auto) {
  // HOOK: reads the plugins that Live knows.
  plugScan.tried = true;
}
