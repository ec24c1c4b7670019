// Runs inside the real window after the page: checks the bridge from the page's side and reports
// through the test channel. The shell answers "screenshot", "resize" and "close" requests.
(async () => {
  const { probe, say, bridge, ask, screenshot, settled } = roadProbe;
  try {
    say({ bridge: typeof bridge, platform: bridge && bridge.platform });
    say({ version: await bridge.app.getVersion() });
    say({ ableton: await bridge.core.invoke("ableton_status") });
    try { await bridge.core.invoke("no_such_command"); } catch (e) { say({ unknown: e }); }
    try { await bridge.shell.call("window.set_title", { title: "x" }); } catch (e) { say({ set_title: e }); }
    try { await bridge.shell.call("log.log", { message: "x" }); } catch (e) { say({ log: e }); }
    const received = new Promise((resolve) => {
      const stop = bridge.event.listen("probe-event", (payload) => { stop(); resolve(payload); });
    });
    probe.postMessage({ emit: { name: "probe-event", payload: { n: 1, text: "</script><b>x</b>" } } });
    say({ event: await received });
    say({ stored: localStorage.getItem("tavrine-probe") });
    if (window.TAVRINE_SCREENSHOT) {
      if (!(await settled())) throw new Error("the page never settled");
      if (!(await screenshot(window.TAVRINE_SCREENSHOT))) throw new Error("the screenshot was not written");
    }
    // An enlargement, so the test sees the frames that show the new area.
    const resized = new Promise((r) => window.addEventListener("resize", r, { once: true }));
    const drawn = ask({ resize: [window.innerWidth + 300, window.innerHeight + 120] });
    await resized;
    say({ resized: [window.innerWidth, window.innerHeight] });
    say({ resize_frame: await drawn });
    // Changed just before the window closes, as a person changes a setting and quits: the next
    // start must read it back.
    localStorage.setItem("tavrine-probe", "kept");
  } catch (e) {
    say({ error: String(e) });
  }
  probe.postMessage({ close: true });
})();
