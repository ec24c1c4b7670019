#!/usr/bin/env node
// Bundles the page's modules into the scripts the program serves, and refuses a module graph a
// newcomer could not follow. The page is ES modules under ui/src with two roots: boot.js, the
// page's script (app.js, deferred), and head.js, the head's few steps that run before the body is
// read (head.js). Each bundle is a single classic script (an IIFE, not minified), so each is one
// request. The build fails, naming the module, on:
//   - anything esbuild refuses: a name declared twice in one module, an import nobody exports;
//   - a name a module uses but neither declares nor imports (it would be a global lookup that
//     fails only when the line runs); the browser's own names and the classic i18n script's
//     top-level names are the only globals the page may use;
//   - an import cycle between the page's modules;
//   - a module that changes a field of a record it imports (`chat.busy = true`,
//     `state.devices.push(x)`): a shared record is changed only by the module that declares it,
//     through the functions it exports. What is inside a field (an entry of a list) its views
//     may still edit in place.
// The page's style sheet is bundled here too: ui/src/styles/page.css names the files of
// ui/src/styles in the cascade's order, one `@import "file.css";` a line, and styles.css is their
// texts in that order, as written (nothing reprinted). The build fails on any other line in
// page.css, on a file it names twice or that is missing, on an @import inside a named file and on
// a file of ui/src/styles that page.css leaves out (its rules would silently be lost).
//   node bundle.js OUT [ENTRY]    writes the bundle to OUT; ENTRY defaults to ui/src/boot.js, and
//                                 an ENTRY ending in .css is bundled as the style sheet
"use strict";
const fs = require("fs");
const path = require("path");
const esbuild = require("esbuild");
const espree = require("espree");
const eslintScope = require("eslint-scope");
const globals = require("globals");

const UI_DIR = path.resolve(__dirname, "..", "..");
// The scripts the page loads that are bundles, each by the name it is served under, with its root.
const PAGE_SCRIPTS = {
  "app.js": path.join(UI_DIR, "src", "boot.js"),
  "head.js": path.join(UI_DIR, "src", "head.js"),
};
const DEFAULT_ENTRY = PAGE_SCRIPTS["app.js"];
// The style sheet the page loads, by the name it is served under, with its root.
const PAGE_STYLES = { "styles.css": path.join(UI_DIR, "src", "styles", "page.css") };
const STYLE_IMPORT = /^@import "([\w-]+\.css)";$/;
// The dictionaries' script is loaded before the page's bundle as a classic script: its
// top-level names are the page's only globals beyond the browser's.
const CLASSIC_SCRIPTS = [path.join(UI_DIR, "i18n", "i18n.js")];
const ECMA = { ecmaVersion: 2022 };

function parse(file, sourceType) {
  return espree.parse(fs.readFileSync(file, "utf8"), { ...ECMA, sourceType, loc: true, range: true });
}

function classicGlobals() {
  const names = new Set();
  for (const file of CLASSIC_SCRIPTS) {
    if (!fs.existsSync(file)) continue;
    const scope = eslintScope.analyze(parse(file, "script"), ECMA).globalScope;
    for (const variable of scope.variables) names.add(variable.name);
  }
  return names;
}

// What a module alone gets wrong: the names it reads or writes without declaring or importing
// them, and the fields of imported records it changes. A module the parser refuses (a name
// declared twice, say) is one problem, its parser's sentence.
function moduleProblems(file, allowed) {
  let tree;
  try {
    tree = parse(file, "module");
  } catch (refused) {
    return [`${file}:${refused.lineNumber}: ${refused.message}`];
  }
  const manager = eslintScope.analyze(tree, { ...ECMA, sourceType: "module" });
  const problems = [];
  const seen = new Set();
  for (const ref of manager.globalScope.through) {
    const name = ref.identifier.name;
    if (allowed.has(name) || seen.has(name)) continue;
    seen.add(name);
    problems.push(`${file}:${ref.identifier.loc.start.line}: "${name}" is neither declared nor imported here`);
  }
  problems.push(...importedRecordWrites(file, tree, manager));
  return problems;
}

// Methods that change the list, set or map they are called on.
const MUTATORS = new Set(["push", "pop", "shift", "unshift", "splice", "sort", "reverse", "fill", "copyWithin",
  "add", "delete", "clear", "set"]);

function isField(node) {
  return node && node.type === "MemberExpression";
}

// The field of an imported record a node changes (`record.field = …`, `record.field++`,
// `delete record.field`, `record.field.push(…)`), as that member expression, or null.
function changedField(node) {
  let target = null;
  if (node.type === "AssignmentExpression") target = node.left;
  else if (node.type === "UpdateExpression") target = node.argument;
  else if (node.type === "UnaryExpression" && node.operator === "delete") target = node.argument;
  else if (node.type === "CallExpression" && isField(node.callee) && !node.callee.computed &&
           MUTATORS.has(node.callee.property.name)) target = node.callee.object;
  return isField(target) && target.object.type === "Identifier" ? target : null;
}

function eachNode(node, visit) {
  if (!node || typeof node.type !== "string") return;
  visit(node);
  for (const [key, value] of Object.entries(node)) {
    if (key === "loc" || key === "range") continue;
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child === "object") eachNode(child, visit);
    }
  }
}

