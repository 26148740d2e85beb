// Files in and out: what the page hands the host to export, the import's
// merge rules and summary, one undo for a whole import, a drop on the window,
// printing a note, and spelling as you type.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");
const { decodeVersions } = require("./history_decode");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

// The export's own file for a note (tests/files/note_files_test.cpp checks the host writes exactly this).
const SAMPLE_MD = fs.readFileSync(path.join(__dirname, "..", "data", "notes", "sample.md"), "utf8");
const NOW = new Date("2030-04-02T10:00:00Z").getTime();
const fake = (page) => page.evaluate(() => window.__fake.state);

async function open(notes, settings) {
  const page = await openPage(browser, { store: storeWith(notes, settings) }, { clock: NOW });
  await page.waitForSelector("#app:not([hidden])");
  return page;
}

test("exports hand the host the notes as they are now, unsaved edits included", async () => {
  const page = await open([note("a", "Plan", "first", NOW - 5000, { tags: ["work"] }),
    note("t", "Old", "in Trash", NOW - 9000, { deleted: NOW - 1000 })]);
  await page.click('.note-row[data-id="a"]');
  await page.click("#note-body");
  await page.keyboard.press("End");
  await page.keyboard.type(" and more");

  await page.click("#btn-settings");
  await page.click("#btn-export-markdown");
  await page.waitForSelector("#toast:not([hidden])");
  assert.equal(await page.textContent("#toast-text"), "Saved: Orvenda notes 2030-04-02.zip");
  let exports = (await fake(page)).exports;
  assert.equal(exports.length, 1);
  assert.equal(exports[0].kind, "markdown-zip");
  assert.deepEqual(exports[0].content.notes.map((n) => [n.id, n.body]), [["a", "first and more"], ["t", "in Trash"]],
    "the whole document: the host leaves Trash out");

  // The backup warns that it is not encrypted, and a No exports nothing.
  await page.click("#btn-export-json");
  assert.match(await page.textContent("#ask-text"), /not encrypted/);
  await page.click("#ask-cancel");
  await page.click("#btn-export-json");
  await page.click("#ask-ok");
  await page.waitForFunction(() => window.__fake.state.exports.length === 2);
  exports = (await fake(page)).exports;
  assert.equal(exports[1].kind, "json");
  assert.equal(exports[1].name, "Orvenda backup 2030-04-02");
  assert.deepEqual(exports[1].content, exports[0].content);
  await page.keyboard.press("Escape");

  // A note's menu: this note alone, as Markdown or as plain text.
  for (const [item, kind] of [["#menu-export-md", "markdown"], ["#menu-export-txt", "text"]]) {
    await page.click("#btn-note-menu");
    assert.equal(await page.getAttribute("#btn-note-menu", "aria-expanded"), "true");
    await page.click(item);
    const last = (await fake(page)).exports.at(-1);
    assert.equal(last.kind, kind);
    assert.equal(last.name, "Plan");
    assert.equal(last.content.body, "first and more");
    assert.equal(await page.isVisible("#note-menu"), false);
  }
  assert.deepEqual(page.problems, []);
});

test("nothing to export when every note is in Trash", async () => {
  const page = await open([note("t", "Old", "", NOW, { deleted: NOW })]);
  await page.click("#btn-settings");
  await page.click("#btn-export-markdown");
  assert.equal(await page.textContent("#toast-text"), "Nothing to export: every note is in Trash.");
  assert.deepEqual((await fake(page)).exports, []);
});

const HERE = [
  note("a", "Same", "unchanged", NOW - 3000, { tags: ["x"] }),
  note("b", "Changed", "on this computer", NOW - 2000),
];
const BACKUP = {
  settings: { lang: "ru", has_pin: true },
  notes: [
    { ...HERE[0], tags: ["x"] },
    { ...HERE[1], body: "in the backup", versions: [{ title: "Changed", body: "v1", time: 1 }] },
    note("c", "New", "from the backup", NOW - 10000, { deleted: NOW - 5000 }),
    "an entry no version shows",
  ],
};
const FILES = {
  success: true,
  files: [
    { name: "backup.json", text: JSON.stringify(BACKUP) },
    { name: "notes.zip/Groceries_ _weekly_.md", text: SAMPLE_MD },
    { name: "plain.txt", text: "\n  # Title line\r\n\r\nbody text\r\n" },
    { name: "empty.md", text: " \n" },
    { name: "list.json", text: "[1, 2]" },
    { name: "cut.json", text: JSON.stringify(BACKUP).slice(0, 60) },
  ],
  skipped: [{ name: "notes.zip/photo.jpg", reason: "not-supported" }, { name: "old.txt", reason: "not-utf8" }],
};

