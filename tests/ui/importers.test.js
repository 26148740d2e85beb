// Notes from other notes apps: each source recognised by what it holds, one
// table of cases per format (from tests/data/import, real exports under the
// MIT licence, and small ones of our own), every note of a source accounted
// for, and the import as the user sees it: the summary per file, a backup
// first, a re-import that adds nothing, one undo.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
let page;
before(async () => {
  browser = await launch();
  page = await open([]);
});
after(async () => { await browser.close(); });

const DATA = path.join(__dirname, "..", "data", "import");
const NOW = new Date("2030-04-02T10:00:00Z").getTime();
const fake = (p) => p.evaluate(() => window.__fake.state);

async function open(notes) {
  const p = await openPage(browser, { store: storeWith(notes, { has_pin: false }) }, { clock: NOW });
  await p.waitForSelector("#app:not([hidden])");
  return p;
}

// The host's reply for a file: a text kind as it is; a zip or a tar unpacked
// into its text members, the others named with their sizes (as src/files does).
const TEXT = /\.(?:md|markdown|txt|json|enex)$/i;
function read(file, name = path.basename(file)) {
  const bytes = fs.readFileSync(file);
  const zip = bytes.subarray(0, 4).toString("latin1") === "PK\x03\x04";
  const tar = bytes.subarray(257, 262).toString("latin1") === "ustar";
  if (!zip && !tar) return { files: [{ name, text: bytes.toString("utf8").replace(/^\uFEFF/, "") }], skipped: [] };
  const listing = JSON.parse(execFileSync("python3", ["-c", `
import json, sys, tarfile, zipfile
if zipfile.is_zipfile(sys.argv[1]):
    z = zipfile.ZipFile(sys.argv[1])
    print(json.dumps([[i.filename, i.file_size, z.read(i).decode("utf-8", "replace")] for i in z.infolist() if not i.is_dir()]))
else:
    t = tarfile.open(sys.argv[1])
    print(json.dumps([[i.name, i.size, t.extractfile(i).read().decode("utf-8", "replace")] for i in t.getmembers() if i.isfile()]))
`, file]).toString());
  const out = { files: [], skipped: [] };
  for (const [inner, size, text] of listing) {
    if (TEXT.test(inner)) out.files.push({ name: name + "/" + inner, text });
    else out.skipped.push({ name: name + "/" + inner, reason: "not-supported", size });
  }
  return out;
}
const joined = (...replies) => ({ files: replies.flatMap((r) => r.files), skipped: replies.flatMap((r) => r.skipped) });
const text = (name, value) => ({ files: [{ name, text: typeof value === "string" ? value : JSON.stringify(value) }], skipped: [] });

// What Importers.plan makes of a reply: the notes (ids aside) and the accounts.
async function plan(reply, here = []) {
  return page.evaluate(([r, now, notes]) => {
    const p = Importers.plan(r.files, r.skipped, notes, now);
    return { notes: p.added.map(({ id, ...rest }) => rest), accounts: p.accounts, files: p.files.map((f) => f.name),
      skipped: p.skipped };
  }, [reply, NOW, here]);
}
const account = (a) => ({ held: a.held, added: a.added, already: a.already, skipped: a.skipped, warnings: a.warnings,
  attachments: a.attachments });

test("each source is recognised by what it holds, whatever it is called", async () => {
  const cases = [
    ["a Keep note picked alone", read(path.join(DATA, "keep", "Pinned text note.json")), "keep"],
    ["a Keep note under another name", text("export.txt.json", { title: "x", textContent: "y", createdTimestampUsec: 1 }), "keep"],
    ["Simplenote's export, re-zipped with a folder more", text("sn.zip/mine/source/notes.json", { activeNotes: [] }), "simplenote"],
    ["Simplenote's notes.json picked alone", text("whatever.json", { activeNotes: [], trashedNotes: [] }), "simplenote"],
    ["a Standard Notes backup (.txt)", text("Standard Notes Backup and Import File.txt",
      { version: "004", items: [{ uuid: "u", content_type: "Note", content: {} }] }), "standardnotes"],
    ["a Bear backup", read(path.join(DATA, "bear", "tags.bear2bk")), "bear"],
    ["our own backup", text("backup.json", { notes: [{ id: "a", title: "t", body: "" }] }), null],
    ["our Markdown", text("note.md", "---\ntitle: \"x\"\n---\n\nbody"), null],
    ["JSON of nothing we know", text("list.json", { items: [1, 2] }), null],
    ["not JSON at all, in a .json", text("broken.json", "{\"createdTimestampUsec\": 1, \"title\":"), "keep"],
  ];
  for (const [what, reply, format] of cases) {
    const got = await page.evaluate((r) => {
      const sources = Importers.sources(r.files, r.skipped);
      return sources.map((s) => (Importers.recognise(s) || { id: null }).id);
    }, reply);
    assert.deepEqual(got, [format], what);
  }
});

