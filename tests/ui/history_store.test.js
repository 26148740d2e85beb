// How versions are stored: as deltas, all but the newest in one deflated
// pack, each restored byte for byte; the forms of earlier pages (whole
// copies, and deltas each on its own) opened, shown, restored and stored anew
// after a backup; a damaged entry losing only the versions coded through it.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");
const { codedAgainst, codedOnTheirOwn, decodeVersions, packed } = require("./history_decode");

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
const isPack = (e) => Array.isArray(e) && e[0] === "deflate";
// Stored as this page stores them: one version on its own, more as a pack and the newest.
const storedNow = (versions) => (versions.length === 1 ? !isPack(versions[0]) && !isCopy(versions[0])
  : versions.length === 2 && isPack(versions[0]) && Array.isArray(versions[1]) && !isPack(versions[1]));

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
  // Times a pack keeps as differences, and those it can't: not whole, past 2^53, before 1970, out of order.
  ["odd times", [["A", "1"], ["A", "12"], ["A", "123"], ["A", "1234"], ["A", "12345"], ["A", "123456"]],
    [1.9e12 + 0.25, 2 ** 53 + 2, -86400000, 8.64e15, 1.9e12]],
];

test("a table of edit histories: every version restores byte for byte, stored anew from whole copies or from deltas each on its own, or made by editing", async () => {
  const t0 = 1.9e12;
  const withCopies = HISTORIES.map(([what, texts, times], i) => {
    const [title, body] = texts[texts.length - 1];
    return note("n" + i, title, body, t0 + texts.length, {
      versions: texts.slice(0, -1).map(([t, b], k) => ({ title: t, body: b, time: times ? times[k] : t0 + k * 1000 + 1 })),
    });
  });
  // The same as the page before packs stored them.
  const withDeltas = withCopies.map((n, i) => ({ ...n, id: "d" + i, versions: codedOnTheirOwn(n, n.versions) }));
  const page = await openPage(browser, { store: storeWith([...withCopies, ...withDeltas, note("z", "Other", "", 1e12)]) });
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
    const at = (id) => doc.notes.findIndex((n) => n.id === id);
    for (const [index, made] of [[i, "from whole copies"], [at("d" + i), "from deltas on their own"], [at("e" + i), "made by editing"]]) {
      const stored = doc.notes[index];
      assert.deepEqual([stored.title, stored.body], texts[texts.length - 1], `${what}, ${made}: the note itself`);
      assert.ok(storedNow(stored.versions), `${what}, ${made}: stored as now: ${JSON.stringify(stored.versions)}`);
      // Through JSON, as the host keeps it.
      const back = await page.evaluate((n) => History.of(JSON.parse(n)).map(({ title, body }) => ({ title, body })),
        JSON.stringify(stored));
      assert.deepEqual(back, expected, `${what}, ${made}`);
    }
    for (const index of [i, at("d" + i)]) {
      assert.deepEqual((await savedVersions(page, index)).map((v) => v.time), withCopies[i].versions.map((v) => v.time),
        what + ": times kept");
    }
  }
  // Stored deltas hold well-formed text only: no surrogate split in two, in a pack or out of one.
  assert.equal(await page.evaluate(() => window.__fake.saved().doc.notes.every((n) => (n.versions || [])
    .every((e) => !Array.isArray(e) || e.every((s) => typeof s !== "string" || s.isWellFormed())))), true);
  assert.deepEqual(page.problems, []);
});

