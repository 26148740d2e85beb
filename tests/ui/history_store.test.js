// How versions are stored: as deltas, each restored byte for byte; whole
// copies of earlier pages opened, shown, restored and coded anew after a
// backup; a damaged entry losing only the versions coded through it.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const calls = (page) => page.evaluate(() => window.__fake.state.calls.map((c) => c[0] + (c[0] === "backupNow" ? ":" + c[1] : "")));
const settled = (page) => page.waitForFunction(() => window.__fake.saveCount() > 0 && !Saver.dirty && !Saver.inFlight
  && !History.upgrading());
// The versions of the index-th saved note, decoded against that note's own text.
const savedVersions = (page, index) => page.evaluate((i) => History.of(window.__fake.saved().doc.notes[i])
  .map(({ title, body, time }) => ({ title, body, time })), index);
const isCopy = (e) => e && typeof e === "object" && !Array.isArray(e) && typeof e.body === "string";

// [what, the texts a note had, oldest first, as [title, body]; the last is its text now]
const HISTORIES = [
  ["appends", [["List", "milk"], ["List", "milk\nbread"], ["List", "milk\nbread\neggs\n"], ["List", "milk\nbread\neggs\nbutter"]]],
  ["a changed word", [["T", "the quick brown fox jumps"], ["T", "the quick red fox jumps"], ["T", "the slow red fox leaps"]]],
  ["a deleted paragraph", [["P", "First.\n\nSecond paragraph, long enough to matter.\n\nThird."], ["P", "First.\n\nThird."],
    ["P", "Third."]]],
  ["Windows line ends", [["W", "a\r\nb\r\nc\r\n"], ["W", "a\r\nB\r\nc\r\n"], ["W", "a\r\n\r\nc"], ["W", "a\nc\r\n"]]],
  ["emoji and other astral characters", [["😀", "😀 smile 😀"], ["😃", "😃 smile 😀"], ["😃", "😃 smiles 𝄞 👩‍👩‍👧"],
    ["𝄞", "𝄞😀😃"], ["𝄞", "𝄞😃😀"]]],
  ["Cyrillic, ё and е", [["Заметка", "ёлка и елка"], ["Заметка", "ёлка, ель и елка"], ["Заметка", "Ёлка"]]],
  ["a note that shrinks to nothing", [["Gone", "some text\nmore text"], ["Gone", "some"], ["", ""]]],
  ["a title-only change", [["Old title", "same text"], ["New title", "same text"], ["Newer", "same text"]]],
  ["title and text run together alike", [["ab", "c"], ["a", "bc"], ["", "abc"], ["abc", ""]]],
  ["wholly different texts", [["One", "x".repeat(3000)], ["Two", "y".repeat(10)], ["Three", "z\n".repeat(500)]]],
];

