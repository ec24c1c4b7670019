// The page's module checks (ui/tools/bundle): the build refuses a repeated name, a name used
// but never declared or imported, an import nobody exports, an import cycle and a module that
// changes a field of a record it imports, and the page's own modules pass them; and the style
// sheet is its files joined as written, in page.css's order, refusing a file page.css leaves out
// or names wrong. No browser: these run the bundler on small fixtures.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("path");
const fs = require("fs");
const { PAGE_SCRIPTS, PAGE_STYLES, bundlePage, bundleStyles } = require("../../ui/tools/bundle/bundle.js");

const fixture = (name) => path.join(__dirname, "fixtures", "modules", name, "entry.js");

test("the page's own modules bundle with no problem, into each script the page loads", () => {
  assert.deepEqual(Object.keys(PAGE_SCRIPTS).sort(), ["app.js", "head.js"]);
  for (const [name, root] of Object.entries(PAGE_SCRIPTS)) {
    const { code, problems } = bundlePage(root);
    assert.deepEqual(problems, [], name);
    // One classic script each, so the page makes one request for it.
    assert.match(code.toString(), /^"use strict";\n\(\(\) => \{/, name);
  }
});

test("a clean fixture bundles, so the failures below come from their faults", () => {
  const { code, problems } = bundlePage(fixture("clean"));
  assert.deepEqual(problems, []);
  assert.match(code.toString(), /Hello/);
});

for (const [name, expected] of [
  ["cycle", /^import cycle: (service\.js -> view\.js -> service\.js|view\.js -> service\.js -> view\.js)$/],
  ["undeclared", /entry\.js:3: "formatMoney" is neither declared nor imported here$/],
  ["repeated", /entry\.js:6: Identifier 'paint' has already been declared$/],
  ["missing-export", /entry\.js:2: No matching export in "view\.js" for import "paint"$/],
  ["record-assign", /entry\.js:4: "record" is imported here: change its fields through its module's functions$/],
  ["record-push", /entry\.js:4: "record" is imported here: change its fields through its module's functions$/],
]) {
  test(`the build refuses a fixture with a fault: ${name}`, () => {
    const { problems } = bundlePage(fixture(name));
    assert.equal(problems.length, 1, problems.join("\n"));
    assert.match(problems[0], expected);
  });
}

test("the build's command fails, naming the cycle", () => {
  const { spawnSync } = require("child_process");
  const os = require("os");
  const out = path.join(os.tmpdir(), `page-modules-${process.pid}.js`);
  const run = spawnSync(process.execPath, [require.resolve("../../ui/tools/bundle/bundle.js"), out, fixture("cycle")],
    { encoding: "utf8" });
  assert.equal(run.status, 1);
  assert.match(run.stderr, /import cycle: /);
  assert.equal(require("fs").existsSync(out), false);
});

const styleFixture = (name) => path.join(__dirname, "fixtures", "styles", name, "page.css");

// The files page.css names, in its order.
function namedStyles(root) {
  return [...fs.readFileSync(root, "utf8").matchAll(/^@import "([\w-]+\.css)";$/gm)].map((match) => match[1]);
}

test("the page's styles bundle into the one sheet it loads: every file of ui/src/styles, as written, in page.css's order", () => {
  assert.deepEqual(Object.keys(PAGE_STYLES), ["styles.css"]);
  const root = PAGE_STYLES["styles.css"];
  const { code, problems } = bundleStyles(root);
  assert.deepEqual(problems, []);
  const folder = path.dirname(root);
  const named = namedStyles(root);
  assert.deepEqual([...named].sort(), fs.readdirSync(folder).filter((name) => name.endsWith(".css") && name !== "page.css").sort());
  assert.equal(code, named.map((name) => fs.readFileSync(path.join(folder, name), "utf8")).join("\n"));
  // The narrow windows' rules come last: they win over every view's rule of equal weight.
  assert.equal(named.at(-1), "narrow.css");
});

test("a clean style fixture bundles in page.css's order, so the failures below come from their faults", () => {
  const { code, problems } = bundleStyles(styleFixture("clean"));
  assert.deepEqual(problems, []);
  assert.equal(code, ".x { color: red; }\n\n.x { color: blue; }\n");
});

for (const [name, expected] of [
  ["left-out", /c\.css: page\.css does not import it, so its rules would be lost$/],
  ["twice", /page\.css:3: a\.css is imported twice$/],
  ["missing", /page\.css:3: c\.css does not exist$/],
  ["other-line", /page\.css:3: only `@import "file\.css";` lines may stand here$/],
  ["nested", /b\.css:2: only page\.css imports style files$/],
]) {
  test(`the build refuses a style fixture with a fault: ${name}`, () => {
    const { code, problems } = bundleStyles(styleFixture(name));
    assert.equal(problems.length, 1, problems.join("\n"));
    assert.match(problems[0], expected);
    assert.equal(code, null);
  });
}
