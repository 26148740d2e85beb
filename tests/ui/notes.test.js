// Editing notes: autosave and failed saves, delete and undo, search, pinning,
// hostile note text and a large collection.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const rowTitles = (page) => page.$$eval("#note-list .note-row", (rows) => rows
  .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
  .map((r) => r.querySelector(".row-title").textContent));

test("typing saves about a second after it stops, not on every key", async () => {
  const page = await openPage(browser, { store: storeWith([]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.keyboard.press("Control+n");
  await page.keyboard.type("Groceries");
  await page.keyboard.press("Enter");
  await page.keyboard.type("eggs and milk", { delay: 30 });
  assert.equal(await page.getAttribute("#save-status", "data-state"), "pending");
  await page.waitForSelector('#save-status[data-state="saved"]', { timeout: 3000 });
  const store = await saved(page);
  assert.equal(store.doc.notes.length, 1);
  assert.equal(store.doc.notes[0].title, "Groceries");
  assert.equal(store.doc.notes[0].body, "eggs and milk");
  assert.ok(await page.evaluate(() => window.__fake.saveCount()) <= 2, "saved on each keystroke");
  assert.equal(await page.textContent("#save-status"), "Saved");
  assert.match(await page.textContent("#meta-words"), /^3 words$/);  // the text's, not the title's
  assert.deepEqual(await rowTitles(page), ["Groceries"]);
});

test("a failed save is shown, the edit is kept and saved on the next trigger", async () => {
  const cases = [
    ["disk", "Not saved: could not write to disk"],
    ["Error: permission denied", "Not saved: Error: permission denied"],
  ];
  for (const [mode, shown] of cases) {
    const page = await openPage(browser, { store: storeWith([note("a", "Plan", "v1", 1e12)]) });
    await page.waitForSelector("#app:not([hidden])");
    await page.evaluate((m) => window.__fake.setFailSave(m), mode);
    await page.fill("#note-body", "v2");
    await page.keyboard.press("Control+s");
    await page.waitForSelector('#save-status[data-state="failed"]');
    assert.equal(await page.textContent("#save-status"), shown);
    assert.equal((await saved(page)).doc.notes[0].body, "v1");

    // Losing focus retries once the disk works again.
    await page.evaluate(() => window.__fake.setFailSave(null));
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await page.waitForSelector('#save-status[data-state="saved"]');
    assert.equal((await saved(page)).doc.notes[0].body, "v2");
    await page.close();
  }
});

test("switching notes and hiding the window save at once", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "One", "1", 2e12), note("b", "Two", "2", 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  const before = await page.evaluate(() => window.__fake.saveCount());
  await page.fill("#note-body", "1 changed");
  await page.click('.note-row[data-id="b"]');
  await page.waitForFunction((n) => window.__fake.saveCount() > n, before);
  assert.equal((await saved(page)).doc.notes.find((n) => n.id === "a").body, "1 changed");
  assert.equal(await page.inputValue("#note-title"), "Two");

  await page.fill("#note-body", "2 changed");
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await page.waitForFunction(() => window.__fake.saved().doc.notes.find((n) => n.id === "b").body === "2 changed",
    null, { timeout: 500 });
});

test("delete moves to the next note and undo brings the note back", async () => {
  const page = await openPage(browser, {
    store: storeWith([note("a", "Alpha", "a", 3e12), note("b", "Beta", "b", 2e12), note("c", "Gamma", "c", 1e12)]),
  });
  await page.waitForSelector("#app:not([hidden])");
  await page.click('.note-row[data-id="b"]');
  await page.click("#btn-delete");
  await page.waitForFunction(() => typeof window.__fake.saved().doc.notes[1].deleted === "number");
  assert.deepEqual(await rowTitles(page), ["Alpha", "Gamma"]);
  assert.equal(await page.inputValue("#note-title"), "Gamma");
  assert.equal(await page.textContent("#toast-text"), "Note moved to Trash.");
  await page.click("#toast-action");
  await page.waitForFunction(() => !("deleted" in window.__fake.saved().doc.notes[1]));
  assert.deepEqual(await rowTitles(page), ["Alpha", "Beta", "Gamma"]);
  assert.equal(await page.inputValue("#note-title"), "Beta");
  assert.equal(await page.isVisible("#toast"), false);
});

test("search filters titles and bodies as one types; Esc leaves it", async () => {
  const page = await openPage(browser, {
    store: storeWith([
      note("a", "Recipes", "Borscht with beets", 4e12),
      note("b", "Trip", "Train to the coast", 3e12),
      note("c", "Beetroot salad", "", 2e12),
      note("d", "Ремонт", "Купить КРАСКУ", 1e12),
      note("e", "Ёлка", "eggs and\u00a0milk", 0.5e12),
    ]),
  });
  await page.waitForSelector("#app:not([hidden])");
  const cases = [
    ["beet", ["Recipes", "Beetroot salad"]],
    ["COAST", ["Trip"]],
    ["краску", ["Ремонт"]],
    ["елка", ["Ёлка"]],
    ["milk eggs", ["Ёлка"]],
    ["  eggs\u00a0\u00a0AND   milk ", ["Ёлка"]],
    ["nothing like this", []],
  ];
  await page.keyboard.press("Control+f");
  assert.equal(await page.evaluate(() => document.activeElement.id), "search");
  for (const [query, titles] of cases) {
    await page.fill("#search", query);
    await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll("#note-list .row-title")]
      .map((el) => el.textContent)) === want, JSON.stringify(titles));
  }
  assert.equal(await page.textContent("#list-empty-title"), "Nothing found");
  assert.match(await page.textContent("#list-empty-hint"), /nothing like this/);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => document.querySelectorAll("#note-list .note-row").length === 5);
  assert.equal(await page.inputValue("#search"), "");
});

