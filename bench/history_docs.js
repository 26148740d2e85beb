#!/usr/bin/env node
// Notes documents with realistic edit histories, for history_bench.py and
// page_bench.js, made with the page's own history code (ui/model/text_delta.js,
// version_pack.js, history.js, and the page's deflate library).
//
//   history_docs.js SAMPLE.json VERSIONS FORM OUT.json   FORM: none | copies | deltas | packed
//   history_docs.js --timing [SAMPLE.json]                prints timings as JSON
//
// copies: whole copies, as the page stored versions first; deltas: each
// version coded on its own, as it stored them next; packed: as it stores
// them now (all but the newest deflated into one pack).
//
// The notes of SAMPLE (make_sample's document) are the texts now; each gets
// VERSIONS earlier texts, made backwards from it by editing sessions: a line
// added (50%), a few words changed (35%), a paragraph removed (15%), hours to
// days apart. So every store has the same notes as SAMPLE without history.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const UI = path.join(__dirname, "..", "ui", "model");
global.window = global;
global.KeptEntry = class {};
global.Doc = { isOpen: true, readOnly: false, data: {}, notes: [], changed: new Set(), touch(n) { this.changed.add(n); } };
global.Saver = { markDirty() {} };
global.Backups = { before() {} };
global.Util = {};
global.fflate = require(path.join(UI, "..", "vendor", "fflate.min.js"));
require(path.join(UI, "text_delta.js"));
require(path.join(UI, "version_pack.js"));
require(path.join(UI, "history.js"));

const WORDS = ["заметка", "встреча", "проект", "список", "покупки", "идея", "завтра", "позвонить", "отчёт", "важно",
  "Москва", "книга", "работа", "план", "неделя", "письмо", "note", "2026"];
let seed = 20261216;
const random = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 4294967296;
const pick = (list) => list[Math.floor(random() * list.length)];
const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(" ");

// The text before one editing session that made `text`.
function before(text) {
  const r = random();
  const lines = text.split("\n");
  if (r < 0.5) { // the session added a line: before it, the line was not there
    if (lines.length > 1) lines.splice(Math.floor(random() * lines.length), 1);
    else return text.slice(0, Math.floor(text.length * 0.8));
    return lines.join("\n");
  }
  if (r < 0.85) { // a few words changed
    const ws = text.split(" ");
    for (let k = 1 + Math.floor(random() * 3); k > 0; k--) ws[Math.floor(random() * ws.length)] = pick(WORDS);
    return ws.join(" ");
  }
  // a paragraph removed: before it, it was there
  lines.splice(Math.floor(random() * (lines.length + 1)), 0, words(10 + Math.floor(random() * 15)));
  return lines.join("\n");
}

function withHistory(notes, count, form) {
  for (const n of notes) {
    if (form === "none" || !count) continue;
    const copies = [];
    let body = n.body, time = n.updated;
    for (let k = 0; k < count; k++) {
      body = before(body);
      time -= 3600e3 * (1 + Math.floor(random() * 72));
      copies.unshift({ title: n.title, body, time });
    }
    n.versions = copies;
  }
  global.Doc.notes = notes;
  global.Doc.data = {};
  if (form === "deltas") for (const n of notes) if (n.versions) n.versions = History.code(n, n.versions);
  if (form === "packed") for (const n of notes) History.upgrade(n);
  return notes;
}

// CPU time (user and system) of f, the median of `runs`, in ms: the machine
// may be shared, and CPU time is what the page would spend.
function cpu(f) {
  const t = process.cpuUsage();
  f();
  const d = process.cpuUsage(t);
  return (d.user + d.system) / 1000;
}

function ms(f, runs = 5) {
  const times = [];
  for (let i = 0; i < runs; i++) times.push(cpu(() => f(i)));
  times.sort((a, b) => a - b);
  return times[Math.floor(runs / 2)];
}

function timing(samplePath) {
  const out = {};
  // A 250 KB note with 20 versions: a save after typing (with its versions
  // stored as now, and each on its own as before), a version added, History opened.
  for (const form of ["deltas", "packed"]) {
    const big = { id: "big", title: "Long", body: "", updated: 2e12 };
    while (big.body.length < 250 * 1024) big.body += words(12) + (random() < 0.3 ? "\n\n" : "\n");
    withHistory([big], 20, form);
    History.begin(big);
    let typed = big.body;
    const type = (i) => {
      typed = typed.slice(0, 120000) + "слово" + i + " " + typed.slice(120000);
      big.body = typed;
      History.recode(big);
    };
    // The first saves (the engine has not optimised the code yet), then saves
    // after 30 more, as in a session of typing.
    out["save_250k_" + form + "_first_ms"] = ms(type, 5);
    for (let i = 0; i < 30; i++) type(i);
    out["save_250k_" + form + "_ms"] = ms(type, 21);
    if (form === "deltas") continue;
    out.version_added_250k_ms = ms((i) => {
      big.body = big.body.slice(0, 200000) + "\nещё строка " + i + big.body.slice(200000);
      History.end();
      History.begin(big);
      big.body += "\nи ещё";
      History.keepSessionStart();
      History.begin(big);
    }, 9);
    out.history_opened_250k_ms = ms(() => History.of(big), 9);
  }
  // The first save of a 10,000-note document of either earlier form, 20 a
  // note: every note stored anew.
  if (samplePath) {
    for (const form of ["copies", "deltas"]) {
      const notes = withHistory(JSON.parse(fs.readFileSync(samplePath, "utf8")).notes, 20, form);
      out["upgrade_10000x20_" + form + "_ms"] = cpu(() => { for (const n of notes) History.upgrade(n); });
    }
  }
  return out;
}

if (process.argv[2] === "--timing") {
  process.stdout.write(JSON.stringify(timing(process.argv[3])) + "\n");
} else {
  const [sample, count, form, out] = process.argv.slice(2);
  const doc = JSON.parse(fs.readFileSync(sample, "utf8"));
  doc.settings.has_pin = false; // the window unlocks it at once, with the empty PIN
  doc.notes = withHistory(doc.notes, Number(count), form);
  fs.writeFileSync(out, JSON.stringify(doc));
}
