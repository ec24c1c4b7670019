// What every real-window probe starts with; the scripts put it before the probe's own script,
// which takes what it needs: const { probe, say, bridge, until, ask, screenshot, settled } = roadProbe;
// The probe's channel, its printer, the bridge, and waits on conditions: a probe never sleeps for
// a fixed time, it waits for what the time stood for, with a generous limit (the suite runs on
// loaded machines; a limit costs nothing when the condition comes early).
const roadProbe = (() => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  const say = (value) => probe.postMessage({ print: value });
  const bridge = window.__TAVRINE__;
  // The condition's value once it holds, or null when `ms` passed without it.
  const until = async (test, ms) => {
    const pause = () => new Promise((r) => setTimeout(r, 100));
    for (let waited = 0; waited < ms; waited += 100) {
      const value = await test();
      if (value) return value;
      await pause();
    }
    return null;
  };
  // Sends a request to the shell and waits for its reply, which comes once the request is done
  // (a screenshot written, a frame drawn at a new size): the reply's value, or null past `ms`.
  const ask = async (message, ms = 60000) => {
    let reply = null;
    probe.postMessage(message).then((text) => { reply = { value: JSON.parse(text) }; });
    const got = await until(() => reply, ms);
    return got ? got.value : null;
  };
  // Writes the web view's picture to `path`; true once it is written.
  const screenshot = async (path) => {
    const written = await ask({ screenshot: path });
    return !!written && written.ok === true;
  };
  // The page has booted and no animation or transition that ends is still running (a view's
  // fade-in, a message's drop-in): what a picture taken now shows is what stays.
  const still = () => document.getAnimations().every((a) =>
    a.playState !== "running" || a.effect.getComputedTiming().iterations === Infinity);
  // Still on two looks in a row: a view the page shows just after its boot starts its fade-in a
  // frame later, and one look could fall in between (the first start's picture came out faded).
  const settled = (ms = 30000) => {
    let stillBefore = false;
    return until(() => {
      const stillNow = document.documentElement.dataset.booted === "true" && still();
      const twice = stillBefore && stillNow;
      stillBefore = stillNow;
      return twice;
    }, ms);
  };
  return { probe, say, bridge, until, ask, screenshot, settled };
})();