test("search: a key after a pause filters at once, keys that follow it search once when they stop", async () => {
  const page = await openPage(browser, {
    store: storeWith([note("a", "Plan", "milk", 2e12), note("b", "Trip", "train", 1e12)]),
  });
  await page.waitForSelector("#app:not([hidden])");
  await page.keyboard.press("Control+f");
  const shown = () => [...document.querySelectorAll("#note-list .row-title")].map((el) => el.textContent);
  await page.evaluate(() => {
    window.__searches = 0;
    const refresh = List.refresh.bind(List);
    List.refresh = (...args) => { window.__searches++; return refresh(...args); };
  });
  const type = (texts) => page.evaluate(([texts, shown]) => {
    const field = document.getElementById("search");
    for (const text of texts) { field.value = text; field.dispatchEvent(new Event("input", { bubbles: true })); }
    return (0, eval)(shown)();
  }, [texts, shown.toString()]);
  // Within the key's own event: no pause waited for.
  assert.deepEqual(await type(["tr"]), ["Trip"]);
  assert.equal(await page.evaluate(() => window.__searches), 1);
  await page.waitForTimeout(200);
  // A burst: its first key searches at once, the rest once, with the last text.
  assert.deepEqual(await type(["p", "pl", "pla"]), ["Plan", "Trip"]);
  await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll("#note-list .row-title")]
    .map((el) => el.textContent)) === want, JSON.stringify(["Plan"]));
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__searches), 3);
  assert.deepEqual(page.problems, []);
});

test("the word count after an edit, counted from the change alone, is the full count", async () => {
  const page = await openPage(browser, { store: storeWith([]) });
  await page.waitForSelector("#app:not([hidden])");
  const cases = [  // before, after
    ["one two", "one two three"],
    ["one two", "one twofold"],
    ["one two", "one tw"],
    ["one two", "onetwo"],
    ["onetwo", "one two"],
    ["one two three", "one three"],
    ["one two", "zero one two"],
    ["", "words come in"],
    ["all of it goes", ""],
    ["- [ ] milk", "- [x] milk"],
    ["- [ milk", "- [] milk"],
    ["a\u00A0b c", "a b c"],
    ["line one\r\nline two", "line one\r\nline two\r\n"],
    ["# Title\n\n|  | a |", "# Title\n\n| x | a |"],
    ["emoji 😀 here", "emoji 😀😀 here"],
    ["x", "x"],
  ];
  const wrong = await page.evaluate((cases) => {
    const out = [];
    const check = (before, after) => {
      const got = Util.countWordsAfterEdit(before, Util.countWords(before), after);
      if (got !== Util.countWords(after)) out.push({ before, after, got, want: Util.countWords(after) });
    };
    for (const [before, after] of cases) { check(before, after); check(after, before); }
    // Random edits of a text of words, blanks and task marks.
    const pieces = ["word", "слово", " ", "  ", "\n", "- [ ] ", "[x]", "#", "\u00A0", "1"];
    let seed = 7;
    const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    const text = (n) => Array.from({ length: n }, () => pieces[random(pieces.length)]).join("");
    for (let i = 0; i < 2000; i++) {
      const before = text(random(30));
      const at = random(before.length + 1);
      const cut = random(Math.min(6, before.length - at) + 1);
      check(before, before.slice(0, at) + text(random(3)) + before.slice(at + cut));
    }
    return out;
  }, cases);
  assert.deepEqual(wrong, []);
});