test("an import adds notes, merges a backup without writing over any, and says what it skipped (a cut backup as damaged)", async () => {
  const page = await open(HERE, { has_pin: false });
  await page.evaluate((answer) => window.__fake.setImport(answer), FILES);
  await page.click("#btn-settings");
  await page.click("#btn-import");
  await page.waitForSelector("#import-dialog[open]");
  assert.equal(await page.textContent("#import-text"),
    "4 notes added. 1 of them is a copy: a note with the same id is here and differs.");
  assert.deepEqual(await page.$$eval("#import-skipped li", (items) => items.map((li) => li.textContent)), [
    "notes.zip/photo.jpg: not a kind of file that can be imported",
    "old.txt: its text is not UTF-8",
    "backup.json: 1 note is here already, the same",
    "empty.md: empty file",
    "list.json: not a backup made by this app",
    "cut.json: damaged: not JSON",
  ]);
  await page.click("#import-ok");
  await page.clock.runFor(1500);
  const notes = (await saved(page)).doc.notes;
  assert.deepEqual(notes.slice(0, 2), HERE, "the notes here are untouched");
  const [copy, fromBackup, sample, plain] = notes.slice(2);
  assert.notEqual(copy.id, "b");
  assert.equal(copy.body, "in the backup");
  assert.deepEqual(decodeVersions(copy), [{ title: "Changed", body: "v1", time: 1 }]);
  assert.deepEqual(fromBackup, BACKUP.notes[2], "kept as it was, in Trash");
  assert.deepEqual({ ...sample, id: "" }, { id: "", title: "Groceries: \"weekly\"",
    body: "- [ ] milk\n- [x] bread\n\nCall Аня about the list.\n", created: 1765700000000, updated: 1765790000123,
    pinned: true, tags: ["Shopping", "дом"] });
  assert.deepEqual({ ...plain, id: "", created: 0, updated: 0 }, { id: "", title: "Title line", body: "body text\n",
    created: 0, updated: 0, pinned: false });
  assert.ok(plain.created === plain.updated && plain.created >= NOW && plain.created < NOW + 60000, "made now");
  assert.equal(await page.textContent("#count-trash"), "1");
  assert.equal(await page.$eval("#note-body", (el) => el.value), "in the backup", "the first note added is open");

  // The same files again add nothing.
  await page.click("#btn-settings");
  await page.click("#btn-import");
  await page.waitForSelector("#import-dialog[open]");
  assert.equal(await page.textContent("#import-text"), "0 notes added.");
  assert.equal(await page.isVisible("#import-undo"), false);
  assert.deepEqual(page.problems, []);
});

test("Markdown from other apps: plain YAML front matter, headings, Windows line ends", async () => {
  const page = await open([]);
  const cases = [
    ["---\ntitle: Plain title\ndate: 2024-01-02T03:04:05Z\ntags:\n  - one\n  - Two\n---\nBody",
      { title: "Plain title", body: "Body", created: Date.parse("2024-01-02T03:04:05Z"), tags: ["one", "Two"] }],
    ["---\ntitle: 'It''s'\ntags: [a, \"b c\", a]\npinned: true\nunknown: {x}\n---\n\ntext",
      { title: "It's", body: "text", pinned: true, tags: ["a", "b c"] }],
    ["---\r\ntitle: \"x\"\r\nedited: 2025-12-15T09:13:20.123Z\r\n---\r\n\r\nbody\r\n",
      { title: "x", body: "body\n", updated: 1765790000123 }],
    ["# Heading\n\ntext\n## sub", { title: "Heading", body: "text\n## sub" }],
    ["---\nno end of the front matter\ntext", { title: "---", body: "no end of the front matter\ntext" }],
  ];
  for (const [text, expected] of cases) {
    const read = await page.evaluate(([t, now]) => NoteFiles.read(t, "file.md", now), [text, NOW]);
    const shown = { title: read.title, body: read.body, created: read.created, updated: read.updated,
      pinned: read.pinned, tags: read.tags };
    assert.deepEqual(shown, { created: NOW, updated: NOW, pinned: false, tags: undefined, ...expected }, text);
  }
});

