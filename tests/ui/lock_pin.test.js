// First start, the PIN life cycle, locking and unlocking, and auto-lock.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function fillPinDialog(page, { current, fresh, repeat }) {
  if (current !== undefined) await page.fill("#pin-current", current);
  if (fresh !== undefined) await page.fill("#pin-new", fresh);
  if (repeat !== undefined) await page.fill("#pin-repeat", repeat);
  await page.click("#pin-submit");
}

async function unlockWith(page, pin) {
  await page.fill("#lock-pin", pin);
  await page.click("#lock-submit");
}

test("first start opens the notes at once and creates the store under the empty PIN", async () => {
  const page = await openPage(browser, {});
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.isVisible("#lock-screen"), false);
  assert.equal(await page.textContent("#list-empty-title"), "Заметок пока нет");
  assert.match(await page.textContent("#list-empty-hint"), /Ctrl\+N/);
  const calls = await page.evaluate(() => window.__fake.state.calls.map((c) => c.join(":")));
  assert.deepEqual(calls.slice(0, 2), ["checkMeta", "unlock:"]);
  assert.equal(await page.getAttribute("html", "lang"), "ru");
  assert.deepEqual(page.problems, []);
});

test("set, change and remove the PIN; each is checked and re-seals the store", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Kept", "body", Date.now())]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-settings");
  await page.click("#btn-set-pin");

  // Bad input is refused with a reason and nothing is saved.
  const refusals = [
    [{ fresh: "12", repeat: "12" }, "at least 4"],
    [{ fresh: "1234", repeat: "1235" }, "do not match"],
  ];
  for (const [fields, reason] of refusals) {
    await fillPinDialog(page, fields);
    assert.match(await page.textContent("#pin-error"), new RegExp(reason));
    assert.equal((await saved(page)).pin, "");
  }
  await fillPinDialog(page, { fresh: "2468", repeat: "2468" });
  await page.waitForSelector("#pin-dialog", { state: "hidden" });
  let store = await saved(page);
  assert.equal(store.pin, "2468");
  assert.equal(store.doc.settings.has_pin, true);
  assert.equal(store.doc.settings.auto_lock_minutes, 5, "auto-lock defaults to 5 minutes with a PIN");
  assert.equal(store.doc.notes[0].title, "Kept");
  assert.match(await page.textContent("#pin-state"), /PIN is set/);

  await page.click("#btn-change-pin");
  await fillPinDialog(page, { current: "0000", fresh: "13579", repeat: "13579" });
  assert.match(await page.textContent("#pin-error"), /current PIN is wrong/);
  await fillPinDialog(page, { current: "2468", fresh: "13579", repeat: "13579" });
  await page.waitForSelector("#pin-dialog", { state: "hidden" });
  assert.equal((await saved(page)).pin, "13579");

  await page.click("#btn-remove-pin");
  await fillPinDialog(page, { current: "2468" });
  assert.match(await page.textContent("#pin-error"), /current PIN is wrong/);
  await fillPinDialog(page, { current: "13579" });
  await page.waitForSelector("#pin-dialog", { state: "hidden" });
  store = await saved(page);
  assert.equal(store.pin, "");
  assert.equal(store.doc.settings.has_pin, false);
  assert.equal(await page.evaluate(() => window.__fake.state.hasPin), false);
  assert.deepEqual(page.problems, []);
});

test("a PIN change that cannot be saved keeps the old PIN", async () => {
  const page = await openPage(browser, { store: storeWith([], {}, "1111") });
  await unlockWith(page, "1111");
  await page.waitForSelector("#app:not([hidden])");
  await page.evaluate(() => window.__fake.setFailSave("disk"));
  await page.click("#btn-settings");
  await page.click("#btn-change-pin");
  await fillPinDialog(page, { current: "1111", fresh: "9999", repeat: "9999" });
  await page.waitForSelector("#pin-error:not(:empty)");
  assert.match(await page.textContent("#pin-error"), /The PIN was not changed: it could not be saved \(could not write to disk\)/);
  await page.evaluate(() => window.__fake.setFailSave(null));
  await page.keyboard.press("Escape");
  await page.waitForSelector("#pin-dialog", { state: "hidden" });
  await page.keyboard.press("Escape");
  await page.waitForSelector("#settings-dialog", { state: "hidden" });
  // The page still seals under the old PIN.
  await page.keyboard.press("Control+n");
  await page.keyboard.type("after");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__fake.saved().doc.notes.length === 1);
  assert.equal((await saved(page)).pin, "1111");
});

