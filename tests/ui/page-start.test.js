// What the page's start waits on: the parser stops at a script that follows a stylesheet until the
// stylesheet has come and been read, and a script at the end of the body lets the parser stop
// there and a half-made page be drawn. So the head's script, which asks the boot's reads, comes
// first, the translation layer comes before the styles, and the page's own script is deferred:
// read while the body is, run once it is whole.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const path = require("path");

const PAGE = fs.readFileSync(path.resolve(__dirname, "../../ui/index.html"), "utf8");

test("the page's head asks its reads before its styles and runs no script that holds the body back", () => {
  const head = PAGE.slice(0, PAGE.indexOf("</head>"));
  const styles = head.search(/<link rel="stylesheet"/);
  assert.ok(styles > 0, "the head loads its styles");
  const scripts = [...head.matchAll(/<script\b[^>]*>/g)];
  assert.equal(scripts[0][0], '<script src="head.js">', "the reads are asked first");
  const translation = head.indexOf('<script src="i18n/i18n.js"></script>');
  assert.ok(translation > scripts[0].index && translation < styles, "the translation layer does not wait for the styles");
  const afterStyles = [...head.slice(styles).matchAll(/<script\b[^>]*>/g)].map((tag) => tag[0]);
  assert.deepEqual(afterStyles, ['<script defer src="app.js">'], "only the deferred page script follows the styles");
  const body = PAGE.slice(PAGE.indexOf("<body"));
  assert.equal(body.search(/<script/), -1, "no script in the body stops its reading");
  assert.match(PAGE, /<html [^>]*data-theme="dark"/, "the dark theme is the page's from its first style");
});
