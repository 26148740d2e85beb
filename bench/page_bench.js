// Times the notes page with 10,000 notes, 30 tags and 5 versions per note
// (stored as the page stores them, made by its own code), in Debian's
// chromium: start to list, switching tags, search as you type, the reading
// view of a 200 KB note, and the page's own time for one autosave; and the
// document's size with the versions in each of the page's forms. Prints
// figures; never fails on time.
//
// Usage: node bench/page_bench.js   (after `npm ci` in tests/ui)
// The page talks to a stand-in host that answers at once and, as the real
// bridge does, turns each call into JSON text in the page.
"use strict";
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { launch } = require("../tests/ui/helpers");
const { codedOnTheirOwn, packed } = require("../tests/ui/history_decode");

const PAGE_URL = pathToFileURL(path.join(__dirname, "..", "ui", "index.html")).href;
const NOTES = 10000;
const TAGS = 30;
const VERSIONS = 5;
const RUNS = 5;

// Made in the page as well as here (its source goes in with the stand-in host).
const WORDS_TEXT = ("meeting plan budget garden trip recipe call doctor school project review draft invoice train "
  + "встреча план бюджет сад поездка рецепт звонок проект отчёт черновик счёт поезд");

function sentence(seed, count) {
  const WORDS = WORDS_TEXT.split(" ");
  const out = [];
  for (let i = 0; i < count; i++) out.push(WORDS[(seed * 7 + i * 13) % WORDS.length]);
  return out.join(" ");
}

// The document, with versions as whole copies, as deltas each on its own (the
// page's earlier forms), packed (as it stores them now), or none.
function makeDocument(form) {
  const now = 1.9e12;
  const tags = Array.from({ length: TAGS }, (_, i) => "tag" + i);
  const notes = [];
  for (let i = 0; i < NOTES; i++) {
    const body = sentence(i, 40) + ".\n\n- [ ] " + sentence(i + 1, 4) + "\n- [x] " + sentence(i + 2, 5) + "\n\n" + sentence(i + 3, 30);
    const note = { id: "n" + i, title: sentence(i, 3), body, created: now - i * 3600e3, updated: now - i * 600e3,
      pinned: i % 500 === 0, tags: [tags[i % TAGS], tags[(i * 7) % TAGS]].filter((t, k, a) => a.indexOf(t) === k) };
    if (form !== "none") {
      const versions = Array.from({ length: VERSIONS }, (_, v) => ({
        title: note.title, body: body.slice(0, body.length - (VERSIONS - v) * 20), time: note.updated - (VERSIONS - v) * 86400e3 }));
      note.versions = form === "copies" ? versions : form === "deltas" ? codedOnTheirOwn(note, versions) : packed(note, versions);
    }
    notes.push(note);
  }
  // The large note for the reading view: 200 KB of headings, lists, tasks, tables, code and links.
  const block = "## Section\n\nSome *emphasis* and **strong** text with `code` and a [link](https://example.com).\n\n"
    + "- [ ] a task to do\n- [x] a task done\n- a plain item\n\n> a quote\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n"
    + "```\nconst x = 1;\n```\n\n";
  notes[1].body = block.repeat(Math.ceil(200 * 1024 / block.length)).slice(0, 200 * 1024);
  notes[1].tags = []; // kept out of the tag views: its own cost is timed on its own
  return { settings: { lang: "en", theme: "light", has_pin: false }, notes };
}

// The stand-in host, put in the page before its scripts, with the document's
// text; the clock of "start to list" starts once it is there.
function benchHost() {
  const documentText = DOCUMENT_TEXT;
  window.__ready = performance.now();
  const shim = (method, params) => {
    JSON.stringify({ token: "t", id: 1, method, params });
    return Promise.resolve({ success: true });
  };
  window.__firstRow = 0;
  new MutationObserver((_, observer) => {
    if (document.querySelector(".note-row")) { window.__firstRow = performance.now(); observer.disconnect(); }
  }).observe(document, { childList: true, subtree: true });
  Object.defineProperty(window, "host", { value: Object.freeze({
    checkMeta: () => Promise.resolve({ has_pin: false }),
    unlock: () => Promise.resolve({ success: true, data: JSON.parse(documentText) }),
    saveStore: (pin, doc) => shim("saveStore", [pin, doc]),
    saveChanges: (pin, changes) => shim("saveChanges", [pin, changes]),
    lock: () => Promise.resolve({ success: true }),
  }) });
}


const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v) => v.toFixed(1).padStart(7) + " ms";