test("a text that opens with a Markdown rule keeps all of it: only key: value lines make a front matter", async () => {
  const page = await open([]);
  const cases = [
    ["---\nA thought between rules\n---\nmore text", { title: "---", body: "A thought between rules\n---\nmore text" }],
    ["---\n\nIntro.\n\n---\n\nRest", { title: "---", body: "Intro.\n\n---\n\nRest" }],
    ["---\ntitle: Kept\nand a line of prose\n---\nbody", { title: "---", body: "title: Kept\nand a line of prose\n---\nbody" }],
    ["---\nhttp://example.com\n---\nbody", { title: "---", body: "http://example.com\n---\nbody" }],
    ["---\n# a heading\ntitle: x\n---\nbody", { title: "---", body: "# a heading\ntitle: x\n---\nbody" }],
    ["---\n\n---\nbody", { title: "---", body: "---\nbody" }],
    // Front matter: key: value lines, lists under a key, blank lines between.
    ["---\ntitle: Real\n\ntags:\n  - one\n- two\npinned: true\n---\nBody",
      { title: "Real", body: "Body", tags: ["one", "two"], pinned: true }],
    ["---\nunknown_key: kept out\n---\nBody", { title: "Body", body: "" }],
  ];
  for (const [text, expected] of cases) {
    const read = await page.evaluate(([t, now]) => NoteFiles.read(t, "file.md", now), [text, NOW]);
    assert.deepEqual({ title: read.title, body: read.body, tags: read.tags, pinned: read.pinned },
      { tags: undefined, pinned: false, ...expected }, JSON.stringify(text));
  }
});

// A note as the host's Markdown export writes it (tests/files/note_files_test.cpp holds the host to sample.md).
function markdownOf(n) {
  const iso = (ms) => new Date(Math.floor(ms)).toISOString();
  let out = "---\ntitle: " + JSON.stringify(n.title) + "\ncreated: " + iso(n.created) + "\nedited: " + iso(n.updated);
  if (n.tags && n.tags.length) out += "\ntags: [" + n.tags.map((t) => JSON.stringify(t)).join(", ") + "]";
  return out + "\npinned: " + n.pinned + "\n---\n\n" + n.body;
}

async function importFiles(page, files) {
  await page.evaluate((answer) => window.__fake.setImport(answer), { success: true, files, skipped: [] });
  await page.click("#btn-settings");
  await page.click("#btn-import");
  await page.waitForSelector("#import-dialog[open]");
  const summary = await page.textContent("#import-text");
  await page.click("#import-ok");
  return summary;
}

test("notes exported and imported back all come back, and a note is already here whatever its id, in both orders", async () => {
  const first = note("x", "Same title", "Same text\n", NOW - 50000, { tags: ["one"] });
  // Notes with the first one's title and text, each differing from it in what the row names.
  const cases = [
    ["tags", { tags: ["two"] }],
    ["no tags", { tags: undefined }],
    ["created", { created: NOW - 90000 }],
    ["edited", { updated: NOW - 20000 }],
    ["pin", { pinned: true }],
    ["nothing: a twin", {}],
  ];
  const notes = [first, ...cases.map(([, differs], i) => JSON.parse(JSON.stringify({ ...first, id: "d" + i, ...differs })))];
  const zip = notes.map((n, i) => ({ name: `notes.zip/Same title${i ? ` (${i + 1})` : ""}.md`, text: markdownOf(n) }));
  const backup = [{ name: "backup.json", text: JSON.stringify({ settings: {}, notes }) }];
  const exported = (list) => list.map((n) => JSON.stringify([n.title, n.body, n.created, n.updated, n.tags || [], n.pinned]))
    .sort();
  for (const [order, files] of [["Markdown, then the backup", [zip, backup]], ["the backup, then Markdown", [backup, zip]]]) {
    const page = await open([]);
    assert.equal(await importFiles(page, files[0]), "7 notes added.", order);
    assert.equal(await importFiles(page, files[1]), "0 notes added.", order);
    await page.clock.runFor(1500);
    assert.deepEqual(exported((await saved(page)).doc.notes), exported(notes), order);
    assert.deepEqual(page.problems, [], order);
    await page.close();
  }
});

