// The page's own coding of stored versions, in node: for tests that check a
// saved document without a page at hand, or that make a document of an
// earlier page's form. Runs the page's deflate library, ui/model/text_delta.js,
// version_pack.js and history.js in a context of their own.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const UI = path.resolve(__dirname, "..", "..", "ui");
const context = vm.createContext({ console, TextEncoder, TextDecoder, Uint8Array, Doc: { data: null } });
context.window = context;
for (const file of ["vendor/fflate.min.js", "model/text_delta.js", "model/version_pack.js", "model/history.js"]) {
  vm.runInContext(fs.readFileSync(path.join(UI, file), "utf8"), context, { filename: file });
}

const plain = (v) => ({ title: v.title, body: v.body, time: v.time });

// A saved note's versions as { title, body, time }, oldest first.
function decodeVersions(note) {
  // Made here, not in the context: deepStrictEqual compares prototypes too.
  return Array.from(context.History.of(note), plain);
}

// A note's versions ({ title, body, time }, oldest first) as the page before
// packs stored them: each coded on its own, the newest two against the note.
function codedOnTheirOwn(note, versions) {
  return JSON.parse(JSON.stringify(context.History.code(note, versions)));
}

// The same versions as this page stores them: a pack and the newest.
function packed(note, versions) {
  const copy = { ...note };
  context.History.keep(copy, context.History.code(copy, versions));
  return JSON.parse(JSON.stringify(copy.versions));
}

// A version ({ title, body, time }) coded against a text, as an entry.
function codedAgainst(version, text) {
  return JSON.parse(JSON.stringify(context.History.entry(version, text)));
}

module.exports = { decodeVersions, codedOnTheirOwn, codedAgainst, packed };