test("a wrong PIN shows the error and makes the next try wait longer each time", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Secret", "s", 1e12)], {}, "4321") });
  await page.waitForSelector("#lock-screen:not([hidden])");
  assert.equal(await page.isVisible("#app"), false);
  const waits = [];
  for (let attempt = 0; attempt < 2; attempt++) {
    await page.waitForSelector("#lock-submit:not([disabled])", { timeout: 5000 });
    await unlockWith(page, "0000");
    // The button is disabled while the host answers, too: the wait shows once it has refused.
    await page.waitForFunction(() => /\d/.test(document.getElementById("lock-hint").textContent));
    assert.equal(await page.isDisabled("#lock-submit"), true);
    // Nothing tells the language before unlocking: the default, Russian.
    assert.equal(await page.textContent("#lock-error"), "Неверный PIN или повреждённые данные");
    waits.push(Number((await page.textContent("#lock-hint")).match(/\d+/)[0]));
  }
  assert.deepEqual(waits, [1, 2]);
  await page.waitForSelector("#lock-submit:not([disabled])", { timeout: 5000 });
  await unlockWith(page, "4321");
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.inputValue("#note-title"), "Secret");
});

test("locking saves first, then leaves no note text in the page", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Diary", "old", 1e12)], {}, "7777") });
  await unlockWith(page, "7777");
  await page.waitForSelector("#app:not([hidden])");
  await page.fill("#note-body", "typed just before locking");
  await page.keyboard.press("Control+l");
  await page.waitForSelector("#lock-screen:not([hidden])");
  assert.equal((await saved(page)).doc.notes[0].body, "typed just before locking");
  const html = await page.evaluate(() => document.documentElement.outerHTML + document.getElementById("note-body").value
    + document.getElementById("note-title").value);
  assert.ok(!html.includes("Diary") && !html.includes("typed just"), "note text left in the page");

  await unlockWith(page, "7777");
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.$eval("#note-body", (el) => el.value), "typed just before locking");
  // The lock button does the same as Ctrl+L.
  await page.click("#btn-lock");
  await page.waitForSelector("#lock-screen:not([hidden])");
});