test("Google Keep: text and checklists, labels, pins, archive, Trash, µs times, attachments, every note counted", async () => {
  const keep = path.join(DATA, "keep");
  const takeout = { files: [], skipped: [] };
  for (const name of fs.readdirSync(keep).sort()) {
    takeout.files.push({ name: "takeout.zip/Takeout/Keep/" + name, text: fs.readFileSync(path.join(keep, name), "utf8") });
    takeout.skipped.push({ name: "takeout.zip/Takeout/Keep/" + name.replace(/\.json$/, ".html"), reason: "not-supported", size: 10 });
  }
  takeout.files.push({ name: "takeout.zip/Takeout/Keep/Labels.txt", text: "Rich\n" });
  // Our own: archived, a photo named .jpeg in the note and .jpg in the zip,
  // times as texts, one missing, one impossible; a damaged note; a stray file.
  takeout.files.push({ name: "takeout.zip/Takeout/Keep/Photo.json", text: JSON.stringify({ title: "Photo", textContent: "look",
    isArchived: true, createdTimestampUsec: "1700000000000000", attachments: [{ filePath: "IMG_1.jpeg", mimetype: "image/jpeg" },
      { filePath: "gone.png", mimetype: "image/png" }] }) });
  takeout.skipped.push({ name: "takeout.zip/Takeout/Keep/IMG_1.jpg", reason: "not-supported", size: 2048 });
  takeout.files.push({ name: "takeout.zip/Takeout/Keep/Odd.json", text: JSON.stringify({ title: "", textContent: "odd date",
    createdTimestampUsec: 1e30, userEditedTimestampUsec: "soon" }) });
  takeout.files.push({ name: "takeout.zip/Takeout/Keep/Cut.json", text: "{\"title\":\"Cut\",\"createdTimestampUsec\":1," });
  takeout.skipped.push({ name: "takeout.zip/Takeout/Keep/archive_browser.html", reason: "not-supported", size: 5 });

  const { notes, accounts } = await plan(takeout);
  const shown = notes.map((n) => [n.title, n.body, n.tags, n.pinned, n.created, n.updated, n.deleted !== undefined]);
  assert.deepEqual(shown, [
    ["Checklist note", "- [ ] First item\n- [ ] Second item and #hashtag\n- [ ] First sub-item\n"
      + "- [ ] Second sub-item and #labelWith!'@:$\"Symbols\n- [ ] Third item", ["labelWith!'@:$\"Symbols"], false,
    1690372692755, 1690866308447, false],
    ["Deleted note", "This note was deleted in Google Keep before export.", undefined, false, 1691718439970, 1691718454836, true],
    ["Hashtags & labels note", notes[2].body, notes[2].tags, false, notes[2].created, notes[2].updated, false],
    ["Pinned text note", notes[3].body, undefined, true, notes[3].created, notes[3].updated, false],
    ["Rich text note", "Heading\nBold and italic plus underline", ["Rich"], false, 1763069900000, 1763069966429, false],
    ["Photo", "look\n[Attachment not imported: IMG_1.jpeg, image/jpeg, 2 KB]\n[Attachment not imported: gone.png, image/png, size unknown]",
      ["Archived"], false, 1700000000000, 1700000000000, false],
    ["", "odd date", undefined, false, NOW, NOW, false],
  ]);
  assert.equal(notes[2].tags.length, 8, "every label of the note is a tag");
  assert.ok(notes[2].body.includes("#LabelWith#Inside \n\n"), "a space at a line's end is kept");
  assert.ok(notes.every((n) => n.source.app === "keep"), "each note keeps where it came from");
  assert.equal(notes.find((n) => n.deleted).deleted, NOW, "Trash from the import on: not purged at the next unlock");
  assert.deepEqual(account(accounts[0]), { held: 8, added: 7, already: 0, attachments: 2,
    skipped: [{ name: "takeout.zip/Takeout/Keep/Cut.json", reason: "bad-json" },
      { name: "takeout.zip/Takeout/Keep/archive_browser.html", reason: "not-supported" }],
    warnings: [{ name: "takeout.zip/Takeout/Keep/Odd.json", reason: "bad-date" }] });

  // The same takeout again, with those notes here: nothing added, all counted.
  const again = await page.evaluate(([r, now, notes]) => Importers.plan(r.files, r.skipped, notes, now).accounts[0],
    [takeout, NOW, notes.map((n, i) => ({ ...n, id: "k" + i }))]);
  assert.deepEqual([again.held, again.added, again.already, again.skipped.length], [8, 0, 7, 2]);
});

test("Simplenote: the first line is the title, CRLF made LF, tags, pins, Trash, the .txt copies counted once", async () => {
  const notesJson = { activeNotes: [
    { id: "n1", content: "Shopping\r\n\r\nmilk\r\nbread", creationDate: "2024-01-02T03:04:05.678Z", lastModified: "2024-02-03T04:05:06.789Z",
      tags: ["home", "Home", "list"], pinned: true, markdown: true },
    { id: "n2", content: "Only a title", creationDate: "2024-01-02T03:04:05.000Z", lastModified: "2024-01-02T03:04:05.000Z" },
    { id: "n3", content: "Same title\r\nfirst", creationDate: "2024-03-01T00:00:00.000Z" },
    { id: "n4", content: "Same title\r\nsecond", lastModified: "not a date" },
    { id: "n5", content: "" },
  ], trashedNotes: [
    { id: "t1", content: "Gone\r\nbut kept", creationDate: "2023-05-05T05:05:05.000Z", lastModified: "2023-06-06T06:06:06.000Z" },
  ] };
  const reply = { files: [{ name: "notes.zip/export/source/notes.json", text: JSON.stringify(notesJson) },
    { name: "notes.zip/export/Shopping.txt", text: "Shopping\r\n\r\nmilk" }, { name: "notes.zip/export/trash/Gone.txt", text: "Gone" }],
  skipped: [] };
  const { notes, accounts } = await plan(reply);
  assert.deepEqual(notes.map((n) => [n.title, n.body, n.tags, n.pinned, n.created, n.updated, n.deleted !== undefined]), [
    ["Shopping", "milk\nbread", ["home", "list"], true, Date.parse("2024-01-02T03:04:05.678Z"), Date.parse("2024-02-03T04:05:06.789Z"), false],
    ["Only a title", "", undefined, false, Date.parse("2024-01-02T03:04:05Z"), Date.parse("2024-01-02T03:04:05Z"), false],
    ["Same title", "first", undefined, false, Date.parse("2024-03-01"), Date.parse("2024-03-01"), false],
    ["Same title", "second", undefined, false, NOW, NOW, false],
    ["Gone", "but kept", undefined, false, Date.parse("2023-05-05T05:05:05Z"), Date.parse("2023-06-06T06:06:06Z"), true],
  ]);
  assert.deepEqual(account(accounts[0]), { held: 6, added: 5, already: 0, attachments: 0,
    skipped: [{ name: "n5", reason: "empty" }], warnings: [{ name: "Same title", reason: "bad-date" }] });
  const again = await page.evaluate(([r, now, notes]) => Importers.plan(r.files, r.skipped, notes, now).accounts[0],
    [reply, NOW, notes.map((n, i) => ({ ...n, id: "s" + i }))]);
  assert.deepEqual([again.added, again.already], [0, 5]);
});

test("a note in another app's Trash, imported while the clock stands behind, is purged no sooner than one moved to Trash here", async () => {
  const setBack = Date.parse("2001-09-09T00:00:00Z");
  const here = note("h", "Here", "written when the clock was right", NOW - 5000);
  const p = await openPage(browser, { store: storeWith([here], { has_pin: false }) }, { clock: setBack });
  await p.waitForSelector("#app:not([hidden])");
  const edited = Date.parse("2025-06-01T00:00:00Z");
  await p.evaluate((answer) => window.__fake.setImport(answer), { success: true, skipped: [], files: [{ name: "takeout.zip/Takeout/Keep/old.json",
    text: JSON.stringify({ title: "Binned", textContent: "x", isTrashed: true, createdTimestampUsec: edited * 1000, userEditedTimestampUsec: edited * 1000 }) }] });
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await p.waitForSelector("#import-dialog[open]");
  await p.click("#import-ok");
  await p.clock.runFor(1500);
  const kept = await saved(p);
  assert.equal(kept.doc.notes[1].deleted, here.updated, "stamped no earlier than the newest time here");
  await p.close();
  // The clock right again a day later: the note has been in Trash for a day, not since 2025.
  const later = await openPage(browser, { store: kept }, { clock: NOW + 86400000 });
  await later.waitForSelector("#app:not([hidden])");
  assert.deepEqual(await later.evaluate(() => Doc.notes.map((n) => n.title)), ["Here", "Binned"]);
  assert.deepEqual(later.problems, []);
});