// The list and the sidebar as the page shows them: the rows in order, the
// counts, the tags and the chosen view.
const shownViews = (page) => page.evaluate(() => ({
  rows: [...document.querySelectorAll("#note-list .note-row")].sort((a, b) => a.dataset.index - b.dataset.index)
    .map((row) => row.textContent),
  all: Util.$("count-all").textContent,
  trash: Util.$("count-trash").textContent,
  tags: [...document.querySelectorAll("#tag-views .tag-view")].map((item) => item.textContent),
  chosen: [...document.querySelectorAll("#views [aria-current]")].map((item) => item.textContent.trim()),
  title: Util.$("view-title").textContent,
  search: Util.$("search").value,
}));

test("after an import the list and the sidebar are those the page draws from the saved notes, and the first note added is open", async () => {
  // From all notes, and from a tag's view with a search, which the import
  // leaves for all notes.
  for (const fromTag of [false, true]) {
    const page = await open([
      note("a", "Plan", "first", NOW - 5000, { tags: ["work"] }),
      note("p", "Pinned", "on top", NOW - 9000, { pinned: true }),
      note("t", "Old", "in Trash", NOW - 7000, { tags: ["work", "old"], deleted: NOW - 1000 }),
    ], { has_pin: false });
    if (fromTag) {
      await page.click('#tag-views [data-key="work"]');
      await page.fill("#search", "plan");
    }
    await page.evaluate((answer) => window.__fake.setImport(answer, 2), { success: true, skipped: [], files: [
      { name: "one.md", text: "---\ntitle: One\nedited: 2030-04-02T09:00:00Z\ntags: [Work, home]\n---\nfirst import" },
      { name: "two.md", text: "---\ntitle: Two\nedited: 2030-04-02T09:30:00Z\ntags: [home, new]\npinned: true\n---\nsecond" },
      { name: "three.md", text: "---\ntitle: Three\nedited: 2020-01-01T00:00:00Z\n---\nold one" },
    ] });
    await page.click("#btn-settings");
    await page.click("#btn-import");
    await page.waitForSelector("#import-dialog[open]");
    const imported = await shownViews(page);
    assert.equal(await page.inputValue("#note-title"), "One");
    assert.equal(await page.getAttribute("#note-list .note-row[aria-selected=true]", "data-id"),
      await page.evaluate(() => Editor.currentId), "the open note is the one chosen in the list");
    assert.deepEqual({ ...imported, rows: imported.rows.length }, {
      rows: 5, all: "5", trash: "1", tags: ["home2", "new1", "work2"], chosen: ["All notes5"], title: "All notes", search: "",
    }, "from the tag's view " + fromTag);

    await page.click("#import-ok");
    await page.clock.runFor(1500);
    const store = await saved(page);
    assert.equal(store.doc.notes.length, 6, "saved once the summary showed");
    const fresh = await openPage(browser, { store: { pin: "", doc: store.doc } }, { clock: NOW });
    await fresh.waitForSelector("#app:not([hidden])");
    assert.deepEqual(imported, await shownViews(fresh));
    assert.deepEqual([...page.problems, ...fresh.problems], []);
    await page.context().close();
    await fresh.context().close();
  }
});

test("one undo takes back a whole import, from the summary or from the toast", async () => {
  for (const how of ["summary", "toast"]) {
    const page = await open(HERE);
    await page.evaluate((answer) => window.__fake.setImport(answer), FILES);
    await page.click("#btn-settings");
    await page.click("#btn-import");
    await page.waitForSelector("#import-dialog[open]");
    await page.clock.runFor(1500);
    assert.equal((await saved(page)).doc.notes.length, 6, how);
    if (how === "summary") {
      await page.click("#import-undo");
    } else {
      await page.click("#import-ok");
      await page.waitForFunction(() => document.getElementById("toast-text").textContent === "4 notes added.");
      await page.click("#toast-action");
    }
    await page.clock.runFor(1500);
    assert.deepEqual((await saved(page)).doc.notes, HERE, how);
    assert.equal(await page.textContent("#toast-text"), "Import undone.");
    assert.equal(await page.$$eval("#note-list .note-row", (rows) => rows.length), 2);
    await page.close();
  }
});

