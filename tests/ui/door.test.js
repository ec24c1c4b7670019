// The page's one door to the native side (ui/src/native.js) against the shell's command table
// (src/shell/commands.cpp): commands of the table with the table's argument names, each called by
// a module of the page, the only module that reaches the bridge, and the fake bridge of these
// tests refusing what the shell refuses.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const path = require("path");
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

test("no module of the page but the door reaches the bridge", () => {
  const dir = path.join(ROOT, "ui/src");
  for (const name of fs.readdirSync(dir)) {
    if (name === "native.js") continue;
    const text = fs.readFileSync(path.join(dir, name), "utf8");
    assert.doesNotMatch(text, /__TAVRINE__|\binvoke\s*\(/, name);
  }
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
