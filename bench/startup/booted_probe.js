// Tells the start-up benchmark the moment the page marks itself booted, and the moment two frames
// after it have begun (the booted page is then drawn). It runs after the page's own scripts, so
// the mark may already be there. With the booted mark it tells where the page's load went: the
// page's own timing of its document and files, as milliseconds since the Unix epoch, the scale of
// the program's start-up trace.
(() => {
  const root = document.documentElement;
  const say = (what) => window.webkit.messageHandlers.tavrineProbe.postMessage({ print: what });
  const since = (ms) => performance.timeOrigin + ms;
  const marks = () => {
    const found = { "page: navigation start": since(0) };
    const [page] = performance.getEntriesByType("navigation");
    if (page) {
      found["page: document first byte"] = since(page.responseStart);
      found["page: document received"] = since(page.responseEnd);
      found["page: document parsed (scripts run)"] = since(page.domInteractive);
      found["page: DOMContentLoaded handlers done"] = since(page.domContentLoadedEventEnd);
    }
    for (const file of performance.getEntriesByType("resource")) {
      const name = file.name.replace(/^[a-z-]+:\/\/[^/]+\//, "");
      found[`page: ${name} asked`] = since(file.startTime);
      found[`page: ${name} received`] = since(file.responseEnd);
    }
    for (const mark of performance.getEntriesByType("mark")) found[`page: mark ${mark.name}`] = since(mark.startTime);
    for (const paint of performance.getEntriesByType("paint")) found[`page: ${paint.name}`] = since(paint.startTime);
    found["page: booted"] = since(performance.now());
    return found;
  };
  const report = () => {
    say("booted");
    say({ marks: marks() });
    requestAnimationFrame(() => requestAnimationFrame(() => say("painted")));
  };
  if (root.dataset.booted === "true") return report();
  const watch = new MutationObserver(() => {
    if (root.dataset.booted !== "true") return;
    watch.disconnect();
    report();
  });
  watch.observe(root, { attributes: true, attributeFilter: ["data-booted"] });
})();