test("pinned notes come first, then the most recently edited", async () => {
  const page = await openPage(browser, {
    store: storeWith([note("a", "Old", "", 1.1e12), note("b", "New", "", 1.3e12), note("c", "Middle", "", 1.2e12)]),
  });
  await page.waitForSelector("#app:not([hidden])");
  assert.deepEqual(await rowTitles(page), ["New", "Middle", "Old"]);
  await page.click('.note-row[data-id="a"]');
  await page.click("#btn-pin");
  assert.deepEqual(await rowTitles(page), ["Old", "New", "Middle"]);
  assert.equal(await page.getAttribute("#btn-pin", "aria-pressed"), "true");
  await page.click('.note-row[data-id="c"]');
  await page.fill("#note-body", "edited now");
  await page.waitForFunction(() => document.querySelector('.note-row[data-index="1"]').dataset.id === "c");
  assert.deepEqual(await rowTitles(page), ["Old", "Middle", "New"]);
  await page.waitForFunction(() => window.__fake.saved().doc.notes.find((n) => n.id === "a").pinned === true);
});

test("the order: last edited, created or title, pinned first, kept in the settings", async () => {
  const page = await openPage(browser, {
    store: storeWith([
      note("a", "banana", "", 3e12, { created: 1e12 }),
      note("b", "", "apple pie\nrecipe", 1e12, { created: 3e12 }),
      note("c", "Cherry 10", "", 2e12, { created: 2e12, pinned: true }),
      note("d", "cherry 9", "", 0.5e12, { created: 0.5e12 }),
      note("e", "", "", 4e12, { created: 4e12 }),
    ]),
  });
  await page.waitForSelector("#app:not([hidden])");
  const ids = () => page.$$eval("#note-list .note-row", (rows) => rows
    .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index)).map((r) => r.dataset.id).join(""));
  const cases = [["edited", "ceabd"], ["created", "cebad"], ["title", "cbade"]];
  for (const [order, want] of cases) {
    await page.selectOption("#sort-select", order);
    assert.equal(await ids(), want, order);
  }
  await page.waitForFunction(() => window.__fake.saved().doc.settings.sort === "title");
});

test("note text is shown as text, never as markup", async () => {
  const evil = "<img src=x onerror=alert(1)>";
  const page = await openPage(browser, {
    store: storeWith([note("a", evil, "<script>alert(2)</script> https://example.invalid", 1e12)]),
  });
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.textContent('.note-row[data-id="a"] .row-title'), evil);
  assert.equal(await page.inputValue("#note-title"), evil);
  assert.equal(await page.$$eval("img, a[href], #note-list script", (els) => els.length), 0);
  await page.fill("#search", "onerror");
  await page.waitForTimeout(300);
  assert.equal(await page.textContent('.note-row[data-id="a"] .row-title'), evil);
  assert.deepEqual(page.problems, []);
  const csp = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
  assert.match(csp, /default-src 'none'/);
  assert.match(csp, /script-src 'self'(;|$)/);
});

test("10,000 notes load, list and filter quickly; only rows in view are built", async () => {
  const notes = Array.from({ length: 10000 }, (_, i) =>
    note("n" + i, "Note " + i, "body text " + i + (i % 1000 === 7 ? " needle" : ""), 1e12 + i));
  const big = { id: "big", title: "Big", body: "word ".repeat(40000), created: 1, updated: 9e12, pinned: false };
  notes.push(big);
  const page = await openPage(browser, { store: storeWith(notes) });
  await page.waitForSelector("#app:not([hidden])", { timeout: 5000 });
  const rows = await page.$$eval("#note-list .note-row", (r) => r.length);
  assert.ok(rows > 5 && rows < 60, `${rows} rows built`);

  const filterMs = await page.evaluate(async () => {
    const t0 = performance.now();
    const search = document.getElementById("search");
    search.value = "needle";
    search.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    return performance.now() - t0;
  });
  assert.equal(await page.$$eval("#note-list .note-row", (r) => r.length), 10);
  assert.ok(filterMs < 300, `filtering took ${filterMs} ms`);

  // Typing in a 200 KB note: each key is cheap; the list is not rebuilt per key.
  await page.focus("#search");
  await page.keyboard.press("Escape");
  await page.$eval("#note-list", (el) => { el.scrollTop = 0; });
  await page.click('.note-row[data-id="big"]');
  await page.focus("#note-body");
  const perKeyMs = await page.evaluate(() => {
    const body = document.getElementById("note-body");
    const t0 = performance.now();
    for (let i = 0; i < 50; i++) {
      body.value += "x";
      body.dispatchEvent(new Event("input", { bubbles: true }));
    }
    return (performance.now() - t0) / 50;
  });
  assert.ok(perKeyMs < 16, `${perKeyMs} ms per key`);
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__fake.saved().doc.notes.find((n) => n.id === "big").body.endsWith("xxxxx"));
});

