// The language list in Settings and the accessible names of the sidebar.

import { translateSigninLine } from "./account.js";
import { fitComposer } from "./composer.js";
import { $, $$, el, store } from "./helpers.js";
import { fitCodePassword } from "./sign-in.js";
import { fitSnapNote } from "./snapshot-save.js";

function fillLanguageList() {
  const select = $("#language");
  select.replaceChildren(el("option", { value: "auto", text: "Automatic" }));
  for (const [code, name] of LANGUAGES) {
    select.append(el("option", { value: code, "data-no-i18n": "", text: name }));
  }
  const stored = store.get("language", "auto");
  const known = LANGUAGES.some(([code]) => code === stored);
  select.value = known ? stored : "auto";
  select.addEventListener("change", () => setLanguage(select.value));
}

// The texts measured against their fields are measured again, and the lines the page writes in
// the language shown written again, whenever the language on screen changes, including when its
// dictionary arrives after the choice.
function refitOnLanguageChange() {
  const refit = () => {
    fitComposer();
    fitSnapNote();
    fitCodePassword();
    translateSigninLine();
  };
  new MutationObserver(refit).observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
}

// In a narrow window the sidebar is a rail of icons, and these names are then
// the only words its items show.
function nameSidebarItems() {
  for (const item of $$(".nav-item, .foot-item")) {
    const label = $(".nav-title, .foot-title", item);
    const name = label ? label.textContent.trim() : "";
    if (!name) continue;
    if (!item.hasAttribute("title")) item.setAttribute("title", name);
    item.setAttribute("aria-label", name);
  }
}

// The language list, the sidebar's accessible names and the texts fitted again when the language
// changes.
export function mountLanguage() {
  fillLanguageList();
  nameSidebarItems();
  refitOnLanguageChange();
}