test("lock leaves no note text, title or tag anywhere: in no view and in no part's state", async () => {
  const M = "Zqx"; // in a note's title, text, tag and version, and in the names of imported files
  const page = await openPage(browser, { store: storeWith([
    note("a", M + " title", M + " text", 2e12, { tags: [M + "tag"],
      versions: [{ title: M + " version", body: M + " old text", time: 1e12 }] }),
    note("b", "Other", "other", 1e12),
  ], {}, "7777") });
  await unlockWith(page, "7777");
  await page.waitForSelector("#app:not([hidden])");
  // Everything that shows such text once: an import's summary, the tag's view
  // and its questions, History, an export's toast, printing, the tag field.
  await page.evaluate((m) => window.__fake.setImport({ success: true, files: [{ name: m + " file.md", text: "# " + m + " imported" }],
    skipped: [{ name: m + " photo.jpg", reason: "not-supported" }] }), M);
  await page.click("#btn-settings");
  await page.click("#btn-import");
  await page.waitForSelector("#import-dialog[open]");
  await page.click("#import-ok");
  await page.click(`.tag-view[data-key="${M.toLowerCase()}tag"]`);
  for (const button of ["#btn-tag-rename", "#btn-tag-delete"]) {
    await page.click(button);
    await page.click("#ask-cancel");
  }
  await page.click('.note-row[data-id="a"]');
  await page.click("#btn-history");
  await page.waitForSelector("#history-dialog[open]");
  await page.keyboard.press("Escape");
  await page.click("#btn-note-menu");
  await page.click("#menu-export-md");
  await page.waitForSelector("#toast:not([hidden])");
  await page.evaluate(() => { window.print = () => {}; });
  await page.keyboard.press("Control+p");
  // The undo histories of the fields and of a removed tag.
  await page.focus("#note-body");
  await page.keyboard.type(" and more");
  await page.focus("#tag-input");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Control+z");
  await page.keyboard.type(M + " typed");
  // Where one was, which comes back after unlock: a search and the reading view.
  await page.fill("#search", M);
  await page.waitForFunction(() => List.query !== "");
  await page.click('.note-row[data-id="a"]');
  await page.keyboard.press("Control+e");
  await page.keyboard.press("Control+l");
  await page.waitForSelector("#lock-screen:not([hidden])");
  assert.equal((await saved(page)).doc.notes[0].title, M + " title");

  const found = await page.evaluate((m) => {
    const hits = [];
    for (const el of document.querySelectorAll("*")) {
      const texts = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data)
        .concat([...el.attributes].map((a) => a.value), typeof el.value === "string" ? [el.value] : []);
      if (texts.some((t) => t.includes(m))) hits.push(el.id ? "#" + el.id : el.tagName.toLowerCase());
    }
    const seen = new Set();
    const walk = (value, path, depth) => {
      if (typeof value === "string") { if (value.includes(m)) hits.push(path); return; }
      if (!value || typeof value !== "object" || value instanceof Node || seen.has(value) || depth > 12) return;
      seen.add(value);
      if (value instanceof Map || value instanceof Set) {
        for (const [k, v] of value.entries()) { walk(k, path + "(key)", depth + 1); walk(v, path + "(item)", depth + 1); }
        return;
      }
      for (const [key, member] of Object.entries(Object.getOwnPropertyDescriptors(value))) {
        if ("value" in member) walk(member.value, path + "." + key, depth + 1); // getters read what is walked anyway
      }
    };
    for (const name of ["Doc", "Saver", "Search", "Sorting", "Tags", "Trash", "History", "Markdown", "NoteFiles",
      "List", "Sidebar", "Ask", "Editor", "TagEditor", "FieldUndo", "Reader", "HistoryPanel", "Toast", "Lock", "Settings",
      "Welcome", "Files", "Keys", "Util", "Host", "I18n"]) walk(window[name], name, 0);
    return hits;
  }, M);
  assert.deepEqual(found, []);
  // Back where one was: kept sealed in the store, not in the page.
  await unlockWith(page, "7777");
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.inputValue("#search"), M);
  assert.equal(await page.isVisible("#note-view"), true);
  assert.equal(await page.evaluate(() => Editor.currentId), "a");
  assert.deepEqual(page.problems, []);
});

test("after unlock the note, the tag, the search and the view one left are back", async () => {
  const notes = [
    note("a", "Alpha", "first", 4e12, { tags: ["Work"] }),
    note("b", "Beta", "second beta", 3e12, { tags: ["Work"] }),
    note("c", "Gamma", "beta elsewhere", 2e12),
    note("d", "Gone", "", 1e12, { deleted: Date.now() }),
  ];
  // [what is done before the lock, the filter, the search, the note, reading view]
  const cases = [
    ["a tag, a search, a note, reading", async (page) => {
      await page.click('.tag-view[data-key="work"]');
      await page.fill("#search", "beta");
      await page.waitForFunction(() => List.query === "beta");
      await page.click('.note-row[data-id="b"]');
      await page.keyboard.press("Control+e");
    }, { kind: "tag", key: "work" }, "beta", "b", true],
    ["Trash", async (page) => { await page.click("#view-trash"); }, { kind: "trash" }, "", "d", false],
    ["a note further down", async (page) => { await page.click('.note-row[data-id="c"]'); }, { kind: "all" }, "", "c", false],
  ];
  for (const [name, act, filter, search, id, reading] of cases) {
    const page = await openPage(browser, { store: storeWith(notes, {}, "2468") });
    await unlockWith(page, "2468");
    await page.waitForSelector("#app:not([hidden])");
    await act(page);
    await page.keyboard.press("Control+l");
    await page.waitForSelector("#lock-screen:not([hidden])");
    assert.equal(await page.inputValue("#search"), "", name);
    await unlockWith(page, "2468");
    await page.waitForSelector("#app:not([hidden])");
    const state = await page.evaluate(() => ({ filter: List.filter, search: document.getElementById("search").value,
      id: Editor.currentId, reading: !document.getElementById("note-view").hidden,
      selected: document.querySelector(".note-row.selected") && document.querySelector(".note-row.selected").dataset.id }));
    assert.deepEqual(state, { filter, search, id, reading, selected: id }, name);
    assert.deepEqual(page.problems, [], name);
    await page.close();
  }
});