test("the list is usable by keyboard", async () => {
  const page = await openPage(browser, {
    store: storeWith([note("a", "First", "", 3e12), note("b", "Second", "", 2e12), note("c", "Third", "", 1e12)]),
  });
  await page.waitForSelector("#app:not([hidden])");
  await page.focus("#note-list");
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.inputValue("#note-title"), "Second");
  await page.keyboard.press("End");
  assert.equal(await page.inputValue("#note-title"), "Third");
  const active = await page.getAttribute("#note-list", "aria-activedescendant");
  assert.equal(await page.getAttribute("#" + active, "aria-selected"), "true");
  await page.keyboard.press("Enter");
  assert.equal(await page.evaluate(() => document.activeElement.id), "note-body");
});

test("at the window's minimum size the list shows at least five notes, and the tags scroll with the views", async () => {
  const notes = Array.from({ length: 20 }, (_, i) => note("n" + i, "Note " + i, "a line of text " + i, 1e12 - i,
    { tags: ["tag " + (i % 15)] }));
  // [the window, the store's PIN (without one a reminder takes room too), notes in full view at least]
  const cases = [
    [{ width: 750, height: 500 }, "", 5],
    [{ width: 750, height: 500 }, "2468", 5],
    [{ width: 1100, height: 720 }, "", 3],
  ];
  for (const [viewport, pin, least] of cases) {
    const page = await openPage(browser, { store: storeWith(notes, {}, pin) }, { viewport });
    if (pin) { await page.fill("#lock-pin", pin); await page.click("#lock-submit"); }
    await page.waitForSelector("#app:not([hidden])");
    const shape = await page.evaluate(() => {
      const list = document.getElementById("note-list").getBoundingClientRect();
      const rows = [...document.querySelectorAll(".note-row")].filter((row) => {
        const r = row.getBoundingClientRect();
        return r.top >= list.top - 0.5 && r.bottom <= list.bottom + 0.5;
      });
      const views = document.getElementById("views");
      views.scrollTop = views.scrollHeight;
      const trash = document.getElementById("view-trash").getBoundingClientRect();
      const box = views.getBoundingClientRect();
      return { rows: rows.length, trashReachable: trash.top >= box.top - 0.5 && trash.bottom <= box.bottom + 0.5,
        pageScrolls: document.scrollingElement.scrollHeight > innerHeight };
    });
    const name = `${viewport.width}×${viewport.height}` + (pin ? " with a PIN" : "");
    assert.ok(shape.rows >= least, `${name}: ${shape.rows} notes in full view`);
    assert.equal(shape.trashReachable, true, name);
    assert.equal(shape.pageScrolls, false, name);
    await page.close();
  }
});

