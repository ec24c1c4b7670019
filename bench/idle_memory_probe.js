// The idle-memory benchmark's page side: once the page has booted, it opens the view named by
// window.TAVRINE_BENCH_VIEW ("chat", "snapshots", "history", "settings", "account") as the producer
// would, says so, and then leaves the page alone: whatever the view does by itself (the Live poll,
// the snapshots' redraw) is what the bench measures. Each minute it asks the stall watch for the
// minute's figures. With window.TAVRINE_BENCH_SETUP it only signs
// in and marks the page welcomed.
(async () => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  const say = (value) => probe.postMessage({ print: value });
  const bridge = window.__TAVRINE__;
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (test, ms) => {
    for (let waited = 0; waited < ms; waited += 100) {
      if (test()) return true;
      await wait(100);
    }
    return false;
  };
  const click = (selector) => {
    const target = document.querySelector(selector);
    if (!target) throw new Error(`nothing to click at ${selector}`);
    target.click();
  };
  try {
    if (window.TAVRINE_BENCH_SETUP) {
      localStorage.setItem("welcomed", "true");
      await bridge.core.invoke("store_session", { refreshToken: window.TAVRINE_REFRESH_TOKEN });
      say({ setup: await bridge.core.invoke("has_account") });
      probe.postMessage({ close: true });
      return;
    }
    if (!(await until(() => document.documentElement.dataset.booted === "true", 120000)))
      throw new Error("the page never booted");
    const view = window.TAVRINE_BENCH_VIEW || "chat";
    if (view === "snapshots") {
      click('[data-view="snapshots"]');
      // 1,000 projects on a loaded machine, with other windows reading theirs: minutes.
      // The stored projects' read has come back once the total on disk is shown (the list draws
      // only the rows in view).
      const listed = () => document.querySelectorAll("#proj-list .proj").length > 0 ||
        (document.getElementById("snap-total") || {}).textContent;
      if (!(await until(listed, 600000)))
        throw new Error("no stored projects");
    } else if (view === "history") {
      click("#chat-history");
      const listed = () => Number((document.querySelector("#history-list .history-item") || { getAttribute: () => 0 }).getAttribute("aria-setsize"));
      if (!(await until(() => listed() > 0, 120000))) throw new Error("the history listed nothing");
    } else if (view !== "chat") {
      click(`[data-view="${view}"]`);
    }
    if (!(await until(() => document.querySelector(".view.active") !== null, 10000))) throw new Error("no view shown");
    say({ view_open: view, shown: document.querySelector(".view.active").id });
    // With the stall watch on, the native main thread's longest hold of each minute, with the
    // page message that held it and its processor time.
    setInterval(() => probe.postMessage({ stall: "idle minute" }), 60000);
  } catch (e) {
    say({ error: String(e) });
    probe.postMessage({ close: true });
  }
})();