test("dates as texts: ISO 8601 and dates with a month named are the instant they name; what is no real date is the time of the import, named", async () => {
  const cases = [
    ["2024-01-02T03:04:05.678Z", Date.parse("2024-01-02T03:04:05.678Z")],
    ["2024-01-02T03:04:05.678901Z", Date.parse("2024-01-02T03:04:05.678Z")],  // microseconds: the ms they fall in
    ["2019-05-01 16:54:00Z", Date.parse("2019-05-01T16:54:00Z")],
    ["2019-05-01T16:54:00+0200", Date.parse("2019-05-01T14:54:00Z")],
    ["2024-02-29", Date.parse("2024-02-29")],
    ["Tue, 01 Jan 2019 10:00:00 GMT", Date.parse("2019-01-01T10:00:00Z")],
    ["0", null], ["-1", null], ["12", null], ["1700000000000", null],
    ["2024-02-30", null], ["2023-02-29", null], ["2024-01-01T24:00:00Z", null], ["+275760-09-13T00:00:00.000Z", null], ["NaN", null],
  ];
  const notesJson = { activeNotes: cases.map(([date], i) => ({ id: "n" + i, content: "Note " + i, creationDate: date, lastModified: date })) };
  const { notes, accounts } = await plan({ files: [{ name: "notes.json", text: JSON.stringify(notesJson) }], skipped: [] });
  assert.deepEqual(notes.map((n) => [n.title, n.created]), cases.map(([, ms], i) => ["Note " + i, ms ?? NOW]));
  assert.deepEqual(accounts[0].warnings.map((w) => w.name),
    cases.flatMap(([, ms], i) => (ms === null ? ["Note " + i] : [])), "each one named in the summary");
});

test("Standard Notes: notes with their tags (nested too), flags old and new, the user's edit time, Super as text; encrypted refused", async () => {
  const sn = (uuid, content, extra = {}) => ({ uuid, content_type: "Note", created_at: "2022-01-01T00:00:00.000Z",
    updated_at: "2022-02-01T00:00:00.000Z", content: { references: [], ...content }, ...extra });
  const backup = { version: "004", items: [
    sn("a", { title: "Plain", text: "line 1\r\nline 2", pinned: true,
      appData: { "org.standardnotes.sn": { client_updated_at: "2022-03-03T03:03:03.000Z" } } }),
    sn("b", { title: "Old flags", text: "x", appData: { "org.standardnotes.sn": { pinned: true, archived: true } } }),
    sn("c", { title: "Trashed", text: "y", trashed: true }),
    sn("d", { title: "Rich", noteType: "super", text: JSON.stringify({ root: { type: "root", children: [
      { type: "heading", children: [{ type: "text", text: "Head" }] },
      { type: "paragraph", children: [{ type: "text", text: "Para " }, { type: "link", children: [{ type: "text", text: "link" }] }] },
      { type: "list", children: [{ type: "listitem", checked: true, children: [{ type: "text", text: "done" }] },
        { type: "listitem", checked: false, children: [{ type: "text", text: "todo" }] }] }] } }) }),
    sn("e", { title: "Bad date", text: "z" }, { created_at: "0000-99-99", updated_at: undefined }),
    sn("gone", { title: "Deleted long ago" }, { deleted: true }),
    { uuid: "t1", content_type: "Tag", content: { title: "work", references: [{ uuid: "a", content_type: "Note" },
      { uuid: "b", content_type: "Note" }, { uuid: "missing", content_type: "Note" }] } },
    { uuid: "t2", content_type: "Tag", content: { title: "child", references: [{ uuid: "t1", content_type: "Tag",
      reference_type: "TagToParentTag" }, { uuid: "a", content_type: "Note" }] } },
    { uuid: "x", content_type: "SN|Component", content: { name: "editor" } },
  ] };
  const { notes, accounts } = await plan(text("Standard Notes Backup and Import File.txt", backup));
  assert.deepEqual(notes.map((n) => [n.title, n.body, n.tags, n.pinned, n.created, n.updated, n.deleted !== undefined]), [
    ["Plain", "line 1\nline 2", ["work", "work/child"], true, Date.parse("2022-01-01"), Date.parse("2022-03-03T03:03:03Z"), false],
    ["Old flags", "x", ["work", "Archived"], true, Date.parse("2022-01-01"), Date.parse("2022-02-01"), false],
    ["Trashed", "y", undefined, false, Date.parse("2022-01-01"), Date.parse("2022-02-01"), true],
    ["Rich", "Head\nPara link\n- [x] done\n- [ ] todo", undefined, false, Date.parse("2022-01-01"), Date.parse("2022-02-01"), false],
    ["Bad date", "z", undefined, false, NOW, NOW, false],
  ]);
  assert.deepEqual(account(accounts[0]), { held: 5, added: 5, already: 0, attachments: 0, skipped: [],
    warnings: [{ name: "Rich", reason: "sn-super" }, { name: "Bad date", reason: "bad-date" }] });

  const encrypted = { version: "004", keyParams: { identifier: "me", version: "004" }, items: [
    { uuid: "a", content_type: "Note", content: "004:abc:def" }, { uuid: "b", content_type: "Note", content: "004:ghi" },
    { uuid: "k", content_type: "SN|ItemsKey", content: "004:jkl" }] };
  const refused = await plan({ files: [{ name: "sn.zip/Standard Notes Backup and Import File.txt", text: JSON.stringify(encrypted) },
    { name: "sn.zip/Items/Note/a.txt", text: "004:abc" }], skipped: [] });
  assert.deepEqual(refused.notes, []);
  assert.deepEqual(account(refused.accounts[0]), { held: 2, added: 0, already: 0, attachments: 0, warnings: [],
    skipped: [{ name: "sn.zip/Standard Notes Backup and Import File.txt", reason: "sn-encrypted", count: 2 }] });
});

test("Bear: a note per text bundle, its title, inline tags in any script, dates and flags, assets as placeholders", async () => {
  const reply = read(path.join(DATA, "bear", "tags.bear2bk"));
  reply.skipped.push({ name: "tags.bear2bk/Tags in other scripts.textbundle/assets/map.png", reason: "not-supported", size: 3 * 1024 * 1024 });
  const { notes, accounts } = await plan(reply);
  assert.deepEqual(notes.map((n) => [n.title, n.tags, n.created, n.updated, n.pinned, n.source.id]), [
    ["Tag forms Bear writes", ["two words", "项目 计划", "中文", "bad"], Date.parse("2026-03-11T05:43:33Z"),
      Date.parse("2026-03-11T08:09:57Z"), false, "B2FFAFCB-F102-4FDE-84AF-4A1B21C60673"],
    ["Tags in other scripts", ["中文", "标签/子标签", "仕事", "일정", "Ελλάδα", "русский"], Date.parse("2026-03-11T05:43:33Z"),
      Date.parse("2026-03-11T08:09:57Z"), false, "A1FFAFCB-F102-4FDE-84AF-4A1B21C60672"],
  ]);
  assert.ok(notes[0].body.startsWith("Bear also writes a tag"), "the heading is the title, not the text");
  assert.ok(notes[1].body.endsWith("\n\n[Attachment not imported: map.png, 3.0 MB]"), notes[1].body);
  assert.deepEqual(account(accounts[0]), { held: 2, added: 2, already: 0, attachments: 1, skipped: [], warnings: [] });
});

