// What every road probe starts with; the road scripts put it before the probe's own script, which
// takes what it needs: const { probe, say, bridge, wait, until } = roadProbe;
// The probe's channel, its printer, the bridge, and a wait on a condition (never a fixed sleep).
const roadProbe = (() => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  const say = (value) => probe.postMessage({ print: value });
  const bridge = window.__TAVRINE__;
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (test, ms) => {
    for (let waited = 0; waited < ms; waited += 100) {
      const value = await test();
      if (value) return value;
      await wait(100);
    }
    return null;
  };
  return { probe, say, bridge, wait, until };
})();
