// Runs inside the real window after the page: sends the native side messages whose fields have the
// wrong types, and messages from a child frame, and reports each answer through the test channel.
(async () => {
  const probe = window.webkit.messageHandlers.tavrineProbe;
  const say = (value) => probe.postMessage({ print: value });
  const bridge = window.__TAVRINE__;
  const channel = window.webkit.messageHandlers.tavrine;
  const handler = Object.getPrototypeOf(channel);
  const post = handler.postMessage;
  // The bridge's own call (its message carries the window's secret and the calls' JSON) with some
  // fields replaced, "frame" standing for the secret; the fields may be worked out from the call.
  const tampered = (fields) => {
    handler.postMessage = function (message) {
      handler.postMessage = post;
      const [secret, text] = message;
      const calls = JSON.parse(text);
      const last = calls[calls.length - 1];
      const replaced = typeof fields === "function" ? fields({ frame: secret, ...last }) : fields;
      const { frame = secret, ...rest } = replaced;
      calls[calls.length - 1] = Object.assign({}, last, rest);
      return post.call(this, [frame, JSON.stringify(calls)]);
    };
    return bridge.core.invoke("ableton_status").then((ok) => ({ ok }), (error) => ({ error }));
  };
  const settle = (promise) => promise.then((text) => JSON.parse(text), (e) => ({ rejected: String(e) }));
  try {
    const cases = {
      kind_number: { kind: 5 },
      kind_null: { kind: null },
      name_number: { name: 5 },
      op_number: { kind: "op", op: 5 },
      dialog_directory_text: { kind: "op", op: "dialog.open", args: { directory: "yes" } },
      dialog_args_number: { kind: "op", op: "dialog.open", args: 5 },
      dialog_title_number: { kind: "op", op: "dialog.open", args: { directory: true, title: 5 } },
      opener_url_number: { kind: "op", op: "opener.open_url", args: { url: 5 } },
      opener_args_list: { kind: "op", op: "opener.open_url", args: [] },
      exit_code_text: { kind: "op", op: "process.exit", args: { code: "x" } },
      invoke_args_text: { args: "x" },
    };
    for (const [name, fields] of Object.entries(cases)) say({ [name]: await tampered(fields) });
    say({ without_secret: await settle(channel.postMessage({ kind: "op", op: "app.version", args: {} })) });
    // The secret must match whole: a C string comparison would stop at the NUL.
    const version = { kind: "op", op: "app.version", args: {} };
    say({ with_secret: await tampered(() => version) });
    say({ secret_with_nul: await tampered((message) => ({ ...version, frame: message.frame + "\0more" })) });
    say({ secret_with_nul_alone: await tampered((message) => ({ ...version, frame: message.frame + "\0" })) });

    // Past 16 MiB whatever their characters, on either channel: refused before they are read.
    const tooLarge = "a".repeat(17 * 1024 * 1024);
    say({ oversized_object: await settle(channel.postMessage({ kind: "op", op: "app.version", args: { pad: tooLarge } })) });
    say({ oversized_calls: await window.webkit.messageHandlers.tavrineCall.postMessage(["", tooLarge]).then(
      (text) => ({ answered: String(text).slice(0, 80) }), (e) => ({ rejected: String((e && e.message) || e) })) });
    // Through the bridge, refused before it crosses to the native side at all.
    say({ oversized_invoke: await bridge.core.invoke("app_version", { pad: tooLarge }).then(
      () => "answered", (e) => ({ rejected: String(e) })) });

    const frame = document.createElement("iframe");
    const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
    frame.src = "/child-frame";
    document.body.appendChild(frame);
    await loaded;
    const child = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers.tavrine;
    if (!child) say({ child: "no channel" });
    else {
      say({ child_invoke: await settle(child.postMessage({ kind: "invoke", name: "ableton_status", args: {} })) });
      say({ child_op: await settle(child.postMessage({ kind: "op", op: "app.version", args: {} })) });
      say({ child_guess: await settle(child.postMessage({ frame: "@TAVRINE_FRAME_TOKEN@", kind: "op", op: "app.version" })) });
    }
    // An event made before a call's answer reaches the page before the answer settles.
    const order = [];
    const stop = bridge.event.listen("probe-order", () => order.push("event"));
    probe.postMessage({ emit: { name: "probe-order", payload: { n: 1 } } });
    await bridge.app.getVersion().then(() => order.push("answer"));
    stop();
    say({ event_before_answer: order });
    say({ still_answering: await bridge.app.getVersion() });
  } catch (e) {
    say({ error: String(e) });
  }
  probe.postMessage({ close: true });
})();