test("Markdown from other apps: the common front-matter keys, any case, a BOM, the file's own time", async () => {
  const md = (name) => fs.readFileSync(path.join(DATA, "markdown", name), "utf8");
  const cases = [
    ["full.md", { title: "Test Note Title", body: "This is the note body\n", tags: ["Joplin", "nOte", "pencil"],
      created: new Date(2019, 4, 1, 16, 54).getTime(), updated: new Date(2019, 4, 1, 16, 54).getTime() }],
    ["inline_tags.md", { title: "Inline Tags", body: "Body\n", tags: ["inline", "tag"] }],
    ["note_with_byte_order_mark.md", { title: "Frontmatter test", tags: ["tag1", "tag2"],
      body: "This note begins with an invisible byte order mark, just before its frontmatter.\n" }],
    ["numbers.md", { title: "001", body: "note body\n" }],
    ["short_date.md", { title: "Date", body: "I hope the dates are imported correctly\n", created: Date.parse("2017-01-01"),
      updated: Date.parse("2021-01-01") }],
    ["utc.md", { title: "Test Note Title", body: "This is the note body\n", created: Date.parse("2019-05-01T23:54:00Z"),
      updated: Date.parse("2019-05-01T16:54:00Z") }],
  ];
  const FILE_TIME = Date.parse("2020-06-06T06:06:06Z");
  for (const [name, expected] of cases) {
    const got = await page.evaluate(([t, n, now, m]) => NoteFiles.read(t, n, now, m), [md(name), name, NOW, FILE_TIME]);
    assert.deepEqual({ title: got.title, body: got.body, tags: got.tags, created: got.created, updated: got.updated },
      { tags: undefined, created: FILE_TIME, updated: FILE_TIME, ...expected }, name);
  }
  const other = [
    ["---\nkeywords: alpha beta\nlastmod: 2021-02-03\n---\ntext", { tags: ["alpha", "beta"], updated: Date.parse("2021-02-03") }],
    ["---\ntags: a, b c\ndate: 2020-01-01\n---\ntext", { tags: ["a", "b c"], created: Date.parse("2020-01-01") }],
  ];
  for (const [t, expected] of other) {
    const got = await page.evaluate(([t, now]) => NoteFiles.read(t, "x.md", now), [t, NOW]);
    for (const key of Object.keys(expected)) assert.deepEqual(got[key], expected[key], t + " " + key);
  }
});

test("the import as the user sees it: a summary per file, a backup first, safe titles, nothing twice, one undo", async () => {
  const here = note("h", "Here", "already", NOW - 5000);
  const p = await open([here]);
  const takeout = { success: true, files: [
    { name: "takeout.zip/Takeout/Keep/a.json", text: JSON.stringify({ title: "\u202Eevil\u202C name", textContent: "x",
      createdTimestampUsec: 1700000000000000, isPinned: true }) },
    { name: "takeout.zip/Takeout/Keep/b.json", text: JSON.stringify({ title: "B", listContent: [{ text: "t", isChecked: true }],
      createdTimestampUsec: 1700000001000000, userEditedTimestampUsec: "x" }) },
    { name: "takeout.zip/Takeout/Keep/\u202Ec.json", text: "{\"createdTimestampUsec\": 1, \"title\": \"c" },
    { name: "plain.md", text: "# Plain\ntext" }],
  skipped: [{ name: "takeout.zip/Takeout/Keep/a.html", reason: "not-supported", size: 4 },
    { name: "takeout.zip/archive_browser.html", reason: "not-supported", size: 900 }] };
  await p.evaluate((answer) => window.__fake.setImport(answer), takeout);
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await p.waitForSelector("#import-dialog[open]");
  assert.equal(await p.textContent("#import-text"), "3 notes added.");
  assert.deepEqual(await p.$$eval("#import-accounts > li", (items) => items.map((li) => li.innerText.split("\n").filter(Boolean))), [[
    "takeout.zip (Google Keep): 3 notes in the file, 2 added, 1 skipped.",
    "takeout.zip/Takeout/Keep/c.json: damaged: not JSON",
    "takeout.zip/archive_browser.html: not a kind of file that can be imported",
    "B: an impossible date: the time of the import is used",
  ]], "the file beside the notes is named, and counted as no note");
  const calls = (await fake(p)).calls.map((c) => c[0]);
  assert.ok(calls.indexOf("backupNow") >= 0 && calls.indexOf("backupNow") > calls.indexOf("importFiles"), "a backup is asked for");
  assert.deepEqual((await fake(p)).calls.find((c) => c[0] === "backupNow"), ["backupNow", "before-import"]);
  await p.click("#import-ok");
  await p.clock.runFor(1500);
  const notes = (await saved(p)).doc.notes;
  assert.deepEqual(notes[0], here);
  assert.deepEqual(notes.slice(1).map((n) => [n.title, n.body, n.pinned, n.source]), [
    ["\u202Eevil\u202C name", "x", true, { app: "keep", id: "1700000000000000|\u202Eevil\u202C name|" }],
    ["B", "- [x] t", false, { app: "keep", id: "1700000001000000|B|" }],
    ["Plain", "text", false, undefined],
  ]);

  // Again: nothing added, every note named as here already.
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await p.waitForSelector("#import-dialog[open]");
  assert.equal(await p.textContent("#import-text"), "0 notes added.");
  assert.equal(await p.textContent("#import-accounts > li > p"), "takeout.zip (Google Keep): 3 notes in the file, 0 added, 2 here already, 1 skipped.");
  await p.click("#import-ok");

  // The first import's undo is gone with the second; a fresh one is undone whole.
  await p.evaluate(() => { Doc.notes.splice(1); Files.lastImport = null; });
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await p.waitForSelector("#import-dialog[open]");
  await p.click("#import-undo");
  await p.clock.runFor(1500);
  assert.deepEqual((await saved(p)).doc.notes, [here]);
  assert.deepEqual(p.problems, []);
});

// Evernote: the host streams the file (tests/files/enex_reader_test.cpp);
// here a stand-in reads the fixtures into the notes it hands the page.
async function enexNotes(xml) {
  const notes = await page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, "text/xml");
    const one = (n, sel) => { const el = n.querySelector(sel); return el ? el.textContent.trim() : ""; };
    return [...doc.querySelectorAll("note")].map((n) => ({ title: one(n, ":scope > title"), created: one(n, ":scope > created"),
      updated: one(n, ":scope > updated"), tags: [...n.querySelectorAll(":scope > tag")].map((t) => t.textContent.trim()),
      content: n.querySelector(":scope > content").textContent,
      resources: [...n.querySelectorAll(":scope > resource")].map((r) => ({ mime: one(r, "mime"), name: one(r, "file-name"),
        data: r.querySelector("data").textContent.replace(/\s/g, "") })),
      tasks: [...n.querySelectorAll(":scope > task")].map((t) => ({ title: one(t, "title"), status: one(t, "taskStatus"),
        group: one(t, "taskGroupNoteLevelID") })) }));
  }, xml);
  for (const n of notes) {
    n.resources = n.resources.map(({ data, ...r }) => {
      const bytes = Buffer.from(data, "base64");
      return { ...r, size: bytes.length, hash: require("node:crypto").createHash("md5").update(bytes).digest("hex") };
    });
  }
  return notes;
}
const enexFixture = async (name) => ({ name, enex: { notes: await enexNotes(fs.readFileSync(path.join(DATA, "enex", name), "utf8")) } });

