// The main-thread benchmark's page side: after the boot, an idle spell (the baseline), then the
// history, its newest chat (a long one) reread and continued, the project thread and the
// snapshots as the producer opens them, each a phase of the
// stall report, measured on both main threads: the native loop's (the program's stall watch) and
// the page's own. With window.TAVRINE_BENCH_SETUP it only signs in and marks the page welcomed.
(async () => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  const say = (value) => probe.postMessage({ print: value });
  // The page's own main thread (the web process): a chain of zero timers notes the longest time
  // between two of its turns, which is the longest task the page ran (plus the timer's own 4 ms
  // at most), and the spells over 50 ms. Where the engine reports long tasks itself, those too.
  const page = { longest: 0, over50: 0, last: performance.now(), reported: [] };
  const turn = () => {
    const now = performance.now();
    const held = now - page.last;
    page.longest = Math.max(page.longest, held);
    if (held > 50) page.over50++;
    page.last = now;
    setTimeout(turn, 0);
  };
  setTimeout(turn, 0);
  const longTasks = typeof PerformanceObserver === "function" &&
    (PerformanceObserver.supportedEntryTypes || []).includes("longtask");
  if (longTasks) new PerformanceObserver((list) => page.reported.push(...list.getEntries().map((e) => e.duration))).observe({ entryTypes: ["longtask"] });
  const phase = (name) => {
    probe.postMessage({ stall: name });
    say({ page_phase: name, longest_ms: Math.round(page.longest * 10) / 10, over_50ms: page.over50,
      long_tasks: longTasks ? page.reported.length : null, longest_task_ms: longTasks ? Math.max(0, ...page.reported) : null });
    Object.assign(page, { longest: 0, over50: 0, last: performance.now(), reported: [] });
  };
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
      // Only the rows in view are in the page; each tells the size of the whole list.
      const listedSize = (selector) => Number((document.querySelector(selector) || { getAttribute: () => 0 }).getAttribute("aria-setsize"));
      if (!(await until(() => listedSize("#history-list .history-item") >= window.BENCH_COUNT, 60000)))
        throw new Error("the history never listed the chats");
      const chats = await bridge.core.invoke("list_chats");
      phase("history");

      // The newest chat, listed first, is the long one: reread, then continued in the chat. Each
      // phase ends once every message is drawn.
      const long = window.BENCH_LONG_CHAT;
      document.querySelector("#history-list .history-open").click();
      if (!(await until(() => count("#history-messages .msg") >= long, 60000)))
        throw new Error(`the long chat was never reread whole (${count("#history-messages .msg")} of ${long})`);
      phase("reread long chat");
      document.getElementById("history-continue").click();
      if (!(await until(() => count("#messages .msg") >= long, 60000)))
        throw new Error(`the long chat was never continued whole (${count("#messages .msg")} of ${long})`);
      phase("continue long chat");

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
