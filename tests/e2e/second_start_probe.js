// Listens for deep links in the real window while the test starts the program again.
(async () => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  const say = (value) => probe.postMessage({ print: value });
  const bridge = window.__TAVRINE__;
  say({ start_urls: await bridge.deepLink.getCurrent() });
  bridge.event.listen("deep-link", (url) => say({ deep_link: url }));
  say({ ready: true });
  await new Promise((r) => setTimeout(r, 5000));
  probe.postMessage({ close: true });
})();
