// Times the page's side of "All notes as Markdown" with 10,000 notes and of
// importing that archive back into an empty store, in Debian's chromium.
// Export: the click's work until the host has the document as the bridge
// sends it (the page's copy of its notes, turned into JSON text). Import: the
// host's reply read as the bridge reads it (JSON text into the page), the
// files turned into notes, added, listed, and the summary shown. The reply is
// the real one, left by files_bench (the host's side). Prints figures; never
// fails on time.
//
// Usage: node bench/files_page_bench.js REPLY_FILE   (after `npm ci` in tests/ui)
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { launch } = require("../tests/ui/helpers");

const PAGE_URL = pathToFileURL(path.join(__dirname, "..", "ui", "index.html")).href;
const RUNS = 5;

// The stand-in host: answers at once, and turns calls and replies into JSON
// text in the page as the real bridge does.
function benchHost(notes) {
  const words = "заметка встреча проект список покупки идея завтра позвонить отчёт note plan 2026".split(" ");
  const say = (seed, count) => Array.from({ length: count }, (_, i) => words[(seed * 7 + i * 13) % words.length]).join(" ");
  const doc = { settings: { lang: "en", theme: "light", has_pin: false }, notes: [] };
  for (let i = 0; i < notes; i++) {
    doc.notes.push({ id: "n" + i, title: say(i, 4), body: say(i + 1, 90), created: 1.76e12 + i * 61000,
      updated: 1.76e12 + i * 61000 + 4321, pinned: i % 50 === 0, tags: ["tag" + (i % 30)] });
  }
  const documentText = JSON.stringify(doc);
  Object.defineProperty(window, "host", { value: Object.freeze({
    checkMeta: () => Promise.resolve({ has_pin: false }),
    unlock: () => Promise.resolve({ success: true, data: JSON.parse(documentText) }),
    saveStore: () => Promise.resolve({ success: true }),
    saveChanges: () => Promise.resolve({ success: true }),
    lock: () => Promise.resolve({ success: true }),
    exportFile: (kind, name, content) => {
      JSON.stringify({ token: "t", id: 1, method: "exportFile", params: [kind, name, content] });
      return Promise.resolve({ success: true, name: name + ".zip" });
    },
    importFiles: () => Promise.resolve(JSON.parse(window.__reply)),
  }) });
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function run(browser, notes, replyText, measure) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  const page = await context.newPage();
  await page.addInitScript({ content: `(${benchHost})(${notes});` });
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => Lock.unlocked, null, { timeout: 60000 });
  if (replyText) await page.evaluate((text) => { window.__reply = text; }, replyText);
  await page.waitForTimeout(1500);  // the page's work after start is done
  const ms = await page.evaluate(measure);
  await context.close();
  return ms;
}

(async () => {
  const replyText = fs.readFileSync(process.argv[2], "utf8");
  const files = JSON.parse(replyText).files.length;
  const browser = await launch();
  const exports = [];
  const imports = [];
  for (let r = 0; r < RUNS; r++) {
    exports.push(await run(browser, 10000, "", async () => {
      const t0 = performance.now();
      await Files.exportAll("markdown-zip");
      return performance.now() - t0;
    }));
    imports.push(await run(browser, 0, replyText, async () => {
      const t0 = performance.now();
      await Files.importChosen();
      if (!document.getElementById("import-dialog").open || Doc.notes.length !== Files.lastImport.notes.length) {
        throw new Error("the import did not finish");
      }
      return performance.now() - t0;
    }));
  }
  await browser.close();
  console.log(`Page side, median of ${RUNS} runs:`);
  console.log(`  export of 10000 notes: the click until the host has them   ${median(exports).toFixed(1).padStart(8)} ms`);
  console.log(`  import of ${files} files: reply read to summary shown        ${median(imports).toFixed(1).padStart(8)} ms`);
})().catch((error) => { console.error(error); process.exit(1); });
