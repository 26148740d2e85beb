// Note history: a version when an editing session ends or after 10 minutes
// of editing, only when the text changed; the bounds; the panel's marked
// differences; restore, itself undoable. And old documents: no new members
// until saved, unknown ones kept. Versions are stored as deltas: what was
// saved is read back through the page's own decoding (history_store.test.js
// covers the stored form itself).
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const MIN = 60e3;
const versions = (page, id) => page.evaluate((i) => History.of(Doc.noteById(i)).map((v) => v.body), id);
// The versions of the index-th note of the saved document, decoded against that note's own text.
const savedVersions = (page, index) => page.evaluate((i) => History.of(window.__fake.saved().doc.notes[i])
  .map(({ title, body, time }) => ({ title, body, time })), index);

test("a version when a session ends (switch, close, lock) or every 10 minutes, only if the text changed", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  const page = await openPage(browser, {
    store: storeWith([note("a", "A", "a0", start - 2 * MIN), note("b", "B", "b0", start - 3 * MIN)], {}, "1234"),
  }, { clock: start });
  await page.fill("#lock-pin", "1234");
  await page.click("#lock-submit");
  await page.waitForSelector("#app:not([hidden])");

  await page.fill("#note-body", "a1");
  await page.click('.note-row[data-id="b"]');
  assert.deepEqual(await versions(page, "a"), ["a0"], "switching notes");
  await page.click('.note-row[data-id="a"]');
  await page.click('.note-row[data-id="b"]');
  assert.deepEqual(await versions(page, "a"), ["a0"], "only looked at: no version");
  assert.deepEqual(await versions(page, "b"), []);

  // Long editing: one version per 10 minutes, not one per key.
  for (let minute = 1; minute <= 12; minute++) {
    await page.clock.runFor(MIN);
    await page.fill("#note-body", "b" + minute);
  }
  assert.deepEqual(await versions(page, "b"), ["b0"]);

  // Closing ends the session; the host gets the version with the save.
  await page.fill("#note-body", "b-last");
  assert.equal(await page.evaluate(() => window.orvendaBeforeClose()), true);
  assert.deepEqual((await savedVersions(page, 1)).map((v) => v.body), ["b0", "b10"]);
  await page.fill("#note-body", "b-after-close");
  await page.keyboard.press("Control+l");
  await page.clock.runFor(1000);
  await page.waitForSelector("#lock-screen:not([hidden])");
  const kept = (await saved(page)).doc.notes[1];
  assert.equal(kept.body, "b-after-close");
  const keptVersions = await savedVersions(page, 1);
  assert.deepEqual(keptVersions.map((v) => v.body), ["b0", "b10", "b-last"]);
  assert.equal(keptVersions[0].time, start - 3 * MIN, "a version keeps the time of its text");
  assert.deepEqual(page.problems, []);
});

test("opening a backup ends the editing session: the text the note had before it becomes a version, saved first", async () => {
  const now = Date.now();
  const page = await openPage(browser, { store: storeWith([note("a", "A", "before", now), note("b", "B", "", now - 5000)]) });
  const backup = JSON.stringify({ settings: { lang: "en", theme: "light", has_pin: false }, notes: [note("a", "A", "then", now - 9e7)] });
  await page.evaluate(([t, text]) => window.__fake.addBackup({ name: "orvenda-backup-1-daily.zip", time: t - 86400e3, pin: "", text }),
    [now, backup]);
  await page.waitForSelector("#app:not([hidden])");
  await page.fill("#note-body", "typed since");
  await page.click("#btn-settings");
  await page.waitForSelector(".backup-item button");
  await page.click(".backup-item button");
  await page.waitForSelector("#backup-banner:not([hidden])");
  assert.deepEqual((await savedVersions(page, 0)).map((v) => v.body), ["before"], "saved before the backup is shown");
  await page.click("#btn-backup-close");
  await page.waitForSelector("#backup-banner", { state: "hidden" });
  await page.click('.note-row[data-id="b"]');
  assert.deepEqual(await versions(page, "a"), ["before"], "and only once");
  assert.deepEqual(page.problems, []);
});

