// A snapshot taken of the set the devstack's Live has open, then listed by the page's own
// Snapshots view in the real window; "Save & snapshot" answers this platform's refusal.
(async () => {
  const { probe, say, bridge, until, screenshot, settled } = roadProbe;
  const text = (selector) => {
    const node = document.querySelector(selector);
    return node ? node.textContent : null;
  };
  try {
    const booted = await until(() => document.documentElement.dataset.booted === "true", 30000);
    if (!booted) throw new Error("the page never booted");
    const taken = await bridge.core.invoke("snapshot_now", { reason: "road test" });
    say({ taken: `${taken.reason} | ${taken.tracks} tracks | ${taken.tempo} BPM` });

    document.querySelector('[data-view="snapshots"]').click();
    const row = await until(() => document.querySelector("#snap-list > .snap"), 30000);
    if (!row) throw new Error("no snapshot row");
    say({
      badge: text("#snap-state"),
      count: text(".snap-count"),
      listed: Array.from(document.querySelectorAll("#snap-list > .snap")).map((r) =>
        [r.querySelector(".snap-time b").textContent, r.querySelector(".snap-label").textContent,
          r.querySelector(".snap-reason > span.muted").textContent]),
      project: text(".snap-head b"),
    });
    const stored = await until(() => document.querySelector("#proj-list .proj"), 10000);
    say({ stored: stored ? stored.querySelector("b").textContent : null });

    // Other notices (the first plugin scan, for one) share the toast and can replace the refusal
    // within the same moment: every state the toast takes is looked at, not one now and then.
    const toast = document.getElementById("toast");
    let refusal = null;
    const look = () => {
      const shown = toast.classList.contains("error") && toast.classList.contains("show");
      if (!refusal && shown && toast.textContent.includes("cannot save the set")) refusal = toast.textContent;
    };
    const watch = new MutationObserver(look);
    watch.observe(toast, { attributes: true, childList: true, characterData: true, subtree: true });
    document.getElementById("snap-now").click();
    await until(() => refusal, 20000);
    watch.disconnect();
    say({ save_and_snapshot: refusal });
    // On a loaded machine the view's fade-in can lag; the screenshot waits for it.
    if (window.TAVRINE_SCREENSHOT) {
      if (!(await settled())) throw new Error("the snapshots view never settled");
      if (!(await screenshot(window.TAVRINE_SCREENSHOT))) throw new Error("the screenshot was not written");
    }
  } catch (e) {
    const view = document.getElementById("view-snapshots");
    say({ error: String(e), view: view ? view.innerText.slice(0, 800) : "" });
  }
  probe.postMessage({ close: true });
})();