test("Evernote: the fixtures' checklists, tables, code, attachments, encrypted blocks, tags and times", async () => {
  await page.evaluate(() => Importers.prepare([{ name: "x.enex", enex: { notes: [] } }]));
  const cases = [
    ["test-checkboxes.enex", { title: "checkboxes", body: "- [ ] Checkbox not completed\n- [x] Checkbox done",
      created: Date.UTC(2023, 0, 20, 20, 45, 20), updated: Date.UTC(2023, 0, 20, 20, 46, 30) }],
    ["test-checklist.enex", { title: "test-checkbox.v10.48", body: "- [ ] Checklist item 1\n    - [ ] Nested item 1a\n"
      + "    - [x] Nested checked item\n- [x] Checked checklist item 2\n    - Nested unordered 2a\n- [ ] Checklist item 3\n"
      + "    1. Nested ordered 3a\n\n- unordered item\n    - [ ] nested checklist\n"
      + "- [ ] Checklist **bold** and & [link](https://example.com/?a=1&b=2)\n\n```\ncodeblock\n```" }],
    ["test-empty-en-todo.enex", { title: "test-empty-en-todo", tags: ["WorkLog", "AU_RA", "test-empty-en-todo"],
      body: "***For this week***\n\n- [x] Add view\\_post\\_X\\_forum variable\n"
        + "- [x] Handle the two non-\\_ttl variables to allow for analysis\n- [ ] Begin stepwise regression work" }],
    ["test-encryption.enex", { title: "Encryption", body: "This is NOT an encrypted test\n\n"
      + "[A part encrypted in Evernote (this is a hint), not imported]\n\nThis is NOT an encrypted test again" }],
    ["test-note-attributes.enex", { title: "\\\\Test//", body: "Slartibartfast", tags: ["test", "note-attributes", "test-note-attributes"] }],
    ["test-noteWithPdf.enex", { title: "test - note with pdf", body: "[Attachment not imported: sample.pdf, application/pdf, 3 KB]",
      created: Date.UTC(2018, 9, 6, 8, 46, 17) }],
    ["test-table.enex", { title: "table", body: "|     |     |     |\n| --- | --- | --- |\n| c1r1 | c2r1 | c3r1 |\n| c1r2 | **c2r2** | C3r2 |" }],
    ["image-size.enex", { title: "One image placed at several sizes", body: (await page.evaluate(() => 0), "Original size:\n\n"
      + ["Resized:", "Resized to a fraction of a pixel:", "Given both measurements:",
        "Sized by the clipped page's own style, which overrides the attribute beside it:", ""].map((line) => "[Attachment not imported: dot.png, image/png, 69 B]" + (line ? "\n\n" + line + "\n\n" : "")).join("")) }],
  ];
  for (const [name, expected] of cases) {
    const { notes, accounts } = await plan({ files: [await enexFixture(name)], skipped: [] });
    assert.equal(notes.length, 1, name);
    for (const key of Object.keys(expected)) assert.deepEqual(notes[0][key], expected[key], name + ": " + key);
    if (!expected.tags) assert.deepEqual(notes[0].tags, [name.replace(/\.enex$/, "")], name + ": the notebook's name is a tag");
    assert.deepEqual([accounts[0].held, accounts[0].added, accounts[0].skipped, accounts[0].warnings], [1, 1, [], []], name);
    assert.equal(accounts[0].attachments, /Pdf|image/.test(name) ? 1 : 0, name + ": attachments counted once each");
  }
});

test("Evernote: odd notes, impossible dates, Evernote 10 tasks, twins, a cut file, and a re-import that adds nothing", async () => {
  await page.evaluate(() => Importers.prepare([{ name: "x.enex", enex: { notes: [] } }]));
  const n = (title, content, extra = {}) => ({ title, created: "20240102T030405Z", updated: "", tags: [], content, resources: [], tasks: [], ...extra });
  const twin = n("Twin", "<en-note><div>same</div></en-note>");
  const notes = [
    n("No en-note", "<div>bare <b>html</b></div>"),
    n("Broken", "<en-note><table><tr<td>cell</td></tr></table><p>after &nbsp;it&scaron;</p>"),
    n("Empty", ""),
    n("Bad dates", "<en-note>x</en-note>", { created: "10101T000000Z", updated: "20230231T000000Z" }),
    n("Before 1970", "<en-note>old</en-note>", { created: "19650505T101010Z" }),
    n("Tasks", "<en-note><div>Intro</div><div style=\"--en-task-group:true; --en-id:g1;\">not supported</div><div>End</div></en-note>",
      { tasks: [{ title: "Open task", status: "open", group: "g1" }, { title: "Done task", status: "completed", group: "g1" },
        { title: "Lost task", status: "open", group: "nowhere" }] }),
    n("Script", "<en-note><script>window.__ran = 1</script><img src=\"x\" onerror=\"window.__ran = 2\"/>text<en-media hash=\"ABC\" type=\"image/gif\"/></en-note>"),
    // Attachments by hash in any case, in a list item, written open and
    // closed, twice, in a code block (named after the text, not lost), of a
    // hash the note lacks, and one never placed.
    n("Attachments", "<en-note><ul><li>see <en-media hash=\"AA\" type=\"image/png\"/></li></ul><en-media hash=\"bb\" type=\"application/pdf\"></en-media>"
      + "<div style=\"--en-codeblock:true\"><div>code</div><en-media hash=\"cc\" type=\"text/plain\"/></div><div><en-media hash=\"aa\" type=\"image/png\" /></div>"
      + "<en-media hash=\"ee\" type=\"image/gif\"/></en-note>", { resources: [["aa", "a.png", "image/png", 2048], ["BB", "b.pdf", "application/pdf", 10],
      ["cc", "c.txt", "text/plain", 5], ["dd", "d.zip", "application/zip", 7]].map(([hash, name, mime, size]) => ({ hash, name, mime, size })) }),
    twin, { ...twin },
  ];
  const file = { name: "Journal.enex", enex: { notes, error: "line 9: unclosed token" } };
  const { notes: added, accounts } = await plan({ files: [file], skipped: [] });
  const shown = Object.fromEntries(added.map((x) => [x.title, x]));
  assert.equal(shown["No en-note"].body, "bare **html**");
  assert.match(shown.Broken.body, /cell/);
  assert.match(shown.Broken.body, /after it\u0161/, "entities decoded, no-break spaces made spaces");
  assert.equal(shown.Empty.body, "");
  assert.deepEqual([shown["Bad dates"].created, shown["Bad dates"].updated], [NOW, NOW]);
  assert.equal(shown["Before 1970"].created, Date.UTC(1965, 4, 5, 10, 10, 10));
  assert.equal(shown.Tasks.body, "Intro\n\n- [ ] Open task\n- [x] Done task\n\nEnd\n\n- [ ] Lost task");
  assert.equal(shown.Script.body, "![](x)text\n\n[Attachment not imported: abc, image/gif, size unknown]");
  const line = (what) => "[Attachment not imported: " + what + "]";
  assert.equal(shown.Attachments.body, ["- see " + line("a.png, image/png, 2 KB"), line("b.pdf, application/pdf, 10 B"), "```\ncode\n```",
    line("a.png, image/png, 2 KB"), line("ee, image/gif, size unknown"), line("c.txt, text/plain, 5 B") + "\n" + line("d.zip, application/zip, 7 B")].join("\n\n"));
  assert.equal(await page.evaluate(() => window.__ran), undefined, "nothing of a note runs");
  assert.equal(added.filter((x) => x.title === "Twin").length, 2, "identical notes all come");
  // The keys stores already hold: an export imported again by a later build adds nothing.
  assert.deepEqual(added.filter((x) => x.title === "Twin").map((x) => x.source.id), ["7b0b0e16dab3abb6#1", "7b0b0e16dab3abb6#2"]);
  assert.deepEqual(account(accounts[0]), { held: 10, added: 10, already: 0, attachments: 4,
    skipped: [{ name: "Journal.enex", reason: "enex-cut", detail: "line 9: unclosed token" }],
    warnings: [{ name: "Bad dates", reason: "bad-date" }] });
  const again = await page.evaluate(([r, now, here]) => Importers.plan(r.files, r.skipped, here, now).accounts[0],
    [{ files: [file], skipped: [] }, NOW, added.map((x, i) => ({ ...x, id: "e" + i }))]);
  assert.deepEqual([again.added, again.already], [0, 10]);
  assert.deepEqual(page.problems, []);
});

