// The streaming benchmark's page side in the real window: asks the assistant one message whose
// answer comes as window.STREAM_PIECES text pieces of 16 characters (the stand-in agent's
// "pieces:<n>" answer) and reports, once "done" came, the answer shows its last piece and the next
// frame is drawn: the time from the message and from the first piece, the page's longest task in
// between (the longest time between two turns of a zero-timer chain, plus at most the timer's own
// 4 ms), and whether the text shown is the whole answer; and what ran inside that longest task:
// the page's frame callbacks and the batches of events it received (a batch is the events handed
// over in one task), each with its longest single run, so that what is left of the longest task is
// the engine's own work (style, layout, paint) or the delivery. With window.STREAM_SETUP it only
// signs in and marks the page welcomed. The bench ends the program once it has read its memory.
(async () => {
  // The road tests' prelude comes first (the bench puts it there).
  const { probe, say, bridge, until } = roadProbe;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  // One turn of the timers: what was queued behind the last frame has run.
  const timersTurn = () => new Promise((r) => setTimeout(r, 0));
  try {
    if (window.STREAM_SETUP) {
      localStorage.setItem("welcomed", "true");
      await bridge.core.invoke("store_session", { refreshToken: window.TAVRINE_REFRESH_TOKEN });
      say({ setup: await bridge.core.invoke("has_account") });
      probe.postMessage({ close: true });
      return;
    }
    const pieces = window.STREAM_PIECES;
    const input = await until(() => {
      const box = document.getElementById("chat-input");
      return document.documentElement.dataset.booted === "true" && box && box.offsetParent !== null ? box : null;
    }, 60000);
    if (!input) throw new Error("the composer never showed");

    // The answer the agent streams, as the stand-in makes it.
    let expected = "";
    for (let i = 0; i < pieces - 1; i++) expected += i % 16 === 15 ? "new paragraph.\n\n" : "streamed words, ";
    expected += "end of answer ok";

    const page = { longest: 0, over50: 0, last: 0, running: true, first: 0, pieces: 0, error: "" };
    // Work seen since the last turn of the chain, and what it was in the longest task so far.
    const since = { frames_ms: 0, frame_max_ms: 0, batches: 0, batches_ms: 0, batch_events: 0, batch_max_ms: 0, batch_max_events: 0,
      step_max_ms: 0, step_at_piece: 0, before_first_ms: 0, after_last_ms: 0 };
    // When the first and the last work the probe sees (a frame callback, a batch) began and ended
    // since the last turn: what lies before the first and after the last is the engine's own work
    // (handing a batch over, style, layout, paint).
    const seen = { first: 0, last: 0 };
    const saw = (start, end) => {
      if (!seen.first) seen.first = start;
      seen.last = end;
    };
    let inLongest = { ...since };
    const turn = () => {
      const now = performance.now(), held = now - page.last;
      if (seen.first) {
        since.before_first_ms = seen.first - page.last;
        since.after_last_ms = now - seen.last;
      }
      if (held > page.longest) {
        page.longest = held;
        inLongest = { ...since };
      }
      if (held > 50) page.over50++;
      page.last = now;
      Object.keys(since).forEach((key) => { since[key] = 0; });
      seen.first = seen.last = 0;
      if (page.running) setTimeout(turn, 0);
    };
    const ownFrame = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => ownFrame((time) => {
      const start = performance.now();
      try {
        callback(time);
      } finally {
        const end = performance.now();
        const spent = end - start;
        since.frames_ms += spent;
        since.frame_max_ms = Math.max(since.frame_max_ms, spent);
        saw(start, end);
      }
    });
    // A batch's events reach the listeners in one task; its end is the first microtask after it.
    // The page listens before the probe, so a batch starts a little before the probe sees it.
    let batch = null;
    const endBatch = () => {
      const end = performance.now();
      const spent = end - batch.start;
      saw(batch.start, end);
      since.batches++;
      since.batches_ms += spent;
      since.batch_events += batch.events;
      if (spent > since.batch_max_ms) {
        since.batch_max_ms = spent;
        since.batch_max_events = batch.events;
      }
      batch = null;
    };
    // The probe listens after the page, so by "done" the page has taken every piece.
    const done = new Promise((resolve) =>
      bridge.event.listen("assistant", (event) => {
        if (!batch) {
          batch = { start: performance.now(), events: 0, last: 0 };
          batch.last = batch.start;
          queueMicrotask(endBatch);
        }
        batch.events++;
        // The longest step from one event to the next within a batch, and after which piece: the
        // page's handling of one event (the answer's end after the last piece) or a pause (a
        // collection) shows here, an even cost per event does not.
        const now = performance.now();
        if (now - batch.last > since.step_max_ms) {
          since.step_max_ms = now - batch.last;
          since.step_at_piece = page.pieces;
        }
        batch.last = now;
        if (event.type === "text") {
          if (!page.first) page.first = performance.now();
          page.pieces++;
        } else if (event.type === "done") resolve(true);
        else if (event.type === "error") {
          page.error = JSON.stringify(event);
          resolve(false);
        }
      }));
    // A run that never ends says so, and what it saw, instead of leaving the bench waiting.
    const limit = (ms) => new Promise((resolve) => setTimeout(() => resolve(false), ms));

    input.value = "A long answer, please";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    const sent = page.last = performance.now();
    setTimeout(turn, 0);
    document.getElementById("composer").requestSubmit();
    if (!(await Promise.race([done, limit(120000)])))
      throw new Error(`no "done" from the assistant within 120 s (${page.pieces} pieces came${page.error ? `; ${page.error}` : ""})`);
    const answer = () => {
      const answers = document.querySelectorAll("#view-assistant .msg.ai");
      const last = answers[answers.length - 1];
      return last && last.textContent.includes("end of answer ok") ? last : null;
    };
    let shown = answer();
    const showBy = performance.now() + 60000;
    while (!shown) {
      if (performance.now() > showBy) throw new Error("the whole answer was not shown within 60 s of its end");
      await frame();
      shown = answer();
    }
    await frame();
    await timersTurn();
    const now = performance.now();
    page.running = false;
    window.requestAnimationFrame = ownFrame;
    const flat = (text) => text.replace(/\s+/g, "");
    say({ stream: pieces, send_to_shown_ms: now - sent, first_to_shown_ms: now - page.first, pieces: page.pieces,
      longest_ms: page.longest, over_50ms: page.over50, in_longest: inLongest,
      exact: flat(shown.textContent) === flat(expected) });
  } catch (e) {
    say({ error: String(e) });
    probe.postMessage({ close: true });
  }
})();