test("a document of both earlier forms (whole copies, deltas each on its own) opens, shows and restores them, and saves them packed, after one backup", async () => {
  const rest = "the rest of the plan, ".repeat(20);
  const copies = (n) => Array.from({ length: n }, (_, k) => ({ title: "Plan", body: "step " + k + "\n" + rest, time: 1e12 + k }));
  // [id, the form its versions are stored in]: the two the panel shows, then 300 more of either form.
  const forms = [["a", "copies"], ["b", "deltas"], ...Array.from({ length: 300 }, (_, i) => ["o" + i, i % 2 ? "deltas" : "copies"])];
  const old = storeWith(forms.map(([id, form], i) => {
    const n = note(id, "Plan", "step " + (i < 2 ? "now" : i) + "\n" + rest, 1.6e12 - i);
    const versions = copies(i < 2 ? 5 : 3);
    return { ...n, versions: form === "copies" ? versions : codedOnTheirOwn(n, versions) };
  }));
  const page = await openPage(browser, { store: old });
  await page.waitForSelector("#app:not([hidden])");
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__fake.saveCount()), 0, "opening changes nothing");

  for (const id of ["b", "a"]) {
    await page.click(`.note-row[data-id="${id}"]`);
    await page.click("#btn-history");
    assert.equal(await page.$$eval("#history-list .history-item", (els) => els.length), 5, id);
    await page.waitForSelector("#history-diff .diff-line");
    assert.deepEqual(await page.$$eval("#history-diff .diff-line", (ls) => ls.map((l) => l.textContent)),
      ["−step 4", "+step now", " " + rest], id);
    await page.click('#history-list [data-index="2"]');
    await page.click("#history-restore");
    assert.equal(await page.$eval("#note-body", (el) => el.value), "step 2\n" + rest, id);
  }
  await settled(page);

  const seen = await calls(page);
  const backup = seen.indexOf("backupNow:before-upgrade");
  assert.ok(backup >= 0 && backup < seen.findIndex((c) => c.startsWith("save")), seen.join());
  assert.equal(seen.filter((c) => c === "backupNow:before-upgrade").length, 1, seen.join());
  const doc = (await saved(page)).doc;
  assert.deepEqual(doc.notes.filter((n) => !storedNow(n.versions)).map((n) => n.id), [], "every note stored anew");
  for (const i of [0, 1]) {
    assert.deepEqual((await savedVersions(page, i)).map((v) => v.body.split("\n")[0]),
      ["step 0", "step 1", "step 2", "step 3", "step 4", "step now"], "nothing lost, the restore undoable: " + forms[i][0]);
  }
  for (const i of [2, 3, 150, 301]) {
    assert.deepEqual(await savedVersions(page, i), copies(3), "note " + i);
    assert.deepEqual({ ...doc.notes[i], versions: null }, { ...old.doc.notes[i], versions: null }, "note " + i + " itself");
  }
  assert.ok(JSON.stringify(doc).length < JSON.stringify(old.doc).length / 2, "smaller: " + JSON.stringify(doc).length);
  assert.deepEqual(page.problems, []);
});

