// The page's own decoding of stored versions, in node: for tests that check a
// saved document without a page at hand. Runs ui/model/text_delta.js and
// history.js in a context of their own.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const MODEL = path.resolve(__dirname, "..", "..", "ui", "model");
const context = vm.createContext({ console });
context.window = context;
for (const file of ["text_delta.js", "history.js"]) {
  vm.runInContext(fs.readFileSync(path.join(MODEL, file), "utf8"), context, { filename: file });
}

// A saved note's versions as { title, body, time }, oldest first.
function decodeVersions(note) {
  // Made here, not in the context: deepStrictEqual compares prototypes too.
  return Array.from(context.History.of(note), ({ title, body, time }) => ({ title, body, time }));
}

module.exports = { decodeVersions };
