// Nothing typed is lost and no failure reads as success: the closing hook, a
// host that does not answer, text the host can't take, what the page can't
// show, auto-lock while saves fail, and notes only looked at.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const held = (page) => page.evaluate(() => window.__fake.held());
const saveCount = (page) => page.evaluate(() => window.__fake.saveCount());

async function unlockWith(page, pin) {
  await page.fill("#lock-pin", pin);
  await page.click("#lock-submit");
  await page.waitForSelector("#app:not([hidden])");
}

test("the closing hook saves what was typed a moment ago, also during a save and while locked", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Note", "old", 1e12)], {}, "1234"), delayMs: 200 });
  await unlockWith(page, "1234");
  // Typed, then closed at once: no debounced save has run yet.
  await page.fill("#note-body", "typed just now");
  assert.equal(await page.evaluate(() => window.orvendaBeforeClose()), true);
  assert.equal((await saved(page)).doc.notes[0].body, "typed just now");

  // A save is under way when the close comes, and there are newer edits.
  await page.fill("#note-body", "first");
  await page.keyboard.press("Control+s");
  await page.fill("#note-body", "second, typed during the save");
  assert.equal(await page.evaluate(() => window.orvendaBeforeClose()), true);
  assert.equal((await saved(page)).doc.notes[0].body, "second, typed during the save");

  // Nothing to save: it answers at once and sends nothing.
  const before = await saveCount(page);
  assert.equal(await page.evaluate(() => window.orvendaBeforeClose()), true);
  assert.equal(await saveCount(page), before);

  // Locked: the host was told to forget the session, and there is nothing to save.
  await page.keyboard.press("Control+l");
  await page.waitForSelector("#lock-screen:not([hidden])");
  await page.waitForFunction(() => window.__fake.state.calls.some((c) => c[0] === "lock"));
  assert.equal(await held(page), null);
  assert.equal(await page.evaluate(() => window.orvendaBeforeClose()), true);
  assert.equal(await saveCount(page), before);
  assert.deepEqual(page.problems, []);
});

// After the page's process was lost with notes the host could not write, the
// host hands them to the next unlock: the page saves them without a key typed.
test("notes the host hands back unsaved at unlock are saved at once, and shown unsaved until then", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Kept", "only copy", 1e12)], {}, "1234"),
    unsavedAtUnlock: true, delayMs: 300 });
  await unlockWith(page, "1234");
  assert.notEqual(await page.getAttribute("#save-status", "data-state"), "saved");
  await page.waitForFunction(() => window.__fake.saveCount() === 1);
  await page.waitForSelector('#save-status[data-state="saved"]');
  assert.equal((await saved(page)).doc.notes[0].body, "only copy");
});

test("a host that never answers a save: the edit is kept, shown unsaved, and Ctrl+L says why it can't lock", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  const page = await openPage(browser, { store: storeWith([note("a", "Plan", "v1", start)], {}, "1234") }, { clock: start });
  await unlockWith(page, "1234");
  await page.evaluate(() => window.__fake.setHang("save", true));
  await page.fill("#note-body", "v2");
  await page.keyboard.press("Control+s");
  await page.clock.runFor(31_000);
  await page.waitForSelector('#save-status[data-state="failed"]');
  assert.equal(await page.textContent("#save-status"), "Not saved: the app did not answer");

  await page.keyboard.press("Control+l");
  await page.clock.runFor(31_000);
  await page.waitForSelector("#toast:not([hidden])");
  assert.match(await page.textContent("#toast-text"), /Not locked.*the app did not answer/);
  assert.equal(await page.isVisible("#app"), true);

  // The host answers again: the retry saves the kept edit.
  await page.evaluate(() => window.__fake.setHang("save", false));
  await page.clock.runFor(120_000);
  await page.waitForFunction(() => window.__fake.saved().doc.notes[0].body === "v2");
  await page.waitForSelector('#save-status[data-state="saved"]');
});

test("text with an unpaired surrogate is saved well-formed, not refused forever", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Paste", "", 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.evaluate(() => {
    const body = document.getElementById("note-body");
    body.value = "broken \uD83D paste and \uDE00 here, whole 😀";
    body.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await page.keyboard.press("Control+s");
  await page.waitForSelector('#save-status[data-state="saved"]');
  assert.equal((await saved(page)).doc.notes[0].body, "broken \uFFFD paste and \uFFFD here, whole 😀");
});

test("entries the page can't show are saved back untouched, in their places", async () => {
  const store = storeWith([note("a", "Shown", "x", 1e12)]);
  store.doc.notes = ["a note from a later version", store.doc.notes[0], null, [1, 2], { id: "b", title: "Second" }];
  store.doc.later_member = { keep: true };
  const page = await openPage(browser, { store });
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.$$eval("#note-list .note-row", (rows) => rows.length), 2);
  await page.click('.note-row[data-id="a"]');
  await page.fill("#note-body", "edited");
  await page.keyboard.press("Control+s");
  await page.waitForSelector('#save-status[data-state="saved"]');
  const doc = (await saved(page)).doc;
  assert.deepEqual(doc.notes.map((n) => (n && n.id) || n), ["a note from a later version", "a", null, [1, 2], "b"]);
  assert.equal(doc.notes[1].body, "edited");
  assert.deepEqual(doc.later_member, { keep: true });
});

test("a document whose notes are not a list opens read-only and is never saved over", async () => {
  const store = storeWith([]);
  store.doc.notes = { "format": "from another tool", "items": 3 };
  const page = await openPage(browser, { store });
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.isVisible("#read-only-banner"), true);
  assert.match(await page.textContent("#read-only-banner"), /read-only/);
  await page.keyboard.press("Control+n");
  await page.click("#btn-settings");
  await page.selectOption("#set-theme", "dark");
  await page.keyboard.press("Escape");
  await page.evaluate(() => window.orvendaBeforeClose());
  assert.equal(await saveCount(page), 0);
  assert.deepEqual((await saved(page)).doc.notes, { "format": "from another tool", "items": 3 });
});

