// The program's side: once the page has booted and settled, the rounds go through the page's own
// bridge (the shell's version operation, answered at once on the main thread, as the minimal
// program answers its calls), and the times go out through the test probe's channel.
(async () => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  try {
    while (!document.documentElement.dataset.booted) await new Promise((resolve) => setTimeout(resolve, 50));
    // The boot's own calls and first poll are done by then.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const times = await window.concurrentCallRounds(() => window.__TAVRINE__.app.getVersion());
    probe.postMessage({ print: { times } });
  } catch (e) {
    probe.postMessage({ print: { error: String(e) } });
  }
  probe.postMessage({ close: true });
})();