// Joplin: a .jex made here with Python's tarfile, its items written as Joplin
// writes them (title, blank line, body, blank line, "key: value" lines).
function jex(entries, prefix) {
  const folder = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "orvenda-jex-"));
  const file = path.join(folder, "export.jex");
  execFileSync("python3", ["-c", `
import io, json, sys, tarfile
with tarfile.open(sys.argv[1], "w", format=tarfile.PAX_FORMAT) as t:
    for name, text in json.load(sys.stdin):
        data = text.encode()
        info = tarfile.TarInfo(sys.argv[2] + name)
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
`, file, prefix], { input: JSON.stringify(entries) });
  try {
    return read(file);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}
const joplinId = (c) => c.repeat(32);
const item = (id, title, body, props) => [id + ".md", [title, body, Object.entries({ id, ...props }).map(([k, v]) => k + ": " + v).join("\n")]
  .filter((part) => part !== null).join("\n\n")];

test("Joplin: notes with their times, tags and notebooks, HTML notes, to-dos, resources, Trash; encrypted items named", async () => {
  await page.evaluate(() => Importers.prepare([{ name: "x.enex", enex: { notes: [] } }]));
  const [N1, N2, N3, N4, N5, N6, N7, R, FA, FB, T1, T2] = [..."123456789abc"].map(joplinId);
  const times = { created_time: "2020-01-01T00:00:00.000Z", updated_time: "2020-01-02T00:00:00.000Z",
    user_created_time: "2021-03-04T05:06:07.000Z", user_updated_time: "2021-03-05T00:00:00.000Z" };
  const note = (id, title, body, props = {}) => item(id, title, body, { parent_id: FA, ...times, is_todo: 0, markup_language: 1,
    encryption_applied: 0, ...props, type_: 1 });
  const entries = [
    item(FA, "Work", null, { parent_id: "", type_: 2 }),
    item(FB, "Projects", null, { parent_id: FA, type_: 2 }),
    item(T1, "urgent", null, { type_: 5 }),
    item(T2, "", null, { encryption_applied: 1, encryption_cipher_text: "JED01…", type_: 5 }),
    item(R, "diagram.png", null, { mime: "image/png", file_extension: "png", size: 2048, type_: 4 }),
    ["resources/" + R + ".png", "p".repeat(2048)],
    note(N1, "Plan", "Steps\n\n![diagram](:/" + R + ")\n\nSee [the other note](:/" + N2 + ")", { parent_id: FB }),
    note(N2, "Markup", "<p>Hello <b>world</b></p><ul><li>one</li></ul><p><img src=\":/" + R + "\"/></p>", { markup_language: 2 }),
    note(N3, "Call Anna", null, { is_todo: 1, todo_completed: 1700000000000 }),
    note(N4, "Buy milk", "details", { is_todo: 1, todo_completed: 0 }),
    note(N5, "", "", { encryption_applied: 1, encryption_cipher_text: "JED01…" }),
    note(N6, "Thrown away", "gone", { deleted_time: 1700000000000 }),
    note(N7, "Odd date", "x", { user_created_time: "yesterday", created_time: "" }),
    item(joplinId("d"), null, null, { note_id: N1, tag_id: T1, type_: 6 }),
    item(joplinId("e"), null, null, { note_id: N2, tag_id: T2, type_: 6 }),
    ["README.md", "not an item"],
  ];
  for (const prefix of ["", "export/"]) {
    const reply = jex(entries, prefix);
    const { notes, accounts, files } = await plan(reply);
    assert.deepEqual(notes.map((n) => [n.title, n.body, n.tags, n.created, n.updated, n.deleted !== undefined, n.source.id]), [
      ["Plan", "Steps\n\n[Attachment not imported: diagram.png, image/png, 2 KB]\n\nSee the other note", ["urgent", "Work/Projects"],
        Date.parse(times.user_created_time), Date.parse(times.user_updated_time), false, N1],
      ["Markup", "Hello **world**\n\n- one\n\n[Attachment not imported: diagram.png, image/png, 2 KB]", ["Work"],
        Date.parse(times.user_created_time), Date.parse(times.user_updated_time), false, N2],
      ["Call Anna", "- [x] Call Anna", ["Work"], Date.parse(times.user_created_time), Date.parse(times.user_updated_time), false, N3],
      ["Buy milk", "- [ ] Buy milk\n\ndetails", ["Work"], Date.parse(times.user_created_time), Date.parse(times.user_updated_time), false, N4],
      ["Thrown away", "gone", ["Work"], Date.parse(times.user_created_time), Date.parse(times.user_updated_time), true, N6],
      ["Odd date", "x", ["Work"], Date.parse(times.user_updated_time), Date.parse(times.user_updated_time), false, N7],
    ], prefix || "no leading folder");
    assert.deepEqual(account(accounts[0]), { held: 7, added: 6, already: 0, attachments: 2,
      skipped: [{ name: "export.jex/" + prefix + N5 + ".md", reason: "joplin-encrypted" }],
      warnings: [{ name: "export.jex/" + prefix + T2 + ".md", reason: "joplin-encrypted-other" },
        { name: "Odd date", reason: "bad-date" }] }, prefix);
    assert.deepEqual(files, ["export.jex/" + prefix + "README.md"], "Markdown that is no item is a note of its own");
    const again = await page.evaluate(([r, now, here]) => Importers.plan(r.files, r.skipped, here, now).accounts[0],
      [reply, NOW, notes.map((n, i) => ({ ...n, id: "j" + i }))]);
    assert.deepEqual([again.added, again.already], [0, 6], "a re-import adds nothing");
  }
  assert.deepEqual(page.problems, []);
});

