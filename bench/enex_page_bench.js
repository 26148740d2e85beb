// The page's side of an Evernote import, on the notes of the reply that
// enex_bench left (the host's side), in Debian's chromium, beside the floor
// it is held to: DOMParser plus turndown over the same notes' HTML, already
// in memory. The page's side: the reply read as the bridge reads it (JSON
// text into the page), each note's ENML through the pass for checkboxes,
// attachments and tasks and the converter, the notes made and counted.
// Prints notes per second, the ratio to the floor, the page's heap and its
// longest task; never fails on time.
//
// Usage: node bench/enex_page_bench.js REPLY_FILE [NOTES]   (after `npm ci` in tests/ui; REPLY_FILE: the
// parts enex_bench wrote, one reply a line)
"use strict";
const fs = require("node:fs");
const { launch, openPage, storeWith } = require("../tests/ui/helpers");

(async () => {
  const parts = fs.readFileSync(process.argv[2], "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
  const limit = Number(process.argv[3] || 2000);
  const file = parts.flatMap((p) => p.files).find((f) => f.enex);
  file.enex.notes = parts.flatMap((p) => p.files.flatMap((f) => (f.enex ? f.enex.notes : []))).slice(0, limit);
  const text = JSON.stringify({ success: true, files: [file], skipped: [] });
  const browser = await launch();
  const page = await openPage(browser, { store: storeWith([], { has_pin: false }) });
  await page.waitForSelector("#app:not([hidden])");
  await page.evaluate(() => Importers.prepare([{ name: "x.enex", enex: { notes: [] } }]));
  const figures = await page.evaluate((replyText) => {
    const longest = { ms: 0 };
    new PerformanceObserver((list) => { for (const e of list.getEntries()) longest.ms = Math.max(longest.ms, e.duration); })
      .observe({ type: "longtask", buffered: false });
    const notes = JSON.parse(replyText).files[0].enex.notes;
    // The floor: DOMParser and turndown (with the GFM plugin) alone.
    const service = new TurndownService({ headingStyle: "atx", bulletListMarker: "-", codeBlockStyle: "fenced" });
    service.use(turndownPluginGfm.gfm);
    let start = performance.now();
    for (const n of notes) service.turndown(new DOMParser().parseFromString(n.content, "text/html").body);
    const floor = performance.now() - start;
    start = performance.now();
    const read = JSON.parse(replyText);
    const plan = Importers.plan(read.files, read.skipped, [], Date.now());
    const whole = performance.now() - start;
    const a = plan.accounts[0];
    return { count: notes.length, floor, whole, held: a.held, added: a.added, heap: performance.memory ? performance.memory.usedJSHeapSize : 0,
      longest: longest.ms };
  }, text);
  const rate = (ms) => Math.round(figures.count / (ms / 1000));
  console.log(`page: ${figures.count} notes; converter alone (DOMParser + turndown): ${rate(figures.floor)} notes/s; `
    + `the page's whole import: ${rate(figures.whole)} notes/s (${(figures.floor / figures.whole).toFixed(2)}x the floor); `
    + `held ${figures.held}, added ${figures.added}; JS heap ${Math.round(figures.heap / 1048576)} MB`);
  await browser.close();
})();
