// Listens for deep links in the real window while the test starts the program again.
(async () => {
  const { probe, say, bridge, until } = roadProbe;
  say({ start_urls: await bridge.deepLink.getCurrent() });
  // The test's last second start carries "#last"; every start before it has been handled by then.
  let finished = false;
  bridge.event.listen("deep-link", (url) => {
    say({ deep_link: url });
    if (url.endsWith("#last")) finished = true;
  });
  say({ ready: true });
  if (!(await until(() => finished, 60000))) say({ error: "the last second start never arrived" });
  probe.postMessage({ close: true });
})();