test("a folder chosen in the folder dialog: its Markdown in every subfolder, hidden and unreadable ones named, twins all in, nothing twice", async () => {
  const p = await open([]);
  const modified = Date.parse("2023-06-07T08:09:10Z");
  const vault = { success: true, files: [
    { name: "Vault/Daily/2024-01-01.md", text: "---\ntitle: New year\ntags: [daily, plans]\ncreated: 2024-01-01T09:00:00Z\n---\nResolutions", modified },
    { name: "Vault/Notes/Idea.md", text: "# Idea\nsame words", modified },
    { name: "Vault/Other/Idea.md", text: "# Idea\nsame words", modified },
    { name: "Vault/Work/Plan.md", text: "---\ntitle: Plan\nupdated: 2019-05-01 16:54:00Z\ncreated: 2019-05-01 16:50:00Z\n"
      + "source: \nauthor: me\nlatitude: 0.00000000\ntags:\n  - work\n  - q2\n---\n\nSteps", modified },
  ], skipped: [{ name: "Vault/.obsidian", reason: "hidden" }, { name: "Vault/.trash", reason: "hidden" },
    { name: "Vault/Notes/pic.png", reason: "not-supported", size: 3000 }, { name: "Vault/Private", reason: "unreadable" }] };
  await p.evaluate((answer) => window.__fake.setImport(answer), vault);
  await p.click("#btn-settings");
  await p.click("#btn-import-folder");
  await p.waitForSelector("#import-dialog[open]");
  assert.equal(await p.textContent("#import-text"), "4 notes added.");
  assert.deepEqual(await p.$$eval("#import-skipped li", (items) => items.map((li) => li.textContent)), [
    "Vault/.obsidian: hidden (its name begins with a dot): not imported",
    "Vault/.trash: hidden (its name begins with a dot): not imported",
    "Vault/Notes/pic.png: not a kind of file that can be imported",
    "Vault/Private: you may not read it: not imported"]);
  assert.deepEqual((await fake(p)).calls.filter((c) => c[0].startsWith("import")).map((c) => c[0]), ["importFolder", "importNext"]);
  await p.click("#import-ok");
  await p.clock.runFor(1500);
  assert.deepEqual((await saved(p)).doc.notes.map((n) => [n.title, n.body, n.tags, n.created, n.updated]), [
    ["New year", "Resolutions", ["daily", "plans"], Date.parse("2024-01-01T09:00:00Z"), modified],
    ["Idea", "same words", undefined, modified, modified],
    ["Idea", "same words", undefined, modified, modified],
    ["Plan", "Steps", ["work", "q2"], Date.parse("2019-05-01T16:50:00Z"), Date.parse("2019-05-01T16:54:00Z")],
  ]);
  await p.click("#btn-settings");
  await p.click("#btn-import-folder");
  await p.waitForSelector("#import-dialog[open]");
  assert.equal(await p.textContent("#import-text"), "0 notes added.", "the same folder again adds nothing");
  assert.deepEqual(p.problems, []);
});

test("a folder of notes with another app's export among them: that export by its app, every other note as a note of its own", async () => {
  const enexNote = { title: "From Evernote", created: "20240102T030405Z", updated: "", tags: [], resources: [], tasks: [],
    content: "<en-note><div>e</div></en-note>" };
  const cases = [
    { what: "a text bundle", files: [{ name: "Vault/Bundle.textbundle/text.md", text: "# From Bear\nb" }], app: "Vault (Bear): 1 note in the file, 1 added." },
    { what: "an Evernote export", files: [{ name: "Vault/Work.enex", enex: { notes: [enexNote], bytes: 10 } }],
      app: "Vault (Evernote): 1 note in the file, 1 added." },
  ];
  for (const c of cases) {
    const p = await open([]);
    await p.evaluate(() => Importers.prepare([{ name: "x.enex", enex: { notes: [] } }]));
    await p.evaluate((answer) => window.__fake.setImport(answer), { success: true, skipped: [],
      files: [{ name: "Vault/a.md", text: "# Mine\nm" }, ...c.files, { name: "Vault/notes/b.txt", text: "Also mine\nt" }] });
    await p.click("#btn-settings");
    await p.click("#btn-import-folder");
    await p.waitForSelector("#import-dialog[open]");
    assert.equal(await p.textContent("#import-text"), "3 notes added.", c.what);
    assert.deepEqual(await p.$$eval("#import-accounts > li", (items) => items.map((li) => li.innerText.trim())), [c.app], c.what);
    assert.deepEqual((await p.evaluate(() => Doc.notes.map((n) => n.title))).sort(), ["Also mine", "Mine", c.files[0].enex ? "From Evernote" : "From Bear"].sort(), c.what);
    assert.deepEqual(p.problems, []);
    await p.close();
  }
});

// 300 Evernote notes in six parts, each taking the host 800 ms.
async function slowImport(p, extra = {}) {
  const notes = [];
  for (let i = 0; i < 300; i++) {
    notes.push({ title: "N" + i, created: "20240102T030405Z", updated: "", tags: ["t"], resources: [], tasks: [],
      content: "<en-note><div>Body " + i + "</div></en-note>" });
  }
  await p.evaluate((n) => {
    window.__fake.setImport({ success: true, files: [{ name: "Work.enex", enex: { notes: n, bytes: 123456 } }], skipped: [] }, 6);
    window.__fake.setDelay("importNext", 800);
  }, notes);
  await p.evaluate(() => Importers.prepare([{ name: "x.enex", enex: { notes: [] } }]));
  Object.assign(p, extra);
}
// Lets the page's clock run, with real time for the page to convert.
async function runFor(p, ms) {
  for (let at = 0; at < ms; at += 200) {
    await p.clock.runFor(200);
    await p.waitForTimeout(20);
  }
}