test("at most 20 versions and 256 K characters of them per note (as stored), the oldest going first", async () => {
  const big = (c) => c.repeat(100 * 1024);
  const page = await openPage(browser, {
    store: storeWith([
      note("a", "A", "v0", 2e12),
      // Wholly different texts: each version costs its whole text.
      note("b", "B", "now", 1e12, { versions: ["1", "2", "3"].map((n) => ({ title: "B", body: big(n), time: 1e12 })) }),
      // One word apart: each costs that word, so all are kept.
      note("c", "C", big("y") + " w3", 1e12, { versions: ["w0", "w1", "w2"].map((w) => ({ title: "C", body: big("y") + " " + w, time: 1e12 })) }),
    ]),
  });
  await page.waitForSelector("#app:not([hidden])");
  for (let i = 1; i <= 22; i++) {
    await page.fill("#note-body", "v" + i);
    await page.evaluate(() => { Editor.sync(); History.cut(); });
  }
  const kept = await versions(page, "a");
  assert.equal(kept.length, 20);
  assert.deepEqual([kept[0], kept[19]], ["v2", "v21"]);

  await page.click('.note-row[data-id="b"]');
  await page.fill("#note-body", "later");
  await page.click('.note-row[data-id="a"]');
  const b = await versions(page, "b");
  assert.deepEqual(b.map((v) => v.slice(0, 3)), ["222", "333", "now"], "the oldest large one went");

  await page.click('.note-row[data-id="c"]');
  await page.fill("#note-body", "short now");
  await page.click('.note-row[data-id="a"]');
  assert.deepEqual((await versions(page, "c")).map((v) => v.slice(-3)), [" w0", " w1", " w2", " w3"],
    "small changes of a large text cost little");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__fake.saveCount() > 0 && !Saver.dirty && !Saver.inFlight);
  assert.deepEqual((await savedVersions(page, 2)).map((v) => v.body.slice(-3)), [" w0", " w1", " w2", " w3"]);
  // The text now is new: the newest two versions, coded against it, cost their text; the others a word.
  assert.ok(JSON.stringify((await saved(page)).doc.notes[2].versions).length < 2 * 105 * 1024, "two copies' worth, not four");
});

test("the History panel marks the changes, and a restore can itself be undone", async () => {
  const page = await openPage(browser, {
    store: storeWith([note("a", "List", "milk\nbread\neggs", 2e12, {
      versions: [{ title: "List", body: "milk\neggs", time: 1e12 }, { title: "Old list", body: "milk\nbutter\neggs", time: 1.5e12 }],
    })]),
  });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-history");
  await page.waitForFunction(() => Library.ready("diff")); // loaded on first use
  const items = await page.$$eval("#history-list .history-item", (els) => els.map((e) => e.getAttribute("aria-selected")));
  assert.deepEqual(items, ["true", "false"], "newest first, and opened");
  assert.equal(await page.textContent("#history-title"), "Old list");
  const diff = () => page.$$eval("#history-diff .diff-line", (ls) => ls.map((l) => l.textContent));
  assert.deepEqual(await diff(), ["−Old list", "+List", " milk", "−butter", "+bread", " eggs"], "a title that differs first");
  assert.equal(await page.$$eval("#history-diff .diff-line, #history-diff span", (els) => els.every((e) => !e.children.length
    || e.classList.contains("diff-line"))), true, "note text stays text");
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await diff(), [" milk", "+bread", " eggs"]);

  await page.click("#history-restore");
  assert.equal(await page.$eval("#note-body", (el) => el.value), "milk\neggs");
  assert.equal(await page.isVisible("#history-dialog"), false);
  await page.waitForFunction(() => window.__fake.saved().doc.notes[0].body === "milk\neggs");
  assert.deepEqual((await savedVersions(page, 0)).map((v) => v.body), ["milk\neggs", "milk\nbutter\neggs", "milk\nbread\neggs"]);

  // Undo the restore: the text before it is the newest version.
  await page.click("#btn-history");
  await page.click("#history-restore");
  await page.waitForFunction(() => window.__fake.saved().doc.notes[0].body === "milk\nbread\neggs");
  assert.equal((await saved(page)).doc.notes[0].title, "List");
  assert.equal((await savedVersions(page, 0)).length, 4);
  assert.deepEqual(page.problems, []);
});

