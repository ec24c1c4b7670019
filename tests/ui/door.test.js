// The page's one door to the native side (ui/src/native.js) against the shell's command table
// (src/shell/commands.cpp): commands of the table with the table's argument names, each called by
// a module of the page, the only file of all the page loads that reaches the bridge, and the fake
// bridge of these tests refusing what the shell refuses.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { PAGE_SCRIPTS, bundlePage } = require("../../ui/tools/bundle/bundle.js");
const { Harness } = require("./harness.js");
const { doorCommands, unknownCommand } = require("./fake-bridge.js");

const ROOT = path.resolve(__dirname, "../..");
const read = (file) => fs.readFileSync(path.join(ROOT, file), "utf8");

// The shell's table: `{"name", {{"arg", kind[, bound[, check]]}, …}, mode,` per command, the
// arguments on one line or several.
const ARG = String.raw`\{"(\w+)", \w+(?:, (?:\w+|\{\}))*\}`;
function shellCommands() {
  const commands = {};
  const table = new RegExp(String.raw`\{"([a-z_]+)", \{((?:${ARG}(?:,\s*)?)*)\}, [A-Z],`, "g");
  for (const m of read("src/shell/commands.cpp").matchAll(table)) {
    commands[m[1]] = [...m[2].matchAll(new RegExp(ARG, "g"))].map((arg) => arg[1]);
  }
  return commands;
}

const h = new Harness();
before(() => h.start());
after(() => h.stop());

test("each function of the door is a command of the shell's table, with the table's argument names", () => {
  const shell = shellCommands();
  assert.ok(Object.keys(shell).length > 50, "the table was read");
  const door = doorCommands();
  assert.ok(Object.keys(door).length > 40, "the door was read");
  for (const [name, args] of Object.entries(door)) assert.deepEqual(args, shell[name], name);
});

test("each function of the door is called by a module of the page", () => {
  const door = read("ui/src/native.js");
  const dir = path.join(ROOT, "ui/src");
  const modules = fs.readdirSync(dir).filter((name) => name.endsWith(".js") && name !== "native.js")
    .map((name) => fs.readFileSync(path.join(dir, name), "utf8")).join("\n");
  const functions = [...door.matchAll(/^export const (\w+) = \([^)]*\) => call\(/gm)].map((m) => m[1]);
  assert.ok(functions.length > 40, "the door's functions were read");
  for (const name of functions) assert.match(modules, new RegExp(`\\b${name}\\b`), `${name} is called by no module`);
});