test("a long import shows its progress; Cancel takes back what it added and nothing else, after a backup first", async () => {
  const here = note("h", "Here", "kept", NOW - 5000);
  const p = await open([here]);
  await slowImport(p);
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await runFor(p, 600);
  assert.equal(await p.isVisible("#settings-dialog"), false, "the page is free while the import runs");
  assert.equal(await p.isVisible("#import-progress"), false, "not in the first second");
  await runFor(p, 1200);
  assert.equal(await p.isVisible("#import-progress"), true);
  assert.match(await p.textContent("#import-progress-text"), /^(50|100) notes imported · \d+\u00A0KB of 43\u00A0KB read$/);
  const bar = await p.evaluate(() => document.getElementById("import-progress-bar").value);
  assert.ok(bar > 0 && bar < 1, String(bar));
  // The page is the user's meanwhile: an edit of a note here goes on as usual.
  await p.fill("#note-body", "kept, and edited while importing");
  const calls = (await fake(p)).calls.map((c) => c[0]);
  assert.ok(calls.indexOf("backupNow") < calls.findIndex((c) => c.startsWith("save")) || !calls.some((c) => c.startsWith("save")),
    "the backup is asked for before any save");
  await p.click("#import-cancel");
  assert.equal(await p.textContent("#toast-text"), "Import cancelled: the notes it had added are taken back.");
  assert.equal(await p.isVisible("#import-progress"), false);
  await runFor(p, 1600);
  assert.deepEqual((await saved(p)).doc.notes.map((n) => [n.title, n.body]), [["Here", "kept, and edited while importing"]]);
  assert.ok((await fake(p)).calls.some((c) => c[0] === "cancelImport"), "the host stops reading");
  assert.deepEqual(p.problems, []);
});

test("a long import is saved as it goes, each save a task of its own; Cancel then takes it back from the store too", async () => {
  const p = await open([note("h", "Here", "kept", NOW - 5000)]);
  await slowImport(p);
  await p.evaluate(() => { ImportRun.SAVE_CHARS = 500; });  // a save after each part of 50 notes
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await runFor(p, 2600);
  const midway = (await saved(p)).doc.notes.map((n) => n.title);
  assert.ok(midway.length > 1 && midway.length < 301 && midway[0] === "Here", String(midway.length));
  assert.ok(await p.evaluate(() => ImportRun.running()), "saved before the import's end");
  await p.click("#import-cancel");
  await runFor(p, 1600);
  assert.deepEqual((await saved(p)).doc.notes.map((n) => n.title), ["Here"]);
  assert.deepEqual(p.problems, []);
});

test("a lock while importing stops it and takes back what it added; one done is a single undo", async () => {
  const p = await openPage(browser, { store: storeWith([note("h", "Here", "kept", NOW - 5000)], {}, "1357") }, { clock: NOW });
  await p.waitForSelector("#lock-screen:not([hidden])");
  await p.fill("#lock-pin", "1357");
  await p.click("#lock-submit");
  await p.waitForSelector("#app:not([hidden])");
  await slowImport(p);
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await runFor(p, 1800);
  assert.ok(await p.evaluate(() => Doc.notes.length > 1), "notes came in");
  await p.keyboard.press("Control+l");
  await p.waitForSelector("#lock-screen:not([hidden])");
  assert.deepEqual((await saved(p)).doc.notes.map((n) => n.title), ["Here"]);
  assert.ok((await fake(p)).calls.some((c) => c[0] === "cancelImport"));
  await p.fill("#lock-pin", "1357");
  await p.click("#lock-submit");
  await p.waitForSelector("#app:not([hidden])");
  assert.equal(await p.isVisible("#import-progress"), false);

  // To its end: every note, one undo.
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await runFor(p, 6000);
  await p.waitForSelector("#import-dialog[open]");
  assert.equal(await p.textContent("#import-accounts > li > p"), "Work.enex (Evernote): 300 notes in the file, 300 added.");
  await p.click("#import-undo");
  await runFor(p, 1600);
  assert.deepEqual((await saved(p)).doc.notes.map((n) => n.title), ["Here"]);
  assert.deepEqual(p.problems, []);
});

test("a page lost mid-import: what it saved stays beside the user's notes, the next start says the import was cut short, and a re-import adds the rest", async () => {
  const p = await open([note("h", "Here", "kept", NOW - 5000)]);
  await slowImport(p);
  await p.evaluate(() => { ImportRun.SAVE_CHARS = 1; });  // every slice saved
  await p.click("#btn-settings");
  await p.click("#btn-import");
  await runFor(p, 1800);
  await p.evaluate(() => Saver.saveNow());
  // The host keeps what the page last sent when the page is lost; that is what the next start opens.
  const kept = await p.evaluate(() => window.__fake.held());
  const count = kept.doc.notes.length - 1;
  assert.ok(count > 0 && count < 300, String(count));
  await p.close();

  const again = await openPage(browser, { store: kept }, { clock: NOW + 60000 });
  await again.waitForSelector("#app:not([hidden])");
  assert.equal(await again.textContent("#toast-text"), `An import was cut short (the app closed or failed before it ended): the ${count} notes it had saved are here. `
    + "Import the same files again to add the rest; the notes here already are not added twice.");
  assert.ok(await again.evaluate(() => Doc.notes.some((n) => n.title === "Here" && n.body === "kept")));
  await runFor(again, 1600);
  assert.equal((await saved(again)).doc.settings.import_unfinished, undefined, "said once");
  await slowImport(again);
  await again.click("#btn-settings");
  await again.click("#btn-import");
  await runFor(again, 6000);
  await again.waitForSelector("#import-dialog[open]");
  assert.equal(await again.textContent("#import-accounts > li > p"),
    `Work.enex (Evernote): 300 notes in the file, ${300 - count} added, ${count} here already.`);
  await again.click("#import-ok");
  await runFor(again, 1600);
  const doc = (await saved(again)).doc;
  assert.equal(doc.notes.length, 301);
  assert.equal(doc.settings.import_unfinished, undefined, "an import seen to its end leaves no mark");
  assert.deepEqual(again.problems, []);
});

test("Evernote's notebook as a tag: on unless turned off in Settings, kept there, and followed by an import under way", async () => {
  const p = await open([]);
  await slowImport(p);
  await p.click("#btn-settings");
  assert.equal(await p.isChecked("#set-notebook-tag"), true);
  await p.click("#btn-import");
  await runFor(p, 1800);
  const tags = () => p.evaluate(() => [...new Set(Doc.notes.map((n) => JSON.stringify(n.tags)))]);
  assert.deepEqual(await tags(), [JSON.stringify(["t", "Work"])]);
  await p.click("#btn-settings");
  await p.uncheck("#set-notebook-tag");
  assert.deepEqual(await tags(), [JSON.stringify(["t"])], "the notes already in lose it");
  await p.keyboard.press("Escape");
  await runFor(p, 6000);
  await p.waitForSelector("#import-dialog[open]");
  await p.click("#import-ok");
  await runFor(p, 1600);
  const doc = (await saved(p)).doc;
  assert.equal(doc.notes.length, 300);
  assert.ok(doc.notes.every((n) => JSON.stringify(n.tags) === JSON.stringify(["t"])));
  assert.equal(doc.settings.import_notebook_tag, false, "kept in the document's settings");
  assert.deepEqual(p.problems, []);
});
