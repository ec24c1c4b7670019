#!/usr/bin/env node
// Joins the page's script: the *.js files of ui/src in byte order of their
// names, each followed by one line feed. The native build joins with the same
// rule, so keep the two in step.
//   node ui/join.js OUT      writes the joined script to OUT
"use strict";
const fs = require("fs");
const path = require("path");

const SOURCE_DIR = path.join(__dirname, "src");

function scriptNames(dir = SOURCE_DIR) {
  return fs.readdirSync(dir)
    .filter((name) => name.endsWith(".js"))
    .sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

function joinScripts(dir = SOURCE_DIR) {
  return Buffer.concat(scriptNames(dir).flatMap((name) => [fs.readFileSync(path.join(dir, name)), Buffer.from("\n")]));
}

module.exports = { joinScripts, scriptNames };

if (require.main === module) {
  const out = process.argv[2];
  if (!out) {
    process.stderr.write("usage: node ui/join.js OUT\n");
    process.exit(2);
  }
  fs.writeFileSync(out, joinScripts());
}
