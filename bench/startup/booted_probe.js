// Tells the start-up benchmark the moment the page marks itself booted, and the moment two frames
// after it have begun (the booted page is then drawn). It runs after the page's own scripts, so
// the mark may already be there.
(() => {
  const root = document.documentElement;
  const say = (what) => window.webkit.messageHandlers.tavrineProbe.postMessage({ print: what });
  const report = () => {
    say("booted");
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