test("a damaged entry loses only itself and the versions coded through it, never the note", async () => {
  const texts = Array.from({ length: 8 }, (_, k) => "line 0\n" + Array.from({ length: k }, (_, j) => "line " + (j + 1)).join("\n"));
  const body = texts[7] + "\nline 8";
  const n = note("a", "N", body, 2e12);
  const versions = texts.map((b, k) => ({ title: "N", body: b, time: 1e12 + k }));
  const onTheirOwn = codedOnTheirOwn(n, versions);
  const [pack, newest] = packed(n, versions);
  assert.equal(onTheirOwn.length, 8);

  const harm = {
    "a length changed": (e) => [...e.slice(0, 3), e[3] + 1, ...e.slice(4)],
    "a step that does not fit": (e) => [...e, 1e6],
    "a wrong check": (e) => [e[0], "0", ...e.slice(2)],
    "not an entry at all": () => "garbage",
  };
  const harmPack = {
    "a character of its data changed": (e) => [e[0], e[1], e[2].slice(0, 9) + (e[2][9] === "a" ? "b" : "a") + e[2].slice(10)],
    "its data cut short": (e) => [e[0], e[1], e[2].slice(0, -5)],
    "a wrong check": (e) => [e[0], "0", e[2]],
    "not an entry at all": () => "garbage",
  };
  // [what, the entries as stored with one damaged, the versions left (by their last line number)]
  const cases = [];
  // As the page before packs stored them: each on its own.
  for (const [how, change] of Object.entries(harm)) {
    for (const [what, at, left] of [
      ["the newest", 7, [0, 1, 2, 3, 4, 5, 6]],
      ["the second newest", 6, [7]],
      ["one in the middle", 3, [4, 5, 6, 7]],
      ["the oldest", 0, [1, 2, 3, 4, 5, 6, 7]],
    ]) cases.push([`on their own, ${what}, ${how}`, onTheirOwn.map((e, i) => (i === at ? change(e) : e)), left]);
  }
  // As this page stores them: the pack loses its own, the newest only itself.
  for (const [how, change] of Object.entries(harmPack)) cases.push([`the pack, ${how}`, [change(pack), newest], [7]]);
  for (const how of ["a length changed", "not an entry at all"]) {
    cases.push([`packed, the newest, ${how}`, [pack, harm[how](newest)], [0, 1, 2, 3, 4, 5, 6]]);
  }

  for (const [label, stored, left] of cases) {
    const page = await openPage(browser, { store: storeWith([{ ...n, versions: stored }, note("b", "B", "", 1e12)]) });
    await page.waitForSelector("#app:not([hidden])");
    const shown = await page.evaluate(() => History.of(Doc.noteById("a")).map((v) => Number(v.body.split("line ").pop())));
    assert.deepEqual(shown, left, label);
    assert.equal(await page.$eval("#note-body", (el) => el.value), body, label + ": the note itself");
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
});

test("a packed note edited by an earlier version of the app, which keeps the pack as an entry it does not know, loses none of it", () => {
  const versions = [1, 2, 3].map((k) => ({ title: "T", body: "line\n".repeat(k), time: 1e12 + k }));
  const was = note("a", "T", "line\n".repeat(4), 2e12);
  const [pack, newest] = packed(was, versions);
  // The earlier page's session: the text it opened (the pack's base) becomes a
  // version, its newest re-coded against the text now; the pack stays first.
  const now = { ...was, body: "edited", updated: 3e12 };
  const opened = { title: was.title, body: was.body, time: was.updated };
  now.versions = [pack, codedAgainst(versions[2], "T" + now.body), codedAgainst(opened, "T" + now.body)];
  assert.notDeepEqual(newest, now.versions[1]);
  assert.deepEqual(decodeVersions(now), [...versions, opened]);
});

test("versions stay coded against the text that leaves the page: after a refused save during typing, and in a JSON backup exported during a save", async () => {
  const versions = [1, 2, 3].map((k) => ({ title: "T", body: "line\n".repeat(k), time: 1e12 + k }));
  const a = note("a", "T", "line\n".repeat(4), 2e12);
  const page = await openPage(browser, { store: storeWith([{ ...a, versions: packed(a, versions) }, note("b", "B", "", 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  const stored = (doc) => doc.notes.find((n) => n.id === "a");

  // Typed while a save is under way that the host then refuses: the next
  // save sends the whole document, and is all there is should the page be
  // lost before the session ends.
  await page.evaluate(() => { window.__fake.setFailSave("the host is busy"); window.__fake.setDelay("save", 300); });
  await page.fill("#note-body", "typed first");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !!Saver.inFlight);
  await page.fill("#note-body", "typed while it was under way");
  await page.waitForFunction(() => !Saver.inFlight && Saver.failures > 0);
  await page.evaluate(() => { window.__fake.setFailSave(null); window.__fake.setDelay("save", null); });
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !Saver.inFlight && !Saver.dirty && Saver.failures === 0);
  const afterRefusal = stored((await saved(page)).doc);
  assert.equal(afterRefusal.body, "typed while it was under way");
  assert.deepEqual(decodeVersions(afterRefusal), versions, "after a refused save");

  // A JSON backup exported while a save is under way (a slow disk): the text
  // typed since goes with versions coded against it.
  await page.evaluate(() => window.__fake.setHang("save", true));
  await page.fill("#note-body", "typed again");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => !!Saver.inFlight);
  await page.fill("#note-body", "typed before the export");
  await page.click("#btn-settings");
  await page.click("#btn-export-json");
  await page.click("#ask-ok");
  await page.waitForFunction(() => window.__fake.state.exports.length === 1);
  const exported = stored(await page.evaluate(() => window.__fake.state.exports[0].content));
  assert.equal(exported.body, "typed before the export");
  assert.deepEqual(decodeVersions(exported), versions, "in the exported backup");
  assert.deepEqual(page.problems, []);
});