function importedRecordWrites(file, tree, manager) {
  const imported = new Set();
  for (const scope of manager.scopes) {
    for (const variable of scope.variables) {
      if (!variable.defs.some((def) => def.type === "ImportBinding")) continue;
      for (const ref of variable.references) imported.add(ref.identifier);
    }
  }
  const problems = [];
  eachNode(tree, (node) => {
    const field = changedField(node);
    if (!field || !imported.has(field.object)) return;
    const name = field.object.name;
    problems.push(`${file}:${node.loc.start.line}: "${name}" is imported here: change its fields through its module's functions`);
  });
  return problems;
}

// Each cycle once, as the chain of files that closes it.
function importCycles(graph) {
  const cycles = [];
  const state = new Map();
  const stack = [];
  function visit(node) {
    state.set(node, "open");
    stack.push(node);
    for (const next of graph.get(node) || []) {
      if (state.get(next) === "open") cycles.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(node, "done");
  }
  for (const node of [...graph.keys()].sort()) if (!state.has(node)) visit(node);
  return cycles;
}

// Returns { code, problems, modules }: code is the bundle (null when esbuild refused), problems
// the sentences that fail the build, modules the full paths of the files bundled.
function bundlePage(entry = DEFAULT_ENTRY) {
  let result;
  try {
    result = esbuild.buildSync({
      entryPoints: [entry],
      absWorkingDir: path.dirname(entry),
      bundle: true,
      format: "iife",
      target: "es2022",
      charset: "utf8",
      write: false,
      metafile: true,
      logLevel: "silent",
      // Module scope keeps its strictness inside the one function the bundle is.
      banner: { js: '"use strict";' },
    });
  } catch (failure) {
    const problems = (failure.errors || []).map((e) =>
      e.location ? `${e.location.file}:${e.location.line}: ${e.text}` : e.text);
    return { code: null, problems: problems.length ? problems : [String(failure)], modules: [] };
  }
  const base = path.dirname(entry);
  const inputs = result.metafile.inputs;
  const graph = new Map();
  for (const [file, input] of Object.entries(inputs)) {
    graph.set(file, input.imports.filter((i) => !i.external).map((i) => i.path));
  }
  const allowed = new Set([...Object.keys(globals.browser), ...Object.keys(globals.es2021), ...classicGlobals()]);
  const problems = [];
  for (const file of Object.keys(inputs).sort()) problems.push(...moduleProblems(path.resolve(base, file), allowed));
  for (const cycle of importCycles(graph)) problems.push(`import cycle: ${cycle.join(" -> ")}`);
  return { code: result.outputFiles[0].text, problems, modules: Object.keys(inputs).map((file) => path.resolve(base, file)) };
}

// Comments blanked out, their lines kept, so a problem names the line it stands on.
function withoutComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, (comment) => comment.replace(/[^\n]/g, ""));
}

// Returns { code, problems } as bundlePage does: code is the style sheet, the named files' texts
// joined in page.css's order.
function bundleStyles(entry = PAGE_STYLES["styles.css"]) {
  const folder = path.dirname(entry);
  const problems = [];
  const named = [];
  withoutComments(fs.readFileSync(entry, "utf8")).split("\n").forEach((line, index) => {
    if (!line.trim()) return;
    const match = STYLE_IMPORT.exec(line.trim());
    const where = `${entry}:${index + 1}`;
    if (!match) problems.push(`${where}: only \`@import "file.css";\` lines may stand here`);
    else if (named.includes(match[1])) problems.push(`${where}: ${match[1]} is imported twice`);
    else if (!fs.existsSync(path.join(folder, match[1]))) problems.push(`${where}: ${match[1]} does not exist`);
    else named.push(match[1]);
  });
  const parts = [];
  for (const name of named) {
    const file = path.join(folder, name);
    const text = fs.readFileSync(file, "utf8");
    const nested = withoutComments(text).split("\n").findIndex((line) => /^\s*@import\b/.test(line));
    if (nested >= 0) problems.push(`${file}:${nested + 1}: only page.css imports style files`);
    parts.push(text.endsWith("\n") ? text : text + "\n");
  }
  for (const name of fs.readdirSync(folder).sort()) {
    if (name.endsWith(".css") && name !== path.basename(entry) && !named.includes(name)) {
      problems.push(`${path.join(folder, name)}: page.css does not import it, so its rules would be lost`);
    }
  }
  return { code: problems.length ? null : parts.join("\n"), problems };
}

module.exports = { PAGE_SCRIPTS, PAGE_STYLES, bundlePage, bundleStyles, importCycles };

if (require.main === module) {
  const [out, entry] = process.argv.slice(2);
  if (!out) {
    process.stderr.write("usage: node bundle.js OUT [ENTRY]\n");
    process.exit(2);
  }
  const root = entry ? path.resolve(entry) : DEFAULT_ENTRY;
  const { code, problems } = root.endsWith(".css") ? bundleStyles(root) : bundlePage(root);
  if (problems.length) {
    process.stderr.write(`The page's ${root.endsWith(".css") ? "styles" : "modules"} do not build:\n  ${problems.join("\n  ")}\n`);
    process.exit(1);
  }
  fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
  fs.writeFileSync(out, code);
}
