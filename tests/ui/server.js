// A small static server for ui/ on an ephemeral loopback port. It serves the
// page's bundles by bundling ui/src's modules on the fly with the build's own
// bundler: /head.js from its own root, /app.js from page-hook.js (the page as the
// program boots it, plus the tests' way in), /styles.css from ui/src/styles as the
// program's build joins it; a page whose modules or styles do not build is a
// failed request, its reasons on stderr.
"use strict";
const http = require("http");
const fs = require("fs");
const path = require("path");
const { PAGE_SCRIPTS, PAGE_STYLES, bundlePage, bundleStyles } = require("../../ui/tools/bundle/bundle.js");

const UI_DIR = path.resolve(__dirname, "../../ui");
const ROOTS = { ...PAGE_SCRIPTS, "app.js": path.join(__dirname, "page-hook.js"), ...PAGE_STYLES };
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
};

function startServer() {
  const server = http.createServer((req, res) => {
    let file = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (file === "/" || file === "") file = "/index.html";
    const bundle = Object.hasOwn(ROOTS, file.slice(1)) ? ROOTS[file.slice(1)] : null;
    if (bundle) {
      const styles = bundle.endsWith(".css");
      const { code, problems } = styles ? bundleStyles(bundle) : bundlePage(bundle);
      if (problems.length) {
        process.stderr.write(`The page's ${styles ? "styles" : "modules"} do not build:\n  ${problems.join("\n  ")}\n`);
        res.writeHead(500).end();
        return;
      }
      res.writeHead(200, { "content-type": TYPES[styles ? ".css" : ".js"], "cache-control": "no-store" });
      res.end(Buffer.from(code));
      return;
    }
    const full = path.resolve(UI_DIR, "." + file);
    if (!full.startsWith(UI_DIR + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(full, (err, body) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "content-type": TYPES[path.extname(full)] || "application/octet-stream" });
      res.end(body);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

module.exports = { startServer };

if (require.main === module) {
  startServer().then(({ origin }) => process.stdout.write(`serving ui/ at ${origin}/\n`));
}
