// Settings' update line in the real window, after the boot: the update loop told its news at
// start, before the page's listeners stood.
(async () => {
  const { probe, say, until, screenshot, settled } = roadProbe;
  try {
    localStorage.setItem("welcomed", "true");
    const booted = await until(() => document.documentElement.dataset.booted === "true", 30000);
    if (!booted) throw new Error("the page never booted");
    const line = () => document.getElementById("update-status-text").textContent;
    // The news is at most one answer away once the page has booted.
    await until(() => line() !== "Checking for updates...", 10000);
    say({ update_line: line(), look: document.getElementById("update-status").className });
    document.querySelector('.foot-item[data-view="settings"]').click();
    if (window.TAVRINE_SCREENSHOT) {
      await until(() => document.getElementById("view-settings").offsetParent !== null, 5000);
      if (!(await settled())) throw new Error("the settings view never settled");
      if (!(await screenshot(window.TAVRINE_SCREENSHOT))) throw new Error("the screenshot was not written");
    }
  } catch (e) {
    say({ error: String(e) });
  }
  probe.postMessage({ close: true });
})();
