// Quick Add editor.
// HOOK: the menu tree, the catalogue and their edits land here with their issue.

function paintMenuState(on) {
  const toggle = $("#menu-toggle");
  if (toggle) toggle.checked = !!on;
  $("#menu-toggle-label").textContent = on ? "On" : "Off";
  const badge = $("#menu-state");
  badge.textContent = on ? "On" : "Off";
  badge.classList.toggle("on", !!on);
}

function renderTree() {
  // HOOK: draws the menu tree.
}

function renderCatalogue() {
  // HOOK: draws the plugin catalogue.
}