test("a table of edit histories: every version restores byte for byte, coded anew from whole copies or made by editing", async () => {
  const t0 = 1.9e12;
  const withCopies = HISTORIES.map(([what, texts], i) => {
    const [title, body] = texts[texts.length - 1];
    return note("n" + i, title, body, t0 + texts.length, {
      versions: texts.slice(0, -1).map(([t, b], k) => ({ title: t, body: b, time: t0 + k * 1000 + 1 })),
    });
  });
  const page = await openPage(browser, { store: storeWith([...withCopies, note("z", "Other", "", 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");

  // Made by editing: each text in turn, a version at each session's end, a
  // save between (the newest versions re-coded against the text saved).
  await page.evaluate(async (histories) => {
    for (const [i, [, texts]] of histories.entries()) {
      const n = { id: "e" + i, title: texts[0][0], body: texts[0][1], created: 1, updated: 1, pinned: false };
      Doc.notes.push(n);
      for (const [k, [title, body]] of texts.slice(1).entries()) {
        History.begin(n);
        n.title = title;
        n.body = body;
        n.updated = 2 + k;
        Doc.touch(n);
        History.end();
        await Saver.saveNow();
      }
    }
  }, HISTORIES);
  await page.keyboard.press("Control+s");
  await settled(page);
  const doc = (await saved(page)).doc;
  for (const [i, [what, texts]] of HISTORIES.entries()) {
    const expected = texts.slice(0, -1).map(([title, body]) => ({ title, body }));
    for (const [index, made] of [[i, "coded anew"], [doc.notes.findIndex((n) => n.id === "e" + i), "made by editing"]]) {
      const stored = doc.notes[index];
      assert.deepEqual([stored.title, stored.body], texts[texts.length - 1], `${what}, ${made}: the note itself`);
      assert.equal(stored.versions.some(isCopy), false, `${what}, ${made}: no whole copies left`);
      // Through JSON, as the host keeps it.
      const back = await page.evaluate((n) => History.of(JSON.parse(n)).map(({ title, body }) => ({ title, body })),
        JSON.stringify(stored));
      assert.deepEqual(back, expected, `${what}, ${made}`);
    }
    assert.deepEqual((await savedVersions(page, i)).map((v) => v.time), withCopies[i].versions.map((v) => v.time),
      what + ": times kept");
  }
  // Stored deltas hold well-formed text only: no surrogate split in two.
  assert.equal(await page.evaluate(() => window.__fake.saved().doc.notes.every((n) => (n.versions || [])
    .every((e) => !Array.isArray(e) || e.every((s) => typeof s !== "string" || s.isWellFormed())))), true);
  assert.deepEqual(page.problems, []);
});

test("a document with whole-copy versions opens, shows and restores them, and saves them coded, after a backup", async () => {
  const rest = "the rest of the plan, ".repeat(20);
  const copies = (n) => Array.from({ length: n }, (_, k) => ({ title: "Plan", body: "step " + k + "\n" + rest, time: 1e12 + k }));
  const old = storeWith([
    note("a", "Plan", "step now\n" + rest, 2e12, { versions: copies(5) }),
    ...Array.from({ length: 300 }, (_, i) => note("o" + i, "Plan", "step " + i + "\n" + rest, 1.5e12 - i, { versions: copies(3) })),
  ]);
  const page = await openPage(browser, { store: old });
  await page.waitForSelector("#app:not([hidden])");
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__fake.saveCount()), 0, "opening changes nothing");

  await page.click("#btn-history");
  assert.equal(await page.$$eval("#history-list .history-item", (els) => els.length), 5);
  assert.deepEqual(await page.$$eval("#history-diff .diff-line", (ls) => ls.map((l) => l.textContent)),
    ["−step 4", "+step now", " " + rest]);
  await page.click('#history-list [data-index="2"]');
  await page.click("#history-restore");
  assert.equal(await page.inputValue("#note-body"), "step 2\n" + rest);
  await settled(page);

  const seen = await calls(page);
  const backup = seen.indexOf("backupNow:before-upgrade");
  assert.ok(backup >= 0 && backup < seen.findIndex((c) => c.startsWith("save")), seen.join());
  assert.equal(seen.filter((c) => c === "backupNow:before-upgrade").length, 1, seen.join());
  const doc = (await saved(page)).doc;
  assert.equal(doc.notes.some((n) => n.versions.some(isCopy)), false, "every note coded anew");
  assert.deepEqual((await savedVersions(page, 0)).map((v) => v.body.split("\n")[0]),
    ["step 0", "step 1", "step 2", "step 3", "step 4", "step now"], "nothing lost, the restore undoable");
  for (const i of [1, 150, 300]) {
    assert.deepEqual(await savedVersions(page, i), copies(3), "note " + i);
    assert.deepEqual({ ...doc.notes[i], versions: null }, { ...old.doc.notes[i], versions: null }, "note " + i + " itself");
  }
  assert.ok(JSON.stringify(doc).length < JSON.stringify(old.doc).length / 2, "smaller: " + JSON.stringify(doc).length);
  assert.deepEqual(page.problems, []);
});

test("a damaged entry loses only itself and the versions coded through it, never the note", async () => {
  const texts = Array.from({ length: 8 }, (_, k) => "line 0\n" + Array.from({ length: k }, (_, j) => "line " + (j + 1)).join("\n"));
  const body = texts[7] + "\nline 8";
  // The entries as the page codes them, made once in a page.
  const setup = await openPage(browser, { store: storeWith([note("a", "N", body, 2e12, {
    versions: texts.map((b, k) => ({ title: "N", body: b, time: 1e12 + k })) })]) });
  await setup.waitForSelector("#app:not([hidden])");
  const coded = await setup.evaluate(() => { const n = Doc.noteById("a"); History.upgrade(n); return n.versions; });
  await setup.close();
  assert.equal(coded.length, 8);

  const damage = {
    "a length changed": (e) => [...e.slice(0, 3), e[3] + 1, ...e.slice(4)],
    "a step that does not fit": (e) => [...e, 1e6],
    "a wrong check": (e) => [e[0], "0", ...e.slice(2)],
    "not an entry at all": () => "garbage",
  };
  // [what, the damaged entry (0 the oldest), the versions left (by their last line number)]
  const cases = [
    ["the newest", 7, [0, 1, 2, 3, 4, 5, 6]],
    ["the second newest", 6, [7]],
    ["one in the middle", 3, [4, 5, 6, 7]],
    ["the oldest", 0, [1, 2, 3, 4, 5, 6, 7]],
  ];
  for (const [how, harm] of Object.entries(damage)) {
    for (const [what, at, left] of cases) {
      const versions = coded.slice();
      versions[at] = harm(coded[at]);
      const page = await openPage(browser, { store: storeWith([note("a", "N", body, 2e12, { versions }), note("b", "B", "", 1e12)]) });
      await page.waitForSelector("#app:not([hidden])");
      const shown = await page.evaluate(() => History.of(Doc.noteById("a")).map((v) => Number(v.body.split("line ").pop())));
      const label = `${what}, ${how}`;
      assert.deepEqual(shown, left, label);
      assert.equal(await page.inputValue("#note-body"), body, label + ": the note itself");
      // The note goes on: edited, a new version, saved; what was left is still there.
      await page.fill("#note-body", "edited");
      await page.click('.note-row[data-id="b"]');
      await page.keyboard.press("Control+s");
      await settled(page);
      const after = (await savedVersions(page, 0)).map((v) => v.body.split("line ").pop());
      assert.deepEqual(after.slice(-1), ["8"], label + ": the new version");
      assert.deepEqual(after.slice(0, -1).map(Number), shown, label + ": the others kept");
      assert.deepEqual(page.problems, [], label);
      await page.close();
    }
  }
});