test("undoing an import takes back only what it added, and asks first when those notes were edited since", async () => {
  const cases = [
    ["no note it added was edited: no question", null, null, ["Here", "Made after"]],
    ["one was edited, and the question declined", "edited", "#ask-cancel", ["Here", "Imported", "Made after"]],
    ["one was edited, and the question accepted", "edited", "#ask-ok", ["Here", "Made after"]],
    ["one was tagged, and the question declined", "tagged", "#ask-cancel", ["Here", "Imported", "Made after"]],
  ];
  for (const [what, change, answer, titles] of cases) {
    const page = await open([note("h", "Here", "", NOW - 1000)]);
    await importFiles(page, [{ name: "Imported.md", text: "# Imported\nas it came" }]);
    if (change === "edited") await page.fill("#note-body", "typed after the import");
    if (change === "tagged") {
      await page.fill("#tag-input", "later");
      await page.keyboard.press("Enter");
    }
    await page.keyboard.press("Control+n");
    await page.keyboard.type("Made after");
    await page.click("#toast-action");
    if (answer) {
      await page.waitForSelector("#ask-dialog[open]", { timeout: 5000 });
      assert.equal(await page.textContent("#ask-text"),
        "1 of the notes it added was edited since. Undoing the import removes it too, with its edits.", what);
      await page.click(answer);
    } else {
      assert.equal(await page.isVisible("#ask-dialog"), false, what);
    }
    await page.clock.runFor(1500);
    assert.deepEqual((await saved(page)).doc.notes.map((n) => n.title), titles, what);
    assert.deepEqual(page.problems, [], what);
    await page.close();
  }
});

test("names in the import summary show without bidi controls, each set apart from the text around it", async () => {
  const page = await open([]);
  const cases = [
    ["invoice\u202Efdp.exe", "invoicefdp.exe"],
    ["\u2067shalom\u2069 \u200Fשלום\u200E.txt", "shalom שלום.txt"],
    ["a\u202A\u202B\u202C\u202D\u2066\u2068\u061Cb.md", "ab.md"],
  ];
  await page.evaluate((names) => window.__fake.setImport({ success: true, files: [],
    skipped: names.map((name) => ({ name, reason: "not-utf8" })) }), cases.map(([name]) => name));
  await page.click("#btn-settings");
  await page.click("#btn-import");
  await page.waitForSelector("#import-dialog[open]");
  const shown = await page.$$eval("#import-skipped li", (items) => items.map((li) => [li.textContent,
    li.querySelector("bdi") && li.querySelector("bdi").textContent]));
  assert.deepEqual(shown, cases.map(([, name]) => [name + ": its text is not UTF-8", name]));

  // A dropped file too large to send, which the host did not see dropped, is named the same way.
  await page.click("#import-ok");
  await page.evaluate(() => window.__fake.setDropped(null));
  await page.evaluate((name) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new ArrayBuffer(51 * 1024 * 1024)], name));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, cases[0][0]);
  await page.waitForFunction(() => document.getElementById("toast-text").textContent !== "");
  assert.equal(await page.textContent("#toast-text"), "Could not import: invoicefdp.exe is larger than 50 MB");
});

test("files dropped on the window are imported, and a drop never navigates", async () => {
  const page = await open(HERE);
  const prevented = await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(["# Dropped\nwith text"], "dropped.md", { type: "text/markdown" }));
    const results = [];
    for (const type of ["dragenter", "dragover", "drop"]) {
      const event = new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true });
      document.getElementById("note-body").dispatchEvent(event);
      results.push(event.defaultPrevented);
    }
    return results;
  });
  assert.deepEqual(prevented, [true, true, true]);
  await page.waitForSelector("#import-dialog[open]");
  assert.equal(await page.textContent("#import-text"), "1 note added.");
  await page.click("#import-ok");
  await page.clock.runFor(1500);
  const added = (await saved(page)).doc.notes[2];
  assert.deepEqual([added.title, added.body], ["Dropped", "with text"]);
  assert.equal(page.url().endsWith("/ui/index.html"), true);

  // As WebKitGTK hands over files from another program: URIs, which the
  // host reads for the page; a web link dropped into the text is text.
  const drop = (list) => page.evaluate((uriList) => {
    const transfer = new DataTransfer();
    transfer.setData("text/uri-list", uriList);
    const body = document.getElementById("note-body");
    const before = body.value;
    for (const type of ["dragenter", "dragover", "drop"]) {
      body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
    return body.value !== before;
  }, list);
  const asked = async () => (await fake(page)).calls.filter((c) => c[0] === "importDropped").length;
  await drop("https://example.com/\r\n");
  assert.equal(await asked(), 0);
  assert.equal(await drop("# a comment\r\nfile:///home/me/From%20disk.md\r\n"), false);
  await page.waitForSelector("#import-dialog[open]");
  assert.equal(await asked(), 1);
  assert.equal(await page.textContent("#import-text"), "1 note added.");
});

