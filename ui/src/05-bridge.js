// The one door to the native side: the host bridge the shell puts into the page
// before any page script runs. Without it the page is the browser preview.

const BRIDGE = window.__TAVRINE__ || null;
const NATIVE = !!(BRIDGE && BRIDGE.core && typeof BRIDGE.core.invoke === "function");
// On Linux the program is built like the Windows one (no Quick Add, start URLs
// read at boot); the bridge says which platform it runs on.
const WINDOWS = /Windows/.test(navigator.userAgent) || window.__TAVRINE__?.platform === "linux";

function invoke(name, args) {
  if (!NATIVE) return Promise.reject("This part of Tavrine Studio runs inside the app.");
  return BRIDGE.core.invoke(name, args || {});
}

function listen(name, handler) {
  if (!NATIVE || !BRIDGE.event || typeof BRIDGE.event.listen !== "function") return () => {};
  return BRIDGE.event.listen(name, handler);
}

// Shell services the page may use. Each ignores its absence and its failures
// unless the caller asks for the answer.
const host = {
  startDragging() {
    if (!NATIVE || !BRIDGE.window) return;
    Promise.resolve().then(() => BRIDGE.window.startDragging()).catch(() => {});
  },
  toggleMaximize() {
    if (!NATIVE || !BRIDGE.window) return;
    Promise.resolve().then(() => BRIDGE.window.toggleMaximize()).catch(() => {});
  },
  startUrls() {
    if (!NATIVE || !BRIDGE.deepLink) return Promise.resolve(null);
    return Promise.resolve().then(() => BRIDGE.deepLink.getCurrent());
  },
  version() {
    if (!NATIVE || !BRIDGE.app) return Promise.resolve(null);
    return Promise.resolve().then(() => BRIDGE.app.getVersion());
  },
  openFolder(options) {
    if (!NATIVE || !BRIDGE.dialog) return Promise.resolve(null);
    return Promise.resolve().then(() => BRIDGE.dialog.open(options));
  },
};

if (WINDOWS) document.documentElement.classList.add("windows");