test("a lock whose save fails does not lock and says why", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Draft", "", 1e12)], {}, "7777") });
  await unlockWith(page, "7777");
  await page.waitForSelector("#app:not([hidden])");
  await page.evaluate(() => window.__fake.setFailSave("No space left on device"));
  await page.fill("#note-body", "must not be lost");
  await page.click("#btn-lock");
  await page.waitForSelector("#toast:not([hidden])");
  assert.match(await page.textContent("#toast-text"), /Not locked.*No space left on device/);
  assert.equal(await page.isVisible("#app"), true);
  assert.equal(await page.$eval("#note-body", (el) => el.value), "must not be lost");
});

test("without a PIN, Ctrl+L explains that a PIN is needed", async () => {
  const page = await openPage(browser, { store: storeWith([]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.keyboard.press("Control+l");
  await page.waitForSelector("#toast:not([hidden])");
  assert.match(await page.textContent("#toast-text"), /set a PIN/);
  assert.equal(await page.isVisible("#app"), true);
});

test("auto-lock fires after the chosen idle time, judged by the wall clock", async () => {
  const start = new Date("2030-01-01T10:00:00Z").getTime();
  const page = await openPage(browser, { store: storeWith([note("a", "Idle", "x", start)], { auto_lock_minutes: 1 }, "5555") },
    { clock: start });
  await page.waitForSelector("#lock-screen:not([hidden])");
  await unlockWith(page, "5555");
  await page.waitForSelector("#app:not([hidden])");

  await page.clock.runFor(50_000);
  assert.equal(await page.isVisible("#app"), true, "locked too early");
  await page.keyboard.press("ArrowDown"); // activity restarts the idle time
  await page.clock.runFor(50_000);
  assert.equal(await page.isVisible("#app"), true, "activity did not count");

  // Sleep: the clock jumps without timers running; the next check locks.
  await page.clock.setSystemTime(start + 10 * 60_000);
  await page.clock.runFor(6_000);
  await page.waitForSelector("#lock-screen:not([hidden])");

  // A chosen "off" never locks.
  await unlockWith(page, "5555");
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-settings");
  await page.selectOption("#set-autolock", "0");
  await page.keyboard.press("Escape");
  await page.clock.runFor(2 * 3600_000);
  assert.equal(await page.isVisible("#app"), true);
  assert.equal((await saved(page)).doc.settings.auto_lock_minutes, 0);
});

test("a first run greets in the system's language, offers a PIN with its strength note, and Not now puts that off for good", async () => {
  // [the system's language, the page's language on a first run]
  const cases = [["en-US", "en"], ["ru-RU", "ru"], ["de-DE", "ru"]];
  for (const [locale, lang] of cases) {
    const page = await openPage(browser, {}, { locale });
    await page.waitForSelector("#app:not([hidden])");
    assert.equal(await page.getAttribute("html", "lang"), lang, locale);
    assert.equal(await page.isVisible("#welcome"), true, locale);
    assert.equal(await page.isVisible("#editor-empty"), false, locale);
    assert.equal(await page.inputValue("#welcome-lang"), lang, locale);
    assert.equal(await page.textContent("#welcome .note-warning"),
      await page.evaluate((l) => window.I18N_STRINGS[l].pinWarning, lang), locale);
    assert.equal(await page.evaluate(() => Doc.settings.lang), lang, locale);
    await page.close();
  }
  // Not now: never again, also after a restart.
  let page = await openPage(browser, {}, { locale: "en-US" });
  await page.waitForSelector("#welcome:not([hidden])");
  await page.selectOption("#welcome-lang", "ru");
  assert.equal(await page.textContent("#welcome-later"), "Не сейчас");
  await page.click("#welcome-later");
  assert.equal(await page.isVisible("#welcome"), false);
  assert.equal(await page.isVisible("#editor-empty"), true);
  await page.waitForFunction(() => window.__fake.saved().doc.settings.welcome_seen === true);
  const store = await saved(page);
  assert.equal(store.doc.settings.lang, "ru");
  page = await openPage(browser, { store }, { locale: "en-US" });
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.isVisible("#welcome"), false);
  assert.equal(await page.getAttribute("html", "lang"), "ru");
  // Choosing a PIN from the welcome: the notes are sealed under it, and the welcome is done.
  page = await openPage(browser, {}, { locale: "en-US" });
  await page.waitForSelector("#welcome:not([hidden])");
  await page.click("#welcome-pin");
  assert.equal(await page.textContent("#pin-note"), await page.evaluate(() => window.I18N_STRINGS.en.pinWarning));
  await fillPinDialog(page, { fresh: "2468", repeat: "2468" });
  await page.waitForSelector("#pin-dialog", { state: "hidden" });
  assert.equal(await page.isVisible("#welcome"), false);
  await page.waitForFunction(() => window.__fake.saved().pin === "2468" && window.__fake.saved().doc.settings.welcome_seen === true);
  // Ctrl+N while it shows: a note to write in.
  page = await openPage(browser, {}, { locale: "en-US" });
  await page.waitForSelector("#welcome:not([hidden])");
  await page.keyboard.press("Control+n");
  assert.equal(await page.isVisible("#welcome"), false);
  await page.keyboard.type("First words");
  assert.equal(await page.inputValue("#note-title"), "First words");
  assert.deepEqual(page.problems, []);
});

test("notes without a PIN get a quiet reminder until dismissed; removing the PIN says who can then open them", async () => {
  // [the store, whether the reminder shows]
  const cases = [
    [storeWith([note("a", "Mine", "", 1e12)]), true],
    [storeWith([note("a", "Mine", "", 1e12)], { pin_reminder_off: true }), false],
    [storeWith([note("a", "Mine", "", 1e12)], {}, "2468"), false],
    [storeWith([note("a", "In Trash", "", 1e12, { deleted: Date.now() })]), false],
  ];
  for (const [store, shown] of cases) {
    const page = await openPage(browser, { store });
    if (store.pin) await unlockWith(page, store.pin);
    await page.waitForSelector("#app:not([hidden])");
    assert.equal(await page.isVisible("#pin-reminder"), shown, JSON.stringify(store.doc.settings));
    assert.equal(await page.isVisible("#welcome"), false);
    await page.close();
  }
  const page = await openPage(browser, { store: cases[0][0] });
  await page.waitForSelector("#pin-reminder:not([hidden])");
  await page.click("#pin-reminder-close");
  assert.equal(await page.isVisible("#pin-reminder"), false);
  await page.waitForFunction(() => window.__fake.saved().doc.settings.pin_reminder_off === true);
  // The reminder's Set PIN, then Remove PIN with its own warning.
  const again = await openPage(browser, { store: cases[0][0] });
  await again.click("#pin-reminder-set");
  await fillPinDialog(again, { fresh: "2468", repeat: "2468" });
  await again.waitForSelector("#pin-dialog", { state: "hidden" });
  assert.equal(await again.isVisible("#pin-reminder"), false);
  await again.click("#btn-settings");
  await again.click("#btn-remove-pin");
  assert.equal(await again.textContent("#pin-note"), "Without a PIN, your notes open for anyone at this computer.");
  await again.keyboard.press("Escape");
  // Security comes before the long sections, and the head stays in view as Settings scrolls.
  const sections = await again.$$eval("#settings-dialog h3", (list) => list.map((h) => h.dataset.i18n));
  assert.ok(sections.indexOf("security") < sections.indexOf("data"), sections.join());
  assert.ok(sections.indexOf("security") < sections.indexOf("writing"), sections.join());
  const headInView = await again.evaluate(() => {
    const dialog = document.getElementById("settings-dialog");
    dialog.scrollTop = dialog.scrollHeight;
    const box = dialog.getBoundingClientRect();
    const close = dialog.querySelector(".dialog-head [data-close]").getBoundingClientRect();
    const title = document.getElementById("settings-title").getBoundingClientRect();
    return dialog.scrollTop > 0 && close.top >= box.top && title.top >= box.top;
  });
  assert.equal(headInView, true);
  assert.deepEqual(page.problems, []);
  assert.deepEqual(again.problems, []);
});

test("while the notes open, the page says so", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Kept", "", 1e12)]), delayMs: 1500 });
  await page.waitForSelector("#boot-screen:not([hidden])");
  await page.waitForFunction(() => document.getElementById("boot-text").textContent !== "");
  assert.equal(await page.textContent("#boot-text"), "Открываем заметки…");  // the language last used, else Russian
  assert.equal(await page.isVisible(".boot-ring"), true);
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.isVisible("#boot-screen"), false);
  assert.deepEqual(page.problems, []);
});