test("an empty file dropped with others is named in the summary, in either language, and the rest is added", async () => {
  for (const [lang, why] of [["en", "empty file"], ["ru", "пустой файл"]]) {
    const page = await open(HERE, { lang });
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([""], "empty.md", { type: "text/markdown" }));
      transfer.items.add(new File(["# Kept\nits text"], "kept.md", { type: "text/markdown" }));
      document.getElementById("note-body").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    });
    await page.waitForSelector("#import-dialog[open]");
    assert.deepEqual(await page.$$eval("#import-skipped li", (items) => items.map((li) => li.textContent)), ["empty.md: " + why], lang);
    await page.click("#import-ok");
    await page.clock.runFor(1500);
    assert.deepEqual((await saved(page)).doc.notes.slice(2).map((n) => [n.title, n.body]), [["Kept", "its text"]], lang);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

test("front matter times of any year read back to the instant the export wrote", async () => {
  const page = await open([]);
  const times = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "data", "notes", "times.json"), "utf8"));
  for (const [ms, text] of times) {
    const read = await page.evaluate(([t, now]) => NoteFiles.read(t, "file.md", now),
      [`---\ntitle: "t"\ncreated: ${text}\nedited: ${text}\n---\n\nbody`, NOW]);
    assert.deepEqual([read.created, read.updated], [ms, ms], text);
  }
});

test("printing shows only the note: title, dates, tags and text or the reading view", async () => {
  const page = await open([note("a", "Printed", "- [x] **done** item", NOW - 60000, { tags: ["work", "home"] })]);
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed++; }; });
  for (const reading of [false, true]) {
    if (reading) await page.click("#btn-read");
    if (reading) await page.waitForFunction(() => Library.ready("markdown")); // loaded on first use
    await page.click("#btn-note-menu");
    await page.click("#menu-print");
    assert.equal(await page.evaluate(() => window.printed), reading ? 2 : 1);
    assert.equal(await page.textContent("#print-view .print-title"), "Printed");
    assert.equal(await page.textContent("#print-view .print-tags"), "#work  #home");
    assert.match(await page.textContent("#print-view .print-meta"), /^Created .* · Edited /);
    if (reading) assert.equal(await page.textContent("#print-view strong"), "done");
    else assert.equal(await page.textContent("#print-view .print-text"), "- [x] **done** item");
  }
  await page.emulateMedia({ media: "print" });
  assert.equal(await page.isVisible("#app"), false);
  assert.equal(await page.isVisible("#print-view"), true);
  await page.emulateMedia({ media: "screen" });
  assert.equal(await page.isVisible("#print-view"), false);
  // Ctrl+P prints too.
  await page.focus("#note-title");
  await page.keyboard.press("Control+p");
  assert.equal(await page.evaluate(() => window.printed), 3);
});

test("spelling follows the text: Russian and English together unless one is chosen, or off, whatever the page's language", async () => {
  const page = await open([note("a", "Note", "text", NOW)], { lang: "en" });
  const spelling = async () => (await fake(page)).spelling;
  assert.deepEqual(await spelling(), ["ru+en"]);
  assert.equal(await page.evaluate(() => document.getElementById("note-body").spellcheck), true);
  await page.click("#btn-settings");
  assert.equal(await page.inputValue("#set-spelling"), "ru+en");
  await page.selectOption("#set-lang", "ru");
  assert.deepEqual(await spelling(), ["ru+en"], "the interface's language changes nothing");
  // [the choice, what the host is told, settings.spelling and spellcheck saved]
  const cases = [
    ["en", "en", "en", true],
    ["off", "off", "en", false],
    ["ru", "ru", "ru", true],
    ["ru+en", "ru+en", "ru+en", true],
  ];
  const told = ["ru+en"];
  for (const [choice, host, kept, on] of cases) {
    await page.selectOption("#set-spelling", choice);
    told.push(host);
    assert.deepEqual(await spelling(), told, choice);
    assert.equal(await page.evaluate(() => document.getElementById("note-body").spellcheck), on, choice);
    await page.clock.runFor(1500);
    const settings = (await saved(page)).doc.settings;
    assert.deepEqual([settings.spelling, settings.spellcheck], [kept, on], choice);
  }
  // A document of an earlier version that turned spelling off keeps it off.
  const earlier = await open([note("a", "Note", "text", NOW)], { lang: "ru", spellcheck: false });
  assert.deepEqual((await fake(earlier)).spelling, ["off"]);
});

