// The host bridge, put into the page's top frame at document start, for the page's own origin only.
// Answers come back as JSON text that this script parses: native code never writes script.
(() => {
  "use strict";
  if (window.__TAVRINE__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrine;
  // The window's secret, known only to this script in the top frame: the native side answers
  // no message without it, so a child frame's messages are refused there.
  const frame = "@TAVRINE_FRAME_TOKEN@";
  const post = (message) =>
    new Promise((resolve, reject) => {
      if (!channel) return reject("The bridge to Tavrine Studio is not available.");
      channel.postMessage(Object.assign({ frame }, message)).then(
        (text) => {
          let answer;
          try { answer = JSON.parse(text); } catch (e) { return reject("The bridge answered something unreadable."); }
          if (Object.prototype.hasOwnProperty.call(answer, "error")) reject(String(answer.error));
          else resolve(answer.ok);
        },
        (failure) => reject(String((failure && failure.message) || failure))
      );
    });
  const op = (name, args) => post({ kind: "op", op: name, args: args === undefined ? {} : args });

  const listeners = new Map();
  const listen = (name, callback) => {
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = { callback };
    listeners.get(name).add(entry);
    return () => { const set = listeners.get(name); if (set) set.delete(entry); };
  };
  const deliver = (name, payloadText) => {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    let payload;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    for (const entry of Array.from(set)) {
      try { entry.callback(payload); } catch (e) { console.error(e); }
    }
  };

  const api = Object.freeze({
    core: Object.freeze({
      invoke: (name, args) => post({ kind: "invoke", name: String(name), args: args === undefined ? {} : args }),
    }),
    event: Object.freeze({ listen }),
    dialog: Object.freeze({ open: (options) => op("dialog.open", options || {}) }),
    window: Object.freeze({
      startDragging: () => op("window.start_dragging"),
      toggleMaximize: () => op("window.toggle_maximize"),
    }),
    app: Object.freeze({ getVersion: () => op("app.version") }),
    deepLink: Object.freeze({ getCurrent: () => op("deep_link.get_current") }),
    opener: Object.freeze({ openUrl: (url) => op("opener.open_url", { url: String(url) }) }),
    // Shell operations by name, checked against the page's permission table.
    shell: Object.freeze({ call: op }),
    platform: "@TAVRINE_PLATFORM@",
  });
  Object.defineProperty(window, "__TAVRINE__", { value: api, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__TAVRINE_DELIVER__", { value: deliver, writable: false, configurable: false, enumerable: false });

  // Links that ask for a new window (or a Ctrl/Shift click) open in the system's browser.
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href); } catch (e) { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    op("opener.open_url", { url: url.href }).catch(() => {});
  });
})();