test("a document of the earlier page opens unchanged and keeps what it does not know", async () => {
  const old = storeWith([note("a", "One", "1", 2e12), note("b", "Two", "2", 1e12, { colour: "teal" })]);
  old.doc.settings.window = { w: 900 };
  old.doc.sync_state = { cursor: 7 };
  const page = await openPage(browser, { store: old });
  await page.waitForSelector("#app:not([hidden])");
  await page.click('.note-row[data-id="b"]');
  await page.click('.note-row[data-id="a"]');
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__fake.saveCount()), 0, "opening and looking saves nothing");

  await page.click('.note-row[data-id="b"]');
  await page.fill("#tag-input", "later");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__fake.saveCount() > 0 && window.__fake.saved().doc.notes[1].tags);
  const doc = (await saved(page)).doc;
  assert.deepEqual(doc.notes[0], old.doc.notes[0], "an unchanged note gains nothing");
  assert.deepEqual(doc.notes[1], { ...old.doc.notes[1], tags: ["later"] });
  assert.deepEqual(doc.sync_state, { cursor: 7 });
  assert.deepEqual(doc.settings.window, { w: 900 });
});

test("version entries this page does not know are kept (first) as versions come and go, and so are members of a version it does not know", async () => {
  const v = (body, time, more) => ({ title: "N", body, time, ...more });
  const unknown = ["a later version's entry", { body: "no title", time: "yesterday" }, null];
  const unknownIn = (entries) => entries.filter((e) => unknown.includes(e));
  const cases = [
    ["an editing session ends", [unknown[0], v("v1", 1), unknown[1], v("v2", 2, { by: "me" }), unknown[2]], async (page) => {
      await page.fill("#note-body", "now edited");
      await page.click('.note-row[data-id="b"]');
    }, (before) => [...before, v("now", 1e12)]],
    ["a version is restored", [unknown[0], v("v1", 1), unknown[1]], async (page) => {
      await page.click("#btn-history");
      await page.click("#history-restore");
    }, (before) => [...before, v("now", 1e12)]],
    ["the oldest versions go past 20", [unknown[0], ...Array.from({ length: 20 }, (_, i) => v("v" + i, i)), unknown[1]],
      async (page) => {
        await page.fill("#note-body", "now edited");
        await page.click('.note-row[data-id="b"]');
      }, (before) => [unknown[0], ...before.slice(2, 21), unknown[1], v("now", 1e12)]],
  ];
  for (const [what, stored, act, expected] of cases) {
    const page = await openPage(browser, { store: storeWith([note("a", "N", "now", 1e12, { versions: stored }),
      note("b", "Other", "", 0)]) });
    await page.waitForSelector("#app:not([hidden])");
    assert.equal(await page.evaluate(() => History.of(Doc.noteById("a")).length),
      stored.filter((e) => e && typeof e.title === "string").length, what);
    await act(page);
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => window.__fake.saveCount() > 0 && !Saver.dirty && !Saver.inFlight);
    const entries = (await saved(page)).doc.notes[0].versions;
    const isVersion = (e) => e && typeof e === "object" && typeof e.title === "string" && typeof e.body === "string"
      && typeof e.time === "number";
    assert.deepEqual(entries.slice(0, unknownIn(stored).length), unknownIn(stored), what + ": kept, first");
    assert.deepEqual(await savedVersions(page, 0), expected(stored).filter(isVersion)
      .map(({ title, body, time }) => ({ title, body, time })), what);
    await page.close();
  }
});