test("the text field and the reading view fill the room below the title and tags, whatever their height", async () => {
  const tags = Array.from({ length: 12 }, (_, i) => "a long tag name " + i);
  // [the window, the note: a title and tags of one line, or a title and tags that wrap]
  const cases = [
    [{ width: 1100, height: 720 }, note("a", "Short", "text\nmore text", 1e12)],
    [{ width: 750, height: 500 }, note("a", "A title long enough to wrap over two lines or more at this width", "text", 1e12, { tags })],
  ];
  const box = (id) => { const r = document.getElementById(id).getBoundingClientRect(); return { top: r.top, bottom: r.bottom, height: r.height }; };
  for (const [viewport, shown] of cases) {
    const page = await openPage(browser, { store: storeWith([shown]) }, { viewport });
    await page.waitForSelector("#app:not([hidden])");
    const name = `${viewport.width}×${viewport.height}, "${shown.title}"`;
    const field = await page.evaluate(box, "note-body");
    const tagRow = await page.evaluate(() => document.querySelector(".tag-row").getBoundingClientRect().bottom);
    const editor = await page.evaluate(box, "editor");
    assert.ok(field.top >= tagRow, `${name}: the field starts below the tags`);
    assert.ok(Math.abs(field.bottom - editor.bottom) <= 1, `${name}: the field reaches the editor's bottom`);
    assert.ok(field.height >= 100, `${name}: the field is ${field.height} px tall`);
    await page.keyboard.press("Control+e");
    await page.waitForSelector("#note-view:not([hidden])");
    const view = await page.evaluate(box, "note-view");
    assert.ok(Math.abs(view.top - field.top) <= 1 && Math.abs(view.bottom - field.bottom) <= 1, `${name}: the view takes the field's room`);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

test("smaller things: a pin icon, a long title wraps, words of the text only, the row follows the title, one toolbar line, grouped numbers, hits marked, a restored note opens", async () => {
  const long = "A title long enough to need a second line in the editor, since people write long titles too";
  const notes = [
    note("a", "Plans", "# Heading\n\n- [ ] milk and bread\n- [x] done\n\n> quoted | cell | * **bold**", 3e12, { pinned: true }),
    note("b", long, "plain words here", 2e12),
    note("c", "In Trash", "restore me", 1e12, { deleted: Date.now() }),
    ...Array.from({ length: 10000 }, (_, i) => note("n" + i, "Note " + i, "text", 1e11 - i)),
  ];
  const page = await openPage(browser, { store: storeWith(notes) }, { viewport: { width: 750, height: 500 } });
  await page.waitForSelector("#app:not([hidden])");
  // A pin icon, not a dot.
  assert.equal(await page.$$eval('.note-row[data-id="a"] .row-pin svg', (s) => s.length), 1);
  assert.equal(await page.textContent('.note-row[data-id="a"] .row-pin'), "");
  // Words of the text, not the title or Markdown marks: Heading, milk, and, bread, done, quoted, cell, bold.
  await page.click('.note-row[data-id="a"]');
  await page.waitForFunction(() => /\b8 words\b/.test(document.getElementById("meta-words").textContent));
  // The toolbar keeps to one line at the narrowest window.
  const toolbar = await page.$eval(".editor-toolbar", (t) => ({ height: t.getBoundingClientRect().height,
    line: [...t.querySelectorAll(".note-meta span, .toolbar-actions button:not([hidden])")]
      .map((e) => Math.round(e.getBoundingClientRect().top)).filter((v, i, a) => a.indexOf(v) === i).length }));
  assert.ok(toolbar.height <= 48, `toolbar ${toolbar.height} px high`);
  // A long title wraps, all of it in view.
  await page.click('.note-row[data-id="b"]');
  const title = await page.$eval("#note-title", (t) => ({ lines: Math.round(t.clientHeight / parseFloat(getComputedStyle(t).lineHeight)),
    hidden: t.scrollHeight - t.clientHeight }));
  assert.ok(title.lines >= 2, `${title.lines} lines`);
  assert.equal(title.hidden, 0);
  // The row's title follows typing at once, not when typing pauses.
  await page.click("#note-title");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("!");
  assert.equal(await page.textContent('.note-row[data-id="b"] .row-title'), long + "!");
  // A line break pasted into the title is a blank.
  await page.evaluate(() => { const t = document.getElementById("note-title"); t.value = "two\nlines"; t.dispatchEvent(new Event("input")); });
  assert.equal(await page.evaluate(() => Doc.noteById("b").title), "two lines");
  // Numbers grouped as the language writes them.
  assert.equal(await page.textContent("#count-all"), "10,002");
  // Search hits marked in the list and the reading view.
  await page.fill("#search", "milk");
  await page.waitForFunction(() => document.querySelectorAll("#note-list mark.hit").length > 0);
  assert.deepEqual(await page.$$eval("#note-list mark.hit", (m) => m.map((x) => x.textContent)), ["milk"]);
  await page.keyboard.press("Enter");
  await page.keyboard.press("Control+e");
  await page.waitForFunction(() => Library.ready("markdown")); // loaded on first use
  assert.deepEqual(await page.$$eval("#note-view mark.hit", (m) => m.map((x) => x.textContent)), ["milk"]);
  await page.keyboard.press("Control+e");
  await page.focus("#search");
  await page.keyboard.press("Escape");
  // A restored note opens, among all notes.
  await page.click("#view-trash");
  await page.click("#btn-restore");
  assert.equal(await page.evaluate(() => [Editor.currentId, List.filter.kind].join()), "c,all");
  assert.equal(await page.$eval("#note-body", (el) => el.value), "restore me");
  assert.deepEqual(page.problems, []);
});
