// One message through the real window: bridge, agent (the stand-in under the stand-in uv), the
// devstack's backend for the token, and the page's own chat view. Runs once per page load.
(async () => {
  const { probe, say, bridge, until, screenshot, settled } = roadProbe;
  try {
    if (sessionStorage.getItem("probe-phase") !== "signed-in") {
      // Sign in as the deep link of a browser sign-in would, then start the page afresh.
      localStorage.setItem("welcomed", "true");
      await bridge.core.invoke("store_session", { refreshToken: window.TAVRINE_REFRESH_TOKEN });
      say({ has_account: await bridge.core.invoke("has_account") });
      sessionStorage.setItem("probe-phase", "signed-in");
      location.reload();
      return;
    }
    // The page has booted once it marks itself so; only then does it know the session.
    const input = await until(() => {
      const box = document.getElementById("chat-input");
      return document.documentElement.dataset.booted === "true" && box && box.offsetParent !== null ? box : null;
    }, 30000);
    if (!input) throw new Error("the composer never showed");
    input.value = "Hello Tavrine";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    document.getElementById("composer").requestSubmit();
    const saved = await until(async () => {
      const chats = await bridge.core.invoke("list_chats");
      if (chats.length === 0) return null;
      const record = await bridge.core.invoke("load_chat", { id: chats[0].id });
      const answer = (record.messages || []).find((m) => m.role !== "user");
      return answer ? record : null;
    }, 60000);
    if (!saved) throw new Error("no saved conversation with an answer");
    say({ saved_messages: saved.messages.map((m) => m.role + ": " + m.text) });
    // The bubble is drawn at the next frames, which may come after the answer was saved.
    const shown = await until(() => Array.from(document.querySelectorAll("#view-assistant *"))
      .some((node) => node.children.length === 0 && node.textContent.includes("You said: Hello Tavrine")), 10000);
    say({ answer_shown: !!shown });
    if (window.TAVRINE_SCREENSHOT) {
      if (!(await settled())) throw new Error("the chat view never settled");
      if (!(await screenshot(window.TAVRINE_SCREENSHOT))) throw new Error("the screenshot was not written");
    }
  } catch (e) {
    const view = document.getElementById("view-assistant");
    let chats = null;
    try { chats = await bridge.core.invoke("list_chats"); } catch (failure) { chats = String(failure); }
    say({ error: String(e), chat: view ? view.innerText.slice(0, 800) : "", chats });
  }
  probe.postMessage({ close: true });
})();
