// Runs inside the real window: opens My studio at its top, puts the focus on its first button
// and says {"keys":"ready"}; the road script then presses Tab on the display, one press at a time.
// After each press, once the view has stopped moving, the probe tells where the control that took
// the focus stands against the view and its sticky save bar, and where an opened picker's list
// stands. It stops at the save button (or after a bound of presses) and closes the window.
(async () => {
  const { probe, say, until, settled } = roadProbe;
  const FOCUS_LIMIT = 16;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const round = (n) => Math.round(n);
  try {
    if (!(await until(() => document.documentElement.dataset.booted === "true", 60000))) throw new Error("the page never booted");
    document.querySelector('[data-view="setup"]').click();
    if (!(await settled())) throw new Error("the page never settled");
    const view = document.getElementById("view-setup");
    const bar = view.querySelector(".savebar");
    view.scrollTop = 0;
    const start = document.getElementById("rescan-banks");
    const pickers = [...view.querySelectorAll(".picker-input")];
    if (pickers.length === 0) throw new Error("My studio shows no picker");
    // Where the pickers stand before any key: the test means something only when some are out of sight.
    say({ window: [window.innerWidth, window.innerHeight], view_bottom: round(view.getBoundingClientRect().bottom),
      picker_tops: pickers.map((p) => round(p.getBoundingClientRect().top)) });

    // The view has stopped moving: the same scroll and the same place of the focused control over
    // three frames in a row (a smooth scroll, or a correction a frame later, has ended).
    const still = async () => {
      let last = "";
      let same = 0;
      const looked = await until(async () => {
        await frame();
        const focused = document.activeElement;
        const now = `${view.scrollTop}:${focused ? focused.getBoundingClientRect().top : ""}`;
        same = now === last ? same + 1 : 0;
        last = now;
        return same >= 2;
      }, 10000);
      return !!looked;
    };

    const seen = [];
    let pending = null;
    document.addEventListener("focusin", (event) => { pending = event.target; });
    start.focus({ preventScroll: true });
    await frame();
    pending = null;
    say({ keys: "ready" });

    for (let n = 0; n < FOCUS_LIMIT; n++) {
      if (!(await until(() => pending, 60000))) throw new Error("no key press moved the focus");
      const focused = pending;
      pending = null;
      if (!(await still())) throw new Error("the view never stopped moving");
      const box = focused.closest(".picker") || focused;
      const v = view.getBoundingClientRect();
      const r = box.getBoundingClientRect();
      // The bar covers what scrolls under it; the bar's own button is the one control it cannot.
      const inBar = bar.contains(focused);
      const clearBelow = inBar ? v.bottom : Math.min(v.bottom, bar.getBoundingClientRect().top);
      const place = {
        name: focused.getAttribute("aria-label") || focused.id || focused.textContent.trim(),
        top: round(r.top), bottom: round(r.bottom), clear_below: round(clearBelow), view_top: round(v.top),
        scroll: round(view.scrollTop),
        in_view: r.top >= v.top - 0.5 && r.bottom <= clearBelow + 0.5,
      };
      const list = box.querySelector(".picker-options");
      if (list && !list.hidden) {
        const l = list.getBoundingClientRect();
        place.list = [round(l.top), round(l.bottom)];
        place.list_in_view = l.top >= v.top - 0.5 && l.bottom <= v.bottom + 0.5;
      }
      say({ focus: place });
      seen.push(place);
      if (focused.id === "save-setup") break;
    }
    say({ done: { focused: seen.length, pickers: seen.filter((p) => "list" in p).length } });
  } catch (e) {
    say({ error: String(e) });
  }
  probe.postMessage({ close: true });
})();
