#!/usr/bin/env node
// The page's layer rules, as scripts/check-layers runs them: each module of ui/src stands in one
// row of page-rows.json and imports only from its own row or the rows below it, and importing a
// module does nothing to the page: no lookup in the document and no listener bound until its
// mount runs (what a module's top level evaluates, outside the functions it declares).
//   node page-layers.js NAME=FILE...   checks the modules given, each FILE read as the module NAME
// Prints one line per problem and exits 1 when there is any.
"use strict";
const fs = require("fs");
const path = require("path");
const espree = require("espree");

const ROWS = JSON.parse(fs.readFileSync(path.join(__dirname, "page-rows.json"), "utf8")).rows;

function rowOf(name) {
  const index = ROWS.findIndex((row) => row.modules.includes(name));
  return index < 0 ? null : { index, name: ROWS[index].name };
}

// helpers.js's lookups in the document: calling one is touching the document.
const DOCUMENT_LOOKUPS = new Set(["$", "$$"]);

const FUNCTIONS = new Set(["FunctionDeclaration", "FunctionExpression", "ArrowFunctionExpression"]);

// Visits what runs when the module is evaluated: every node but the insides of functions.
function eachImportTimeNode(node, visit, parent = null) {
  if (!node || typeof node.type !== "string") return;
  if (FUNCTIONS.has(node.type)) return;
  visit(node, parent);
  for (const [key, value] of Object.entries(node)) {
    if (key === "loc" || key === "range") continue;
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child === "object") eachImportTimeNode(child, visit, node);
    }
  }
}

function isNamedReference(node, parent, name) {
  if (node.type !== "Identifier" || node.name !== name) return false;
  if (parent && parent.type === "MemberExpression" && parent.property === node && !parent.computed) return false;
  if (parent && parent.type === "Property" && parent.key === node && !parent.computed) return false;
  return true;
}

function calledName(node) {
  if (node.type !== "CallExpression") return null;
  const callee = node.callee;
  if (callee.type === "Identifier") return callee.name;
  if (callee.type === "MemberExpression" && !callee.computed) return callee.property.name;
  return null;
}

function importTimeProblems(name, tree) {
  const problems = [];
  eachImportTimeNode(tree, (node, parent) => {
    const line = node.loc.start.line;
    if (isNamedReference(node, parent, "document") ||
        (node.type === "CallExpression" && node.callee.type === "Identifier" && DOCUMENT_LOOKUPS.has(node.callee.name))) {
      problems.push(`${name}:${line}: touches the document when imported: do it in the module's mount`);
    } else if (calledName(node) === "addEventListener") {
      problems.push(`${name}:${line}: binds a listener when imported: bind it in the module's mount`);
    } else if (node.type === "AssignmentExpression" && node.left.type === "MemberExpression" &&
               !node.left.computed && /^on[a-z]+$/.test(node.left.property.name)) {
      problems.push(`${name}:${line}: binds a listener when imported: bind it in the module's mount`);
    }
  });
  return problems;
}

function importProblems(name, tree) {
  const own = rowOf(name);
  if (!own) return [`${name}: stands in no row of ui/tools/bundle/page-rows.json: place it in one`];
  const problems = [];
  for (const statement of tree.body) {
    if (!statement.source || typeof statement.source.value !== "string") continue;
    const imported = path.basename(statement.source.value);
    const row = rowOf(imported);
    if (row && row.index < own.index) {
      problems.push(`${name}:${statement.loc.start.line}: imports ${imported} from a row above it ` +
        `(${own.name} may import from ${own.name} and below, ${imported} is in ${row.name})`);
    }
  }
  return problems;
}

function moduleProblems(name, source) {
  let tree;
  try {
    tree = espree.parse(source, { ecmaVersion: 2022, sourceType: "module", loc: true });
  } catch (refused) {
    return [`${name}:${refused.lineNumber}: ${refused.message}`];
  }
  return [...importProblems(name, tree), ...importTimeProblems(name, tree)];
}

module.exports = { moduleProblems };

if (require.main === module) {
  const problems = [];
  for (const argument of process.argv.slice(2)) {
    const split = argument.indexOf("=");
    if (split < 1) {
      process.stderr.write("usage: node page-layers.js NAME=FILE...\n");
      process.exit(2);
    }
    const name = argument.slice(0, split);
    problems.push(...moduleProblems(name, fs.readFileSync(argument.slice(split + 1), "utf8")));
  }
  for (const problem of problems) process.stdout.write(`${problem}\n`);
  process.exit(problems.length ? 1 : 0);
}
