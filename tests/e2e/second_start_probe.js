// Listens for deep links in the real window while the test starts the program again; then closes
// the window while the page's task is still busy, so the window stays closing for a while, and a
// start meanwhile must open a window of its own. With TAVRINE_LATE_START set it is that start:
// it says so and closes.
(async () => {
  const { probe, say, bridge, until } = roadProbe;
  if (window.TAVRINE_LATE_START) {
    say({ late_start: await bridge.deepLink.getCurrent() });
    probe.postMessage({ close: true });
    return;
  }
  say({ start_urls: await bridge.deepLink.getCurrent() });
  // The test's last second start carries "#last"; every start before it has been handled by then.
  let finished = false;
  bridge.event.listen("deep-link", (url) => {
    say({ deep_link: url });
    if (url.endsWith("#last")) finished = true;
  });
  say({ ready: true });
  if (!(await until(() => finished, 60000))) say({ error: "the last second start never arrived" });
  say({ closing: true });
  probe.postMessage({ close: true });
  // The window's close waits for this task to end (at most ten seconds): the test's start comes
  // meanwhile.
  const busyUntil = Date.now() + 8000;
  while (Date.now() < busyUntil) {
    // The page's task is held on purpose.
  }
})();