test("History tells the truth: a title change is a change, no empty first version, labels apart, no Restore with nothing to restore", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  const page = await openPage(browser, {
    store: storeWith([
      note("a", "Old title", "same text", start - 2 * MIN, { versions: [
        // Two versions in one minute, two at the very same second.
        { title: "Old title", body: "v1", time: start - 50 * MIN },
        { title: "Old title", body: "v2", time: start - 50 * MIN + 20e3 },
        { title: "Old title", body: "v3", time: start - 40 * MIN },
        { title: "Old title", body: "v4", time: start - 40 * MIN },
        { title: "Older title", body: "same text", time: start - 30 * MIN },
      ] }),
      note("b", "Plain", "", start - 3 * MIN),
    ]),
  }, { clock: start });
  await page.waitForSelector("#app:not([hidden])");

  // A new note, typed and left: its empty start is no version.
  await page.keyboard.press("Control+n");
  await page.keyboard.type("Fresh");
  await page.click('.note-row[data-id="b"]');
  const fresh = await page.evaluate(() => Doc.notes.find((n) => n.title === "Fresh"));
  assert.equal(fresh.versions, undefined, "no empty first version");
  // A note with nothing: History says so, without a Restore button.
  await page.click("#btn-history");
  assert.equal(await page.isVisible("#history-empty"), true);
  assert.equal(await page.isVisible("#history-restore"), false);
  await page.keyboard.press("Escape");

  // Only the title changed: that is a version.
  await page.click('.note-row[data-id="a"]');
  await page.fill("#note-title", "New title");
  await page.click('.note-row[data-id="b"]');
  await page.click('.note-row[data-id="a"]');
  assert.deepEqual(await page.evaluate(() => History.of(Doc.noteById("a")).map((v) => v.title)),
    ["Old title", "Old title", "Old title", "Old title", "Older title", "Old title"]);

  await page.click("#btn-history");
  const labels = await page.$$eval("#history-list .history-when", (els) => els.map((e) => e.textContent));
  assert.equal(new Set(labels).size, labels.length, "labels apart: " + labels.join(" | "));
  assert.match(labels[2], /:\d\d:\d\d \(2\)$/, "the same second: numbered");
  assert.match(labels[3], /:\d\d:\d\d \(1\)$/);
  assert.match(labels[4], /:\d\d:\d\d$/, "the same minute: to the second");
  assert.doesNotMatch(labels[1], /:\d\d:\d\d/, "alone in its minute: as before");
  // [the version (newest first), the summary, whether Restore is offered]
  const cases = [
    [0, "− lines only in this version, + lines only in the current text", true],  // the title differs, the text not
    [1, "− lines only in this version, + lines only in the current text", true],
    [2, "− lines only in this version, + lines only in the current text", true],
  ];
  for (const [index, summary, restorable] of cases) {
    await page.click(`#history-list [data-index="${index}"]`);
    assert.equal(await page.textContent("#history-summary"), summary, String(index));
    assert.equal(await page.isEnabled("#history-restore"), restorable, String(index));
  }
  assert.deepEqual(await page.$$eval("#history-diff .diff-title", (els) => els.map((e) => e.textContent)),
    ["−Old title", "+New title"]);
  // Restore the version whose title and text are the ones now: only then "the same as now".
  await page.click('#history-list [data-index="0"]');
  await page.click("#history-restore");
  await page.click("#btn-history");
  await page.waitForFunction(() => Library.ready("diff")); // loaded on first use
  await page.click('#history-list [data-index="1"]');
  assert.equal(await page.textContent("#history-summary"), "This version's text is the same as now.");
  assert.equal(await page.isEnabled("#history-restore"), false);
  await page.click('#history-list [data-index="0"]');
  assert.equal(await page.isEnabled("#history-restore"), true, "the title it had: a change");
  assert.deepEqual(page.problems, []);
});
