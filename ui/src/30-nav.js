// Navigation between the views.

const VIEW_ALIASES = { copilot: "assistant", updates: "settings" };

function show(view) {
  let name = VIEW_ALIASES[view] || String(view);
  if (!document.getElementById("view-" + name)) name = "assistant";
  if (WINDOWS && name === "menu") name = "assistant";

  const lit = name === "history" ? "assistant" : name;
  for (const item of $$("[data-view]")) item.classList.toggle("active", item.dataset.view === lit);

  if (name === "snapshots") refreshSnapshots();
  else if (name === "history") openHistory();
  else if (name === "account") loadAccountView();

  for (const section of $$(".view")) section.classList.toggle("active", section.id === "view-" + name);
  store.set("view", name);
}

function currentView() {
  const active = $(".view.active");
  return active ? active.id.slice("view-".length) : null;
}

document.addEventListener("click", (event) => {
  if (!(event.target instanceof Element)) return;
  const goto = event.target.closest("[data-goto]");
  if (goto) {
    show(goto.dataset.goto);
    return;
  }
  const item = event.target.closest("[data-view]");
  if (item) show(item.dataset.view);
});
