// One start of several: reads back what the start before it wrote last, then, in one task, writes
// a large value to local storage and ends the program, through the window's close or through the
// page's process.exit as window.TAVRINE_END says.
(async () => {
  const { probe, say, bridge } = roadProbe;
  try {
    const kept = localStorage.getItem("last-write");
    say({ read: kept === null ? null : { start: kept.slice(0, kept.indexOf(":")), length: kept.length } });
    localStorage.clear();
    // Written last and large: the write still on its way when the program ends.
    localStorage.setItem("last-write", `${window.TAVRINE_START}:${"x".repeat(2000000)}`);
    if (window.TAVRINE_END === "exit") {
      bridge.shell.call("process.exit", { code: 0 }).catch((e) => say({ error: String(e) }));
      return;
    }
  } catch (e) {
    say({ error: String(e) });
  }
  probe.postMessage({ close: true });
})();
