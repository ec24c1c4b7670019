// Removes the program from the computer while the page keeps writing to its local storage, as the
// page does while it lives (and once more as it goes): nothing of it may come back after the
// removal.
(async () => {
  const { say, bridge, settled, until } = roadProbe;
  try {
    await settled();
    // The engine's set-up (its environments in the application data folder) has ended: its own
    // processes are not the page's.
    const setup = await until(async () => {
      const status = await bridge.core.invoke("engine_status");
      return status && (status.setup === "done" || status.setup === "error") ? status.setup : null;
    }, 60000);
    say({ setup });
    let written = 0;
    const write = () => {
      try {
        localStorage.setItem(`late-${written % 8}`, `${written}:${"x".repeat(20000)}`);
        written += 1;
      } catch (e) {
        // The storage may be gone with its page.
      }
    };
    write();
    setInterval(write, 5);
    window.addEventListener("pagehide", write);
    say({ writing: true });
    const answer = await bridge.core.invoke("remove_from_computer");
    say({ removal: answer === undefined ? null : answer });
  } catch (e) {
    say({ error: String(e) });
  }
})();
