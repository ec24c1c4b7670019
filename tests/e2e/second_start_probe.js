// Listens for deep links in the real window while the test starts the program again.
(async () => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  const say = (value) => probe.postMessage({ print: value });
  const bridge = window.__TAVRINE__;
  say({ start_urls: await bridge.deepLink.getCurrent() });
  // The test's last second start carries "#last"; every start before it has been handled by then.
  let finish;
  const finished = new Promise((resolve) => { finish = resolve; });
  bridge.event.listen("deep-link", (url) => {
    say({ deep_link: url });
    if (url.endsWith("#last")) finish();
  });
  say({ ready: true });
  await Promise.race([finished, new Promise((r) => setTimeout(r, 60000))]);
  probe.postMessage({ close: true });
})();
