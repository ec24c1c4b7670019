// What the page's start waits on: the parser stops at a script that follows a stylesheet until the
// stylesheet has come and been read, so the head asks its reads first and puts no script after
// its styles, and the body is read while the styles load.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const path = require("path");

const PAGE = fs.readFileSync(path.resolve(__dirname, "../../ui/index.html"), "utf8");

test("the page's head asks its reads before its styles and runs no script after them", () => {
  const head = PAGE.slice(0, PAGE.indexOf("</head>"));
  const styles = head.search(/<link rel="stylesheet"/);
  assert.ok(styles > 0, "the head loads its styles");
  assert.ok(head.indexOf("EARLY_READS") >= 0 && head.indexOf("EARLY_READS") < styles, "the reads are asked first");
  assert.equal(head.slice(styles).search(/<script/), -1, "a script after the styles holds the body back");
  assert.match(PAGE, /<html [^>]*data-theme="dark"/, "the dark theme is the page's from its first style");
});
