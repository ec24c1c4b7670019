// Tells the start-up benchmark the moment the page marks itself booted. It runs after the page's
// own scripts, so the mark may already be there.
(() => {
  const root = document.documentElement;
  const report = () => window.webkit.messageHandlers.tavrineProbe.postMessage({ print: "booted" });
  if (root.dataset.booted === "true") return report();
  const watch = new MutationObserver(() => {
    if (root.dataset.booted !== "true") return;
    watch.disconnect();
    report();
  });
  watch.observe(root, { attributes: true, attributeFilter: ["data-booted"] });
})();
