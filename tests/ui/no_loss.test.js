// Nothing typed is lost and no failure reads as success: the closing hook, a
// host that does not answer, text the host can't take, what the page can't
// show, auto-lock while saves fail, and notes only looked at.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");
const { decodeVersions } = require("./history_decode");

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

  // Locked: the host was told to forget the session, and there is nothing to
  // save (the lock itself saved where one was, with the notes).
  await page.keyboard.press("Control+l");
  await page.waitForSelector("#lock-screen:not([hidden])");
  await page.waitForFunction(() => window.__fake.state.calls.some((c) => c[0] === "lock"));
  assert.equal(await held(page), null);
  const locked = await saveCount(page);
  assert.ok(locked <= before + 1);
  assert.equal(await page.evaluate(() => window.orvendaBeforeClose()), true);
  assert.equal(await saveCount(page), locked);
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

// Every text in a value, member names included, is well-formed (no half of a surrogate pair).
const wellFormed = (value) => (typeof value === "string" ? value.isWellFormed()
  : value && typeof value === "object" ? Object.keys(value).every((k) => k.isWellFormed() && wellFormed(value[k])) : true);

test("no broken character stops saving: every door makes text well-formed, with or without the engine's own mending", async () => {
  const HIGH = "\uD83D";
  const LOW = "\uDC00";
  const FIX = "\uFFFD";
  const stored = note("u", "Unlocked " + HIGH, "body " + LOW, 1e12, {
    tags: ["t" + HIGH], versions: [{ title: HIGH, body: "v" + LOW, time: 1 }], later: { ["k" + LOW]: [HIGH] },
  });
  const setValue = (page, selector, value) => page.$eval(selector, (el, v) => {
    el.value = v;
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
  const importFiles = async (page, files) => {
    await page.evaluate((answer) => window.__fake.setImport(answer), { success: true, files, skipped: [] });
    await page.click("#btn-settings");
    await page.click("#btn-import");
    await page.waitForSelector("#import-dialog[open]");
    await page.click("#import-ok");
  };
  const byId = (doc, id) => doc.notes.find((n) => n.id === id);
  const byTitle = (doc, title) => doc.notes.find((n) => n.title === title);
  const cases = [
    ["the document as unlocked", async (page) => {
      await page.click('.note-row[data-id="a"]');
      await setValue(page, "#note-body", "edited");
    }, (doc) => {
      assert.deepEqual({ ...byId(doc, "u"), versions: null }, { ...stored, title: "Unlocked " + FIX, body: "body " + FIX,
        tags: ["t" + FIX], versions: null, later: { ["k" + FIX]: [FIX] } });
      assert.deepEqual(decodeVersions(byId(doc, "u")), [{ title: FIX, body: "v" + FIX, time: 1 }]);
    }],
    ["typed or pasted into the title", (page) => setValue(page, "#note-title", "Title " + LOW + HIGH + " end"),
      (doc) => assert.equal(byId(doc, "a").title, "Title " + FIX + FIX + " end")],
    ["a tag cut at 60 units inside a pair", async (page) => {
      await setValue(page, "#tag-input", "x".repeat(59) + "😀");
      await page.press("#tag-input", "Enter");
    }, (doc) => assert.ok(byId(doc, "a").tags.includes("x".repeat(59)))],
    ["a tag cut at 60 units inside a grapheme", async (page) => {
      await setValue(page, "#tag-input", "y".repeat(58) + "👍🏽");
      await page.press("#tag-input", "Enter");
    }, (doc) => assert.ok(byId(doc, "a").tags.includes("y".repeat(58)))],
    ["a tag typed broken", async (page) => {
      await setValue(page, "#tag-input", "tag" + LOW);
      await page.press("#tag-input", "Enter");
    }, (doc) => assert.ok(byId(doc, "a").tags.includes("tag" + FIX))],
    ["a tag renamed into broken text", async (page) => {
      await page.click('.tag-view[data-key="tag' + FIX + '"]');
      await page.click("#btn-tag-rename");
      await setValue(page, "#ask-input", "renamed " + HIGH);
      await page.click("#ask-ok");
      await page.click("#view-all");
    }, (doc) => assert.ok(byId(doc, "a").tags.includes("renamed " + FIX))],
    ["an imported Markdown file", (page) => importFiles(page, [{ name: "broken.md",
      text: '---\ntitle: "md \\ud83d"\ntags: ["\\udc00md"]\n---\n\ntext' }]),
    (doc) => assert.deepEqual(byTitle(doc, "md " + FIX).tags, [FIX + "md"])],
    ["a merged backup", (page) => importFiles(page, [{ name: "backup.json", text: JSON.stringify({ notes: [
      { id: "b", title: "backup " + HIGH, body: LOW, tags: [HIGH], versions: [{ title: LOW, body: "", time: 1 }], [LOW]: HIGH },
    ] }) }]), (doc) => {
      assert.deepEqual({ ...byId(doc, "b"), versions: null }, { id: "b", title: "backup " + FIX, body: FIX, tags: [FIX],
        versions: null, [FIX]: FIX, created: byId(doc, "b").created, updated: byId(doc, "b").updated, pinned: false });
      assert.deepEqual(decodeVersions(byId(doc, "b")), [{ title: FIX, body: "", time: 1 }]);
    }],
    ["a PIN typed broken", async (page) => {
      await page.click("#btn-settings");
      await page.click("#btn-set-pin");
      await setValue(page, "#pin-new", "12" + HIGH + "34");
      await setValue(page, "#pin-repeat", "12" + HIGH + "34");
      await page.click("#pin-submit");
      await page.waitForSelector("#pin-dialog", { state: "hidden" });
      await page.keyboard.press("Escape");
      await page.keyboard.press("Control+l");
      await page.waitForSelector("#lock-screen:not([hidden])");
      await setValue(page, "#lock-pin", "12" + HIGH + "34");
      await page.click("#lock-submit");
      await page.waitForSelector("#app:not([hidden])");
    }, (doc, pin) => assert.equal(pin, "12" + FIX + "34")],
  ];
  // The engine may lack String.prototype.toWellFormed: the page then mends by hand.
  const withoutBuiltIns = () => {
    delete String.prototype.isWellFormed;
    delete String.prototype.toWellFormed;
  };
  for (const engine of ["its own", "none"]) {
    const page = await openPage(browser, { store: storeWith([note("a", "Plain", "", 2e12), stored]) },
      { init: engine === "none" ? withoutBuiltIns : undefined });
    await page.waitForSelector("#app:not([hidden])");
    assert.equal(await page.evaluate(() => typeof "".toWellFormed), engine === "none" ? "undefined" : "function");
    for (const [door, act, check] of cases) {
      const what = `${door} (mending: ${engine})`;
      await page.click('.note-row[data-id="a"]');
      await act(page);
      await page.keyboard.press("Control+s");
      // Versions of an earlier form are stored anew after the first save, and saved again.
      await page.waitForFunction(() => ["saved", "failed"].includes(document.getElementById("save-status").dataset.state)
        && !Saver.dirty && !Saver.inFlight && !History.upgrading());
      assert.equal(await page.textContent("#save-status"), "Saved", what);
      const { doc, pin } = await saved(page);
      assert.ok(wellFormed(doc), what);
      check(doc, pin);
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  }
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
  assert.equal(await page.$eval("#note-body", (el) => el.value), "kept in memory");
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

test("auto-lock while a save is under way or failing: the host is told to lock as soon as the edits are saved", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  // The host recovers once the lock screen shows, when its saves failed.
  const cases = [
    ["a slow save under way", { delay: 8000 }],
    ["saves failing", { fail: true }],
    ["slow saves failing, the idle check coming again while the lock waits", { fail: true, delay: 7000 }],
  ];
  for (const [what, { fail, delay }] of cases) {
    const page = await openPage(browser,
      { store: storeWith([note("a", "Diary", "old", start)], { auto_lock_minutes: 1 }, "5555") }, { clock: start });
    await unlockWith(page, "5555");
    await page.clock.pauseAt(start + 10_000);
    await page.evaluate(([f, d]) => {
      if (f) window.__fake.setFailSave("disk");
      if (d) window.__fake.setDelay("save", d);
      const body = document.getElementById("note-body");
      body.value = "typed before the lock";
      body.dispatchEvent(new Event("input", { bubbles: true }));
    }, [fail, delay]);
    // Due: the lock screen shows and the page knows every edit is saved.
    let dueAt = null;
    let lockedAt = null;
    for (let second = 1; second <= 300 && lockedAt === null; second++) {
      await page.clock.runFor(1000);
      const now = await page.evaluate(() => ({ screen: !document.getElementById("lock-screen").hidden,
        saved: window.__fake.saved().doc.notes[0].body === "typed before the lock" && !Saver.inFlight && !Saver.dirty,
        lock: window.__fake.state.calls.some((c) => c[0] === "lock") }));
      if (now.screen) await page.evaluate(() => window.__fake.setFailSave(null));
      if (now.screen && now.saved && dueAt === null) dueAt = second;
      if (now.lock) lockedAt = second;
    }
    assert.ok(dueAt !== null, what + ": saved");
    assert.ok(lockedAt !== null && lockedAt - dueAt <= 1, `${what}: saved at ${dueAt} s, lock sent at ${lockedAt} s`);
    assert.equal(await held(page), null, what);
    assert.equal(await page.isVisible("#lock-unsaved"), false, what);
    await page.close();
  }
});

test("a retry that goes through while an unlock is under way: no lock after the unlock, and saving goes on", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  const page = await openPage(browser,
    { store: storeWith([note("a", "Diary", "old", start)], { auto_lock_minutes: 1 }, "5555") }, { clock: start });
  await unlockWith(page, "5555");
  await page.evaluate(() => window.__fake.setFailSave("disk"));
  await page.fill("#note-body", "kept while locked");
  await page.clock.runFor(70_000);
  await page.waitForSelector("#lock-unsaved:not([hidden])");
  // The next retry is slow: its answer comes while the unlock is on its way.
  await page.evaluate(() => {
    window.__fake.setFailSave(null);
    window.__fake.setDelay("save", 20_000);
    window.__fake.setDelay("unlock", 10_000);
  });
  for (let second = 0; second < 120 && !(await page.evaluate(() => Saver.inFlight !== null)); second++) {
    await page.clock.runFor(1000);
  }
  await page.clock.runFor(15_000);
  await page.fill("#lock-pin", "5555");
  await page.click("#lock-submit");
  await page.clock.runFor(11_000);
  await page.waitForSelector("#app:not([hidden])");
  const calls = (await page.evaluate(() => window.__fake.state.calls)).map((c) => c[0]);
  assert.equal(calls.lastIndexOf("lock") < calls.lastIndexOf("unlock"), true, calls.slice(-4).join(", "));
  assert.notEqual(await held(page), null, "the host holds the session");
  assert.equal(await page.$eval("#note-body", (el) => el.value), "kept while locked");
  await page.evaluate(() => window.__fake.setDelay("save", null));
  await page.fill("#note-body", "after the unlock");
  await page.keyboard.press("Control+s");
  await page.clock.runFor(1000);
  await page.waitForSelector('#save-status[data-state="saved"]');
  assert.equal((await saved(page)).doc.notes[0].body, "after the unlock");
  assert.equal(await page.evaluate(() => window.__fake.state.calls.some((c) => c[0] === "saveStore" || c[0] === "saveChanges")
    && !document.querySelector('#save-status[data-state="failed"]')), true);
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

test("a wipe first stops every save and retry pending, and nothing is sealed after it until a new unlock", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  const edit = (text) => {
    const body = document.getElementById("note-body");
    body.value = text;
    body.dispatchEvent(new Event("input", { bubbles: true }));
  };
  // What is pending when the wipe is confirmed, the clock standing still meanwhile.
  const cases = [
    ["the retry of a failed save", async (page) => {
      await page.evaluate(() => window.__fake.setFailSave("disk"));
      await page.evaluate(edit, "to be retried");
      await page.keyboard.press("Control+s");
      await page.clock.runFor(200);
      await page.waitForSelector('#save-status[data-state="failed"]');
      await page.evaluate(() => window.__fake.setFailSave(null));
    }],
    ["the save a second after typing", (page) => page.evaluate(edit, "typed")],
    ["the save asked for by opening another note", async (page) => {
      await page.evaluate(edit, "left behind");
      await page.evaluate(() => Editor.select("b", "none"));
    }],
  ];
  for (const [what, pending] of cases) {
    const page = await openPage(browser, { store: storeWith([note("a", "One", "1", start), note("b", "Two", "2", start)]) },
      { clock: start });
    await page.waitForSelector("#app:not([hidden])");
    await page.clock.pauseAt(start + 5000);
    await page.click("#btn-settings");
    await page.click("#btn-wipe");
    await page.fill("#wipe-word", "WIPE");
    await page.evaluate(() => window.__fake.setDelay("resetData", 10_000));
    await pending(page);
    await page.click("#wipe-submit");
    await page.clock.runFor(120_000);
    await page.waitForSelector("#app:not([hidden])");
    const calls = (await page.evaluate(() => window.__fake.state.calls)).map((c) => c[0]);
    const wiped = calls.lastIndexOf("resetData");
    assert.deepEqual(calls.slice(wiped), ["resetData", "checkMeta", "unlock"], what);
    assert.deepEqual((await saved(page)).doc.notes, [], what);
    assert.equal(await page.$$eval("#note-list .note-row", (rows) => rows.length), 0, what);
    // After the new unlock, saving goes on.
    await page.keyboard.press("Control+n");
    await page.keyboard.type("after the wipe");
    await page.clock.runFor(1500);
    assert.deepEqual((await saved(page)).doc.notes.map((n) => n.title), ["after the wipe"], what);
    assert.deepEqual(page.problems, [], what);
    await page.close();
  }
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
