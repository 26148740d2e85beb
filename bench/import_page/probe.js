// Loaded into a copy of the notes page after its own scripts, with
// window.__importBench = { method, enml, notes } set before it
// (import_bench.py writes it). First it times the converter alone, the floor
// the import is held to: DOMParser and turndown with its GFM plugin over the
// HTML of the Evernote notes the bench wrote (`enml`, `notes` times), in
// memory, once to warm up and once timed. Then it says "probe ready" in the
// window's title and asks the test build's dialog (`method`) for the file or
// folder until the bench, having noted the memory, puts it there; it imports
// it as the Settings button does and times that from the call until the
// summary shows and every note is saved, while a heartbeat notes every gap of
// more than 50 ms in the page's event loop, with the import's tasks that ran
// in it, and the spans of its tasks are summed (slices, the turns between
// them, saves, waits for a part). The title then says "probe imported", for
// the bench to read the memory and CPU; then the page's own conversion
// (Importers.plan) is timed over the same notes in memory. The report is
// saved as the store's document under the PIN "probe".
"use strict";
(function () {
  const LONG_MS = 50;
  const gaps = [];
  const gapAt = [];
  let beating = false;
  let last = 0;
  // The heartbeat: a timer that sets the next (at most every 4 ms once
  // nested, as the engine clamps them), so that it costs the page next to
  // nothing; a MessageChannel's beats would go through the engine's network
  // process and back, and take a core of their own.
  const beat = () => {
    const now = performance.now();
    if (now - last > LONG_MS) { gaps.push(Math.round(now - last)); gapAt.push([last, now]); }
    last = now;
    if (beating) setTimeout(beat, 0);
  };

  let summaryAt = 0;
  let accounts = [];
  const summary = Files.summary;
  Files.summary = function (plan, skipped) {
    summaryAt = performance.now();
    accounts = (plan.accounts || []).map((a) => ({ name: a.name, held: a.held, added: a.added, skipped: a.skipped.length,
      attachments: a.attachments }));
    try { return summary.call(this, plan, skipped); } finally { span("summary", summaryAt, performance.now()); }
  };
  // Where the page's main thread goes while the import runs: spans of the
  // import's own tasks, and the time it waited for the host's next part
  // ("between": from one part's slices to the next's).
  const spans = [];
  const span = (kind, from, to) => { if (beating) spans.push([kind, from, to]); };
  const timed = (object, name, kind) => {
    const inner = object[name];
    object[name] = function (...args) {
      const at = performance.now();
      const out = inner.apply(this, args);
      if (out && typeof out.then === "function") return out.finally(() => span(kind, at, performance.now()));
      span(kind, at, performance.now());
      return out;
    };
  };
  // A slice: from the page's turn (breath resolved) to the next breath
  // asked; a turn: from there to the page's next slice.
  let turned = 0;
  const breath = ImportRun.breath;
  ImportRun.breath = function (...args) {
    const at = performance.now();
    if (turned) span("slice", turned, at);
    return breath.apply(this, args).then(() => { turned = performance.now(); span("turn", at, turned);
      // A turn over 3 ms is a timer's, the engine collecting in it.
      if (beating) { steps.turns = (steps.turns || 0) + 1; if (turned - at > 3) { steps.idle = (steps.idle || 0) + 1; steps.idle_ms = (steps.idle_ms || 0) + turned - at; } } });
  };
  timed(ImportRun, "add", "add");
  // The steps after the last slice: the list drawn, the sidebar, the first
  // note opened (the summary's span is taken above).
  timed(List, "refresh", "list");
  timed(Sidebar, "paint", "sidebar");
  timed(Editor, "select", "open");
  const slices = ImportRun.slices;
  let sliced = 0;
  ImportRun.slices = async function (run, steps) {
    turned = performance.now();
    if (sliced) span("between", sliced, turned);
    const out = await slices.call(this, run, steps);
    sliced = performance.now();
    span("slice", turned, sliced);
    turned = 0;
    return out;
  };
  // Inside the slices: the steps of a note's conversion, summed (each
  // call's span, not a task's); the bridge's reading of the host's larger
  // replies (JSON text into the page) and its writing of the saves' changes,
  // with the page's own part of a save. Off with steps: false (it costs the
  // import a few performance.now() calls a note).
  const steps = {};
  const step = (object, name, kind) => {
    if (window.__importBench.steps === false) return;
    const inner = object[name];
    object[name] = function (...args) {
      if (!beating) return inner.apply(this, args);
      const at = performance.now();
      try { return inner.apply(this, args); } finally { steps[kind] = (steps[kind] || 0) + performance.now() - at; }
    };
  };
  if (window.EnexImport) {
    step(EnexImport, "markdown", "markdown");
    step(EnexImport, "prepare", "prepare");
    step(EnexImport, "tidy", "tidy");
    step(EnexImport, "hash", "hash");
  }
  step(Importers, "note", "note");
  step(ImportRun, "paint", "paint");
  const parse = JSON.parse;
  if (window.__importBench.steps !== false) JSON.parse = function (text, reviver) {
    if (!beating || typeof text !== "string" || text.length < 65536) return parse.call(this, text, reviver);
    const at = performance.now();
    try { return parse.call(this, text, reviver); } finally { steps.reply = (steps.reply || 0) + performance.now() - at; }
  };
  const stringify = JSON.stringify;
  if (window.__importBench.steps !== false) JSON.stringify = function (...args) {
    if (!beating) return stringify.apply(this, args);
    const at = performance.now();
    const out = stringify.apply(this, args);
    if (out && out.length >= 65536) steps.stringify = (steps.stringify || 0) + performance.now() - at;
    return out;
  };
  step(Doc, "changesSince", "changes");
  step(Doc, "entries", "entries");
  step(History, "beforeSave", "history");
  const saves = [];
  const roundTrips = [];
  const saveNow = Saver.saveNow;
  Saver.saveNow = function (...args) {
    const at = performance.now();
    const out = saveNow.apply(this, args);
    out.then(() => { if (beating) roundTrips.push(performance.now() - at); });
    return out;
  };
  const send = Saver.send;
  Saver.send = function (...args) {
    const started = performance.now();
    try { return send.apply(this, args); } finally { saves.push(Math.round(performance.now() - started)); span("save", started, performance.now()); }
  };

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async function () {
    while (!Lock.unlocked) await sleep(100);
    const config = window.__importBench;
    let floor = 0;
    if (config.notes && config.enml) {
      await Library.load("turndown");
      const service = new TurndownService({ headingStyle: "atx", bulletListMarker: "-", codeBlockStyle: "fenced" });
      service.use(turndownPluginGfm.gfm);
      const pass = (count) => {
        const at = performance.now();
        for (let i = 0; i < count; i++) service.turndown(new DOMParser().parseFromString(config.enml, "text/html").body);
        return performance.now() - at;
      };
      pass(Math.min(config.notes, 2000));
      floor = pass(config.notes);
    }
    // The floor's garbage is the floor's: a second after it the page's heap
    // was still 190 MB above what it settles to, and the engine collected
    // that during the import (a fifth of the time its timer's turns took);
    // four seconds of idle time let it go first.
    await sleep(4000);
    document.title = "probe ready";
    let start = null;
    let started = 0;
    for (;;) {
      started = performance.now();
      start = await window.host[config.method]();
      if (!start.cancelled) break;
      await sleep(100);
    }
    const before = Doc.notes.length;
    beating = true;
    last = performance.now();
    setTimeout(beat, 0);
    Files.busy = true;
    Files.take(start).finally(() => { Files.busy = false; });
    // An import that fails says so in a message: that goes into the report.
    while (!summaryAt && !(Util.$("toast-text").textContent && !ImportRun.running())) await sleep(50);
    if (!summaryAt) {
      await window.host.saveStore("probe", { settings: {}, notes: [], report: { failed: Util.$("toast-text").textContent } });
      Doc.close();
      return;
    }
    while (Saver.dirty || Saver.inFlight) await sleep(20);
    const ended = performance.now();
    beating = false;
    // The bench reads the memory and CPU the import took now.
    document.title = "probe imported";
    await sleep(1000);
    const firstSlice = Math.min(...spans.filter((x) => x[0] === "slice").map((x) => x[1]));
    spans.push(["start", started, firstSlice], ["end", sliced, summaryAt]);
    // Each long gap with what of the import ran in it.
    const explained = gapAt.map(([from, to]) => ({ ms: Math.round(to - from), at: Math.round(from - started),
      in: spans.filter(([, a, b]) => b > from && a < to).map(([k, a, b]) => k + " " + Math.round(b - a)).join(", ") }));
    // The page's own conversion alone (Importers.plan) over the same notes
    // in memory, once the import is over: timed before it, its garbage would
    // be the import's to collect.
    let own = 0;
    if (floor) {
      const notes = (count) => Array.from({ length: count }, (x, i) => ({ title: "Meeting notes " + i, created: "20240102T030405Z",
        updated: "20240103T030405Z", tags: ["work", "bench"], content: config.enml,
        resources: [{ mime: "image/png", name: "photo" + i + ".png", hash: "00000000000000000000000000000000", size: 51200 }], tasks: [] }));
      const plan = (count) => {
        const files = [{ name: "Meetings.enex", enex: { notes: notes(count), bytes: 0 } }];
        const at = performance.now();
        Importers.plan(files, [], [], Date.now());
        return performance.now() - at;
      };
      plan(Math.min(config.notes, 2000));
      own = plan(config.notes);
    }
    const sum = (kind) => Math.round(spans.filter((x) => x[0] === kind).reduce((t, [, a, b]) => t + b - a, 0));
    const report = { added: Doc.notes.length - before, ms: ended - started, summary_ms: summaryAt - started,
      floor_ms: floor, floor_notes: floor ? config.notes : 0, own_ms: own, long_gaps: gaps, saves, accounts, explained,
      steps: Object.fromEntries(Object.entries(steps).map(([k, v]) => [k, Math.round(v)])),
      save_trips: roundTrips.map(Math.round),
      busy: { turn: sum("turn"), slice: sum("slice"), add: sum("add"), save: sum("save"), between: sum("between"), start: sum("start"), end: sum("end") } };
    await window.host.saveStore("probe", { settings: {}, notes: [], report });
    // The page lets go of its notes, so that closing leaves the report as the store.
    Doc.close();
    document.title = "probe done";
  })();
})();