// The files of a page folder that reach the bridge, relative to it. What the page loads is its
// index.html (inline scripts and handlers included), the scripts it names, the scripts those
// write in (the dictionaries), and each bundle's modules wherever they lie; so every script the
// folder serves is read (all but its sources and tools, which are not served), every module of
// each bundle and of src/, and a script the page names must be one of them.
function bridgeReachers(uiDir, bundles) {
  const files = new Set([path.join(uiDir, "index.html")]);
  (function served(dir) {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory() && !(dir === uiDir && ["src", "tools"].includes(entry.name))) served(full);
      else if (entry.isFile() && entry.name.endsWith(".js")) files.add(full);
    }
  })(uiDir);
  const src = path.join(uiDir, "src");
  if (fs.existsSync(src)) for (const name of fs.readdirSync(src)) if (name.endsWith(".js")) files.add(path.join(src, name));
  for (const root of Object.values(bundles)) {
    const { modules, problems } = bundlePage(root);
    assert.deepEqual(problems, [], root);
    for (const module of modules) files.add(module);
  }
  const page = fs.readFileSync(path.join(uiDir, "index.html"), "utf8");
  const named = [...page.matchAll(/<script\b[^>]*\bsrc\s*=\s*["']?([^"'\s>]+)/gi),
    ...page.matchAll(/<link\b[^>]*\brel\s*=\s*["']?(?:module)?preload\b[^>]*\bhref\s*=\s*["']?([^"'\s>]+)/gi)];
  for (const [, name] of named) {
    const file = path.join(uiDir, name);
    assert.ok(Object.hasOwn(bundles, name) || files.has(file), `index.html loads ${name}, which is not read here`);
  }
  return [...files].filter((file) => /__TAVRINE__|\binvoke\s*\(/.test(fs.readFileSync(file, "utf8")))
    .map((file) => path.relative(uiDir, file)).sort();
}

test("of all the page loads, only the door reaches the bridge", () => {
  assert.deepEqual(bridgeReachers(path.join(ROOT, "ui"), PAGE_SCRIPTS), ["src/native.js"]);
});

test("a page folder's reach of the bridge is found wherever it is", (t) => {
  const reach = "window.__TAVRINE__.core.invoke(\"load_studio\", {});\n";
  const door = "export const ask = (name) => window.__TAVRINE__.core.invoke(name, {});\n";
  const cases = [
    // [what, files beside the door, the page's head, what reaches the bridge besides the door]
    ["the door alone", {}, "", []],
    ["an inline script", {}, `<script>${reach}</script>`, ["index.html"]],
    ["a handler in the markup", {}, `<body onload='__TAVRINE__.core.invoke("x", {})'>`, ["index.html"]],
    ["a classic script the page names", { "early.js": reach }, '<script src="early.js"></script>', ["early.js"]],
    ["a script another writes in", { "i18n/xx.js": reach }, "", ["i18n/xx.js"]],
    ["a module of a bundle", { "src/sneak.js": `export const early = () => ${reach}` }, "", ["src/sneak.js"]],
    ["a bundled module outside the folder", { "../shared/sneak.js": `export const early = () => ${reach}` }, "",
      ["../shared/sneak.js"]],
  ];
  for (const [what, files, head, found] of cases) {
    const base = fs.mkdtempSync(path.join(os.tmpdir(), "tavrine-door-"));
    t.after(() => fs.rmSync(base, { recursive: true, force: true }));
    const ui = path.join(base, "ui");
    const sneak = Object.keys(files).find((name) => name.endsWith("sneak.js"));
    const sneakImport = sneak && (sneak.startsWith("src/") ? "./sneak.js" : path.posix.relative("src", sneak));
    const write = (name, text) => {
      fs.mkdirSync(path.dirname(path.join(ui, name)), { recursive: true });
      fs.writeFileSync(path.join(ui, name), text);
    };
    write("src/native.js", door);
    write("src/boot.js", `import { ask } from "./native.js";\n${sneak ? `import { early } from "${sneakImport}";\nearly();\n` : ""}ask("x");\n`);
    for (const [name, text] of Object.entries(files)) write(name, text);
    write("index.html", `<!doctype html><head>${head}<script defer src="app.js"></script></head>`);
    const expected = [...found, "src/native.js"].sort();
    assert.deepEqual(bridgeReachers(ui, { "app.js": path.join(ui, "src", "boot.js") }), expected, what);
  }
});

test("a script the page names that is neither a bundle nor a served file is refused", (t) => {
  const ui = fs.mkdtempSync(path.join(os.tmpdir(), "tavrine-door-"));
  t.after(() => fs.rmSync(ui, { recursive: true, force: true }));
  fs.writeFileSync(path.join(ui, "index.html"), '<script src="early.js"></script>');
  assert.throws(() => bridgeReachers(ui, {}), /index\.html loads early\.js, which is not read here/);
});

test("the fake bridge refuses a command the door lacks with the shell's own sentence", async () => {
  // The sentence is the shell's: its dispatcher formats it with the command's name.
  assert.match(read("src/shell/dispatch.cpp"), /"Command \{\} not found"/);
  assert.equal(unknownCommand("{}"), "Command {} not found");
  const page = await h.open({ bridge: {} });
  const refused = await page.evaluate(() =>
    window.__TAVRINE__.core.invoke("make_coffee", {}).then(() => "answered", (error) => error));
  assert.equal(refused, "Command make_coffee not found");
  // A known command with no scripted answer is not refused as unknown.
  const known = await page.evaluate(() => window.__TAVRINE__.core.invoke("credit_balance", {}).then(() => "answered", (e) => e));
  assert.notEqual(known, "Command credit_balance not found");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