// The engine checks the whole sentence around each key that begins or ends a
// word, at a cost of the sentence's length times the text's: too long a
// sentence, and the field goes without spelling.
test("a field with a sentence too long to check is shown without spelling, prose keeps it, the next note has it again", async () => {
  const words = (n) => "word ".repeat(n / 5 + 1).slice(0, n);
  // Paragraphs of 2,000 characters of sentences, 100 KB in all; the same with small letters after the full stops,
  // which end no sentence.
  const sentence = "The plan for the week was made. ";
  const prose = Array(50).fill(sentence.repeat(62).trim()).join("\n");
  const notes = [
    ["short", "a few words", true],
    ["one line, the whole text", words(10000), true],
    ["a line of 10,001 between two", "head\n" + words(10001) + "\ntail", false],
    ["two lines of 10,000, Windows ends", words(10000) + "\r\n" + words(10000), false],
    ["two of 6,000, old Mac ends", words(6000) + "\r" + words(6000), true],
    ["prose of long paragraphs", prose, true],
    ["full stops before small letters", prose.replace(/\. T/g, ". t"), false],
    ["minified JSON lines of 2,000", Array(60).fill(JSON.stringify(Array(80).fill({ id: "a1b2", price: 1.5 })).slice(0, 2000)).join("\n"), false],
  ];
  const page = await open(notes.map(([title, body], i) => note("n" + i, title, body, NOW - i * 1000)).concat(
    note("t", words(20000), "a title too long to check", NOW - 99000)), { lang: "en" });
  const checked = (id) => page.evaluate((id) => document.getElementById(id).spellcheck, id);
  for (const [i, [title, , on]] of [...notes.entries(), [0, notes[0]], [2, notes[2]], [0, notes[0]]]) {
    await page.click(`.note-row[data-id="n${i}"]`);
    assert.equal(await checked("note-body"), on, title);
    assert.equal(await checked("note-title"), true, title);
  }
  await page.click('.note-row[data-id="t"]');
  assert.deepEqual([await checked("note-title"), await checked("note-body")], [false, true], "the title's own length counts");
  // A choice made in Settings while a long note is open leaves it unchecked.
  await page.click('.note-row[data-id="n2"]');
  await page.click("#btn-settings");
  await page.selectOption("#set-spelling", "off");
  await page.selectOption("#set-spelling", "en");
  assert.deepEqual([await checked("note-title"), await checked("note-body")], [true, false]);
  await page.keyboard.press("Escape");

  // Pasted into a short note: a long line anywhere turns spelling off at once, before the next key.
  await page.click('.note-row[data-id="n0"]');
  await page.click("#note-body");
  await page.keyboard.press("Control+End");
  await page.keyboard.insertText("\n" + words(20000) + "\nand a short line");
  assert.equal(await checked("note-body"), false, "the pasted long line is not the caret's");
  // Undo and redo set the text anew.
  await page.keyboard.press("Control+z");
  assert.equal(await page.$eval("#note-body", (el) => el.value), "a few words");
  assert.equal(await checked("note-body"), true);
  await page.keyboard.press("Control+Shift+z");
  assert.equal(await checked("note-body"), false);
  // The long line deleted by hand: spelling comes back once typing pauses.
  await page.keyboard.press("Control+a");
  await page.keyboard.type("short again");
  assert.equal(await checked("note-body"), false);
  await page.clock.runFor(400);
  assert.equal(await checked("note-body"), true);
  // Typing a line longer than the text allows turns it off at the key that makes it so, and so does the key that
  // makes the text longer than 500,000 characters, whatever its sentences.
  for (const text of ["x".repeat(15000), prose.repeat(6).slice(0, 499998)]) {
    await page.evaluate((text) => { const f = document.getElementById("note-body"); f.value = text; f.spellcheck = true; f.setSelectionRange(text.length, text.length); }, text);
    await page.keyboard.type("a b");
    assert.equal(await checked("note-body"), false, String(text.length + 3));
  }
});
