// The main-thread benchmark's page side: after the boot, an idle spell (the baseline), then the
// history, the project thread and the snapshots as the producer opens them, each a phase of the
// stall report. With window.TAVRINE_BENCH_SETUP it only signs in and marks the page welcomed.
(async () => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  const say = (value) => probe.postMessage({ print: value });
  const phase = (name) => probe.postMessage({ stall: name });
  const bridge = window.__TAVRINE__;
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (test, ms) => {
    for (let waited = 0; waited < ms; waited += 50) {
      const value = await test();
      if (value) return value;
      await wait(50);
    }
    return null;
  };
  const count = (selector) => document.querySelectorAll(selector).length;
  try {
    if (window.TAVRINE_BENCH_SETUP) {
      localStorage.setItem("welcomed", "true");
      await bridge.core.invoke("store_session", { refreshToken: window.TAVRINE_REFRESH_TOKEN });
      say({ setup: await bridge.core.invoke("has_account") });
    } else {
      if (!(await until(() => document.documentElement.dataset.booted === "true", 60000)))
        throw new Error("the page never booted");
      // The boot's last read is the stored projects of the snapshots frame.
      if (!(await until(() => count("#proj-list .proj") > 0, 60000))) throw new Error("no stored projects");
      phase("boot");

      await wait(2000);
      phase("idle");

      document.getElementById("chat-history").click();
      if (!(await until(() => count("#history-list .history-item") >= 1000, 60000)))
        throw new Error("the history never listed the chats");
      const chats = await bridge.core.invoke("list_chats");
      phase("history");

      let thread = null;
      for (let i = 0; i < 3; i++) thread = await bridge.core.invoke("chat_history");
      phase("thread");

      document.querySelector('[data-view="snapshots"]').click();
      const listed = await bridge.core.invoke("snapshot_projects");
      await bridge.core.invoke("list_snapshots");
      phase("snapshots");

      await bridge.core.invoke("load_studio");
      await bridge.core.invoke("has_account");
      await bridge.core.invoke("save_chat", { id: "bench", title: "Bench", startedAt: new Date().toISOString(), messages: [] });
      await bridge.core.invoke("delete_chat", { id: "bench" });
      phase("settings and saves");

      say({ chats: chats.length, thread_messages: (thread.messages || []).length, projects: listed.projects.length });
    }
  } catch (e) {
    say({ error: String(e) });
  }
  probe.postMessage({ close: true });
})();
