// The host bridge, put into the page's top frame at document start, for the page's own origin only.
// Answers and events come back as JSON text that this script parses: native code never writes script.
(() => {
  "use strict";
  if (window.__TAVRINE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.tavrineCall;
  // The window's secret, known only to this script in the top frame: the native side answers
  // no message without it, so a child frame's messages are refused there.
  const frame = "@TAVRINE_FRAME_TOKEN@";
  // Answers come back in batches, each under its call's number. The numbers start with a random
  // part, so an answer under a number this page never sent (a child frame's refusal) finds no call.
  const callPrefix = (() => {
    const bytes = new Uint32Array(2);
    crypto.getRandomValues(bytes);
    return bytes[0].toString(36) + bytes[1].toString(36) + "-";
  })();
  let lastCall = 0;
  const waiting = new Map();
  const unreadable = "The bridge answered something unreadable.";
  // The calls made in one task go to the native side in one message, in the order they were
  // made: two hundred calls at once are one message and one reply, not two hundred of each. The
  // message is two texts, the secret and the calls' JSON, which cross to the native side far more
  // cheaply than objects. The reply is the JSON text of the batch of events and answers ready once
  // the native side has handled the calls; answers that come later come in batches of their own.
  let outgoing = [];
  let outgoingLength = 0;
  // The native side reads a message of at most 16 MiB; a text of this many UTF-16 units is within
  // that as UTF-8 whatever its characters, so calls that would pass alone never fail together: a
  // call that would take a message past it starts the next one.
  const longestJoinedCalls = Math.floor((16 * 1024 * 1024) / 3);
  // A call of more UTF-16 units than the native side reads bytes cannot be within its bound
  // whatever its characters: it is refused here, with the native side's own sentence
  // (oversized_message_text, shell/bridge.h), since only crossing to the native side costs the
  // window's main thread about a second per 64 MiB, before anything there can look at it.
  const longestMessage = 16 * 1024 * 1024;
  const oversized = "This request is too large for Tavrine Studio to read.";
  const refuseWaiting = (calls, text) => {
    for (const { call } of calls) {
      const pending = waiting.get(call);
      if (pending) { waiting.delete(call); pending.reject(text); }
    }
  };
  const sendCalls = () => {
    const calls = outgoing;
    outgoing = [];
    outgoingLength = 0;
    if (calls.length === 0) return;
    let sent;
    try {
      sent = Promise.resolve(channel.postMessage([frame, "[" + calls.map((each) => each.text).join(",") + "]"]));
    } catch (failure) {
      sent = Promise.reject(failure);
    }
    sent.then(
      (text) => {
        let parts;
        try { parts = JSON.parse(text); } catch (e) { return refuseWaiting(calls, unreadable); }
        if (Array.isArray(parts)) receive(parts, parts.length);
        else refuseWaiting(calls, unreadable);
      },
      // Refused whole, or never read: its calls still settle.
      (failure) => refuseWaiting(calls, String((failure && failure.message) || failure)));
  };
  const post = (message) =>
    new Promise((resolve, reject) => {
      if (!channel) return reject("The bridge to Tavrine Studio is not available.");
      const call = callPrefix + String(++lastCall);
      // Read now, as the caller left its arguments; arguments JSON cannot carry refuse this
      // call alone.
      let text;
      try {
        text = JSON.stringify(Object.assign({ call }, message));
      } catch (failure) {
        return reject(String((failure && failure.message) || failure));
      }
      if (text.length > longestMessage) return reject(oversized);
      waiting.set(call, { resolve, reject });
      if (outgoing.length > 0 && outgoingLength + text.length + 1 > longestJoinedCalls) sendCalls();
      if (outgoing.length === 0) queueMicrotask(sendCalls);
      outgoing.push({ call, text });
      outgoingLength += text.length + 1;
    });
  const settle = (call, text) => {
    const pending = waiting.get(call);
    if (!pending) return;
    waiting.delete(call);
    let answer;
    try { answer = JSON.parse(text); } catch (e) { return pending.reject(unreadable); }
    if (answer === null || typeof answer !== "object") pending.reject(unreadable);
    else if (Object.prototype.hasOwnProperty.call(answer, "error")) pending.reject(String(answer.error));
    else pending.resolve(answer.ok);
  };
  const op = (name, args) => post({ kind: "op", op: name, args: args === undefined ? {} : args });

  // Each name's callbacks as a list that listening and unlistening replace, never change: an event
  // reaches the callbacks there were when it came, without a copy per event (a long answer is
  // thousands of events in one batch).
  const listeners = new Map();
  const listen = (name, callback) => {
    const entry = { callback };
    listeners.set(name, (listeners.get(name) || []).concat([entry]));
    return () => {
      const list = listeners.get(name);
      if (list) listeners.set(name, list.filter((other) => other !== entry));
    };
  };
  const deliver = (name, payloadText) => {
    const list = listeners.get(name);
    if (!list || list.length === 0) return;
    let payload;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    for (const entry of list) {
      try { entry.callback(payload); } catch (e) { console.error(e); }
    }
  };

  // What the native side sends comes in batches, a message's reply or one script call per turn of
  // its main loop: triples of "event", name, payload text or "answer", call number, answer text, in the order
  // they were made. An answer's callbacks run only after the task that settled it, so an event
  // that follows an answer waits for a task of its own: its handlers see what the answer's
  // callbacks did, as when each came in a call of its own. Later batches queue behind.
  // The batches are kept as they came, read a triple at a time where the drain stands. A batch
  // can hold thousands of events (a long answer's pieces, handed over at once): one task hands
  // events over for at most this long and the drain goes on in the next, so no batch holds the
  // page past the 50 ms a task may take, and a frame can be drawn in between.
  const DRAIN_TASK_MS = 8;
  const inbox = [];
  let at = 0;
  let resumeQueued = false;
  const resume = new MessageChannel();
  const resumeLater = () => {
    resumeQueued = true;
    resume.port2.postMessage(null);
  };
  const drain = () => {
    resumeQueued = false;
    const started = performance.now();
    while (inbox.length > 0) {
      const { parts, count } = inbox[0];
      while (at + 2 < count) {
        const kind = parts[at];
        const key = parts[at + 1];
        const text = parts[at + 2];
        at += 3;
        try {
          if (kind === "answer") settle(key, text);
          else if (kind === "event") deliver(key, text);
        } catch (e) {
          console.error(e);
        }
        if (kind === "answer" && nextIsEvent()) return resumeLater();
        if (performance.now() - started >= DRAIN_TASK_MS && (at + 2 < count || inbox.length > 1)) return resumeLater();
      }
      inbox.shift();
      at = 0;
    }
  };
  // Whether the next triple waiting, in this batch or a later one, is an event.
  const nextIsEvent = () => {
    let batch = 0;
    let from = at;
    while (batch < inbox.length && from + 2 >= inbox[batch].count) {
      batch++;
      from = 0;
    }
    return batch < inbox.length && inbox[batch].parts[from] === "event";
  };
  resume.port1.onmessage = drain;
  const receive = (parts, count) => {
    inbox.push({ parts, count });
    if (!resumeQueued) drain();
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
  Object.defineProperty(window, "__TAVRINE_RECEIVE__", { value: receive, writable: false, configurable: false, enumerable: false });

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
