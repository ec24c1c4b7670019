// Runs inside the real window after the page: has the native side send it large events, one
// batch at a time (the next only once the page has the one before), and tells the test when the
// first few have arrived and when all have, so that it can read the window's memory in between.
(async () => {
  const { say, probe, bridge, until } = roadProbe;
  const payload = "x".repeat(512 * 1024);
  let arrived = 0;
  let onArrival = null;
  bridge.event.listen("probe-bulk", (event) => {
    if (event.text.length !== payload.length) say({ error: "an event arrived cut" });
    arrived++;
    if (onArrival) onArrival();
  });
  const deliver = async (count) => {
    for (let i = 0; i < count; i++) {
      const next = new Promise((resolve) => { onArrival = resolve; });
      probe.postMessage({ emit: { name: "probe-bulk", payload: { i, text: payload } } });
      await next;
    }
  };
  try {
    if (!(await until(() => document.documentElement.dataset.booted === "true", 60000))) throw new Error("the page never booted");
    await deliver(20);
    say({ warm: arrived });
    await deliver(Number(window.TAVRINE_DELIVERIES));
    say({ delivered: arrived });
  } catch (e) {
    say({ error: String(e) });
  }
})();
