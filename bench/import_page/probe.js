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
// more than 50 ms in the page's event loop. The report is saved as the
// store's document under the PIN "probe".
"use strict";
(function () {
  const LONG_MS = 50;
  const gaps = [];
  let beating = false;
  let last = 0;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > LONG_MS) gaps.push(Math.round(now - last));
    last = now;
    if (beating) channel.port2.postMessage(0);
  };

  let summaryAt = 0;
  let accounts = [];
  const summary = Files.summary;
  Files.summary = function (plan, skipped) {
    summaryAt = performance.now();
    accounts = (plan.accounts || []).map((a) => ({ name: a.name, held: a.held, added: a.added, skipped: a.skipped.length,
      attachments: a.attachments }));
    return summary.call(this, plan, skipped);
  };
  const saves = [];
  const send = Saver.send;
  Saver.send = function (...args) {
    const started = performance.now();
    try { return send.apply(this, args); } finally { saves.push(Math.round(performance.now() - started)); }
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
    await sleep(1000);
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
    channel.port2.postMessage(0);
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
    const report = { added: Doc.notes.length - before, ms: ended - started, summary_ms: summaryAt - started,
      floor_ms: floor, floor_notes: floor ? config.notes : 0, long_gaps: gaps, saves, accounts };
    await window.host.saveStore("probe", { settings: {}, notes: [], report });
    // The page lets go of its notes, so that closing leaves the report as the store.
    Doc.close();
    document.title = "probe done";
  })();
})();
