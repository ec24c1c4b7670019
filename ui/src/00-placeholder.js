// A placeholder page until the real one lands: shows whether the bridge answers.
(async () => {
  const line = document.getElementById("bridge");
  const bridge = window.__TAVRINE__;
  if (!bridge) { line.textContent = "No bridge: running in a plain browser."; return; }
  try {
    const version = await bridge.app.getVersion();
    const status = await bridge.core.invoke("ableton_status");
    line.textContent = `Tavrine Studio ${version}. Live: ${status.connected ? "connected" : "not connected"}.`;
  } catch (failure) {
    line.textContent = `The bridge refused: ${failure}`;
  }
})();