(async () => {
  const forms = Object.fromEntries(["none", "copies", "deltas", "packed"].map((f) => [f, JSON.stringify(makeDocument(f))]));
  const HOST_SCRIPT = [`const DOCUMENT_TEXT = ${JSON.stringify(forms.packed)};`, benchHost, "benchHost();"].join("\n");
  const browser = await launch();
  const starts = [];
  let page;
  for (let run = 0; run < RUNS; run++) {
    if (page) await page.context().close();
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    page = await context.newPage();
    await page.addInitScript({ content: HOST_SCRIPT });
    await page.goto(PAGE_URL);
    await page.waitForFunction(() => window.__firstRow > 0, null, { timeout: 60000 });
    starts.push(await page.evaluate(() => window.__firstRow - window.__ready));
  }

  const figures = await page.evaluate(async ({ runs }) => {
    const time = (fn) => { const t0 = performance.now(); fn(); return performance.now() - t0; };
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const out = {};

    // A person's first click comes a moment after the list shows: the page's
    // work after start (search texts made in slices) and the engine's
    // collection of the start's garbage are done by then.
    await new Promise((resolve) => setTimeout(resolve, 2000));

    // Switching tags: the click on a tag in the sidebar, handler to end.
    out.tags = [];
    for (let i = 0; i < 30; i++) {
      const item = document.querySelector(`.tag-view[data-key="tag${i}"]`);
      out.tags.push(time(() => item.click()));
      await frame();
    }
    document.getElementById("view-all").click();

    // Switching notes with an unsaved edit: the click on another row; the
    // save starts after the page has shown the note.
    out.switch = [];
    for (let r = 0; r < runs; r++) {
      const body = document.getElementById("note-body");
      body.value += " edited";
      body.dispatchEvent(new Event("input", { bubbles: true }));
      const row = document.querySelector(".note-row:not(.selected)");
      out.switch.push(time(() => row.click()));
      await frame();
      await Saver.inFlight;
    }

    // Search as you type: the list's refresh for each prefix of the query.
    out.search = [];
    for (let r = 0; r < runs; r++) {
      const query = "garden встреча";
      for (let n = 1; n <= query.length; n++) {
        List.query = query.slice(0, n);
        out.search.push(time(() => List.refresh(false)));
      }
      List.query = "";
      List.refresh(false);
      Search.clear();
    }

    // The 200 KB note opened in the text field, with the layout that follows.
    out.open = time(() => { Editor.select("n1", "none"); return document.body.offsetHeight; });

    // The reading view of the 200 KB note: the toggle, until the view shows
    // its top (the rest follows piece by piece between events).
    Editor.select("n1", "none");
    // The first opening loads markdown-it and DOMPurify (ui/library.js): the
    // click until the view shows, the load included, timed apart.
    const first = performance.now();
    document.getElementById("btn-read").click();
    await Markdown.load();
    out.readFirst = performance.now() - first;
    document.getElementById("btn-read").click();
    out.read = [];
    for (let r = 0; r < runs; r++) {
      Reader.forget();
      out.read.push(time(() => document.getElementById("btn-read").click()));
      document.getElementById("btn-read").click();
    }

    // One autosave after an edit: what the page does on its main thread
    // until the call is handed to the host.
    out.save = [];
    for (let r = 0; r < runs; r++) {
      const body = document.getElementById("note-body");
      body.value += "x";
      body.dispatchEvent(new Event("input", { bubbles: true }));
      clearTimeout(Saver.timer);
      out.save.push(time(() => { Saver.saveNow(); }));
      await Saver.inFlight;
    }
    return out;
  }, { runs: RUNS });

  const mb = (text) => (Buffer.byteLength(text) / 1048576).toFixed(1) + " MB";
  console.log(`Notes page: ${NOTES} notes, ${TAGS} tags, ${VERSIONS} versions per note, median of ${RUNS} runs or more`);
  console.log(`start to list (page's start to its first row) ${ms(median(starts))}`);
  console.log(`switching tags (30 tags, click handler)      ${ms(median(figures.tags))}   max ${ms(Math.max(...figures.tags))}`);
  console.log(`switching notes with an unsaved edit (click) ${ms(median(figures.switch))}`);
  console.log(`search as you type (per key, list refresh)   ${ms(median(figures.search))}   max ${ms(Math.max(...figures.search))}`);
  console.log(`reading view of a 200 KB note                ${ms(median(figures.read))}`);
  console.log(`  its first opening, the libraries' load in it ${ms(figures.readFirst)}`);
  console.log(`one autosave, page main thread               ${ms(median(figures.save))}`);
  console.log(`(the 200 KB note in the text field, layout  ${ms(figures.open)})`);
  const ratio = (f) => `${mb(forms[f])} (${(Buffer.byteLength(forms[f]) / Buffer.byteLength(forms.none)).toFixed(2)}×)`;
  console.log(`document: ${mb(forms.none)} without history; with it packed ${ratio("packed")}, as deltas each on its own`
    + ` ${ratio("deltas")}, as whole copies ${ratio("copies")}`);
  await browser.close();
})().catch((error) => { console.error(error); process.exit(1); });