test("auto-lock hides the notes even while saves fail; the edits come back after unlock and are saved", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  const page = await openPage(browser,
    { store: storeWith([note("a", "Diary", "old", start)], { auto_lock_minutes: 1 }, "5555") }, { clock: start });
  await unlockWith(page, "5555");
  await page.evaluate(() => window.__fake.setFailSave("No space left on device"));
  await page.fill("#note-body", "kept in memory");
  await page.clock.runFor(70_000);
  await page.waitForSelector("#lock-screen:not([hidden])");
  assert.equal(await page.isVisible("#lock-unsaved"), true);
  assert.match(await page.textContent("#lock-unsaved"), /not saved yet/);
  const html = await page.evaluate(() => document.body.innerHTML + document.getElementById("note-body").value);
  assert.ok(!html.includes("Diary") && !html.includes("kept in memory"), "note text left on screen");

  // Retries back off to one a minute: not one every 5 s (120 in ten minutes).
  const tries = await saveCount(page);
  await page.clock.runFor(600_000);
  assert.ok((await saveCount(page)) - tries <= 12, `${(await saveCount(page)) - tries} tries in 10 minutes`);
  assert.equal((await saved(page)).doc.notes[0].body, "old");

  await unlockWith(page, "5555");
  assert.equal(await page.inputValue("#note-body"), "kept in memory");
  await page.evaluate(() => window.__fake.setFailSave(null));
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__fake.saved().doc.notes[0].body === "kept in memory");
});

test("a retried save that goes through while locked forgets the notes there too", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  const page = await openPage(browser,
    { store: storeWith([note("a", "Diary", "old", start)], { auto_lock_minutes: 1 }, "5555") }, { clock: start });
  await unlockWith(page, "5555");
  await page.evaluate(() => window.__fake.setFailSave("disk"));
  await page.fill("#note-body", "kept while locked");
  await page.clock.runFor(70_000);
  await page.waitForSelector("#lock-unsaved:not([hidden])");
  await page.evaluate(() => window.__fake.setFailSave(null));
  await page.clock.runFor(120_000);
  await page.waitForFunction(() => window.__fake.saved().doc.notes[0].body === "kept while locked");
  await page.waitForSelector("#lock-unsaved", { state: "hidden" });
  await page.waitForFunction(() => window.__fake.state.calls.some((c) => c[0] === "lock"));
  assert.equal(await held(page), null);
});

test("a PIN change that fails is undone in the host too, so closing can't apply it", async () => {
  for (const [mode, fields] of [["change", { current: "1111", fresh: "9999", repeat: "9999" }], ["remove", { current: "1111" }]]) {
    const page = await openPage(browser, { store: storeWith([note("a", "Kept", "", 1e12)], {}, "1111") });
    await unlockWith(page, "1111");
    await page.evaluate(() => window.__fake.setFailSave("disk"));
    await page.click("#btn-settings");
    await page.click(mode === "change" ? "#btn-change-pin" : "#btn-remove-pin");
    for (const [field, value] of Object.entries(fields)) await page.fill("#pin-" + (field === "fresh" ? "new" : field), value);
    await page.click("#pin-submit");
    await page.waitForSelector("#pin-error:not(:empty)");
    assert.match(await page.textContent("#pin-error"), /PIN was not changed.*could not write to disk/, mode);
    await page.waitForFunction(() => window.__fake.held() && window.__fake.held().pin === "1111");
    assert.equal((await held(page)).doc.settings.has_pin, true, mode);
    await page.close();
  }
});

test("a note only looked at keeps its edited time and is not saved", async () => {
  const notes = [
    note("a", "Plain", "text", 1.3e12),
    note("b", "Windows", "line one\r\nline two\r\n", 1.2e12),
    note("c", "Title with\na line break", "body", 1.1e12),
  ];
  const page = await openPage(browser, { store: storeWith(notes) });
  await page.waitForSelector("#app:not([hidden])");
  for (const id of ["a", "b", "c"]) {
    await page.click(`.note-row[data-id="${id}"]`);
    await page.focus("#note-body");
    await page.keyboard.press("Control+z"); // a no-op undo
    await page.focus("#note-title");
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
  }
  await page.evaluate(() => window.orvendaBeforeClose());
  assert.equal(await saveCount(page), 0);

  // Typing and taking it back restores the note as it was, edited time included.
  await page.click('.note-row[data-id="b"]');
  await page.focus("#note-body");
  await page.keyboard.press("End");
  await page.keyboard.type("!");
  await page.keyboard.press("Backspace");
  await page.evaluate(() => window.orvendaBeforeClose());
  const stored = (await saved(page)).doc.notes.find((n) => n.id === "b");
  assert.deepEqual([stored.body, stored.updated], ["line one\r\nline two\r\n", 1.2e12]);
});

test("a wipe that fails says so and keeps the notes", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Still here", "", 1e12)]), failReset: "permission denied" });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-settings");
  await page.click("#btn-wipe");
  await page.fill("#wipe-word", "WIPE");
  await page.click("#wipe-submit");
  await page.waitForSelector("#wipe-error:not(:empty)");
  assert.equal(await page.textContent("#wipe-error"), "Could not wipe the data. permission denied");
  assert.equal(await page.isVisible("#wipe-dialog"), true);
  assert.equal((await saved(page)).doc.notes[0].title, "Still here");
});
