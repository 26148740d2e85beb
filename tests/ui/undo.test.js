// Undo: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y in the note's fields, per field and
// per note, never twice for one key; and Undo for what the page destroys
// (a tag chip, a tag renamed, merged or deleted, notes moved to Trash), with
// no promise left standing for notes deleted for good.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const DAY = 86400e3;
const value = (page, selector) => page.$eval(selector, (el) => el.value);
const chips = (page) => page.$$eval("#tag-chips .tag-chip span", (els) => els.map((e) => e.textContent));
const rowIds = (page) => page.$$eval("#note-list .note-row", (rows) => rows
  .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index)).map((r) => r.dataset.id));
const toast = (page) => page.evaluate(() => (document.getElementById("toast").hidden ? "" : document.getElementById("toast-text").textContent));

async function opened(notes) {
  const page = await openPage(browser, { store: storeWith(notes) });
  await page.waitForSelector("#app:not([hidden])");
  return page;
}

test("undo and redo in the title, the text and the tag field: one step per key, Select all plus a key taken back", async () => {
  const fields = [
    ["#note-title", "Plan"],
    ["#note-body", "first line"],
    ["#tag-input", "ho"],
  ];
  // [keys after typing " two words", the value expected after them]
  const steps = [
    [["Control+z"], (start) => start + " two"],
    [["Control+z", "Control+z"], (start) => start],
    [["Control+z", "Control+z", "Control+z"], (start) => start], // nothing more to take back
    [["Control+z", "Control+Shift+z"], (start) => start + " two words"],
    [["Control+z", "Control+z", "Control+y", "Control+y"], (start) => start + " two words"],
    [["Control+a", "x", "Control+z"], (start) => start + " two words"],
    [["Control+a", "x", "Control+z", "Control+y"], () => "x"],
    [["Control+z", "!"], (start) => start + " two!"], // a new edit drops what could be done again
    [["Control+z", "!", "Control+y"], (start) => start + " two!"],
  ];
  const page = await opened([note("a", "Plan", "first line", 2e12)]);
  for (const [selector, start] of fields) {
    for (const [keys, want] of steps) {
      const what = selector + " " + keys.join(" ");
      await page.focus(selector);
      await page.$eval(selector, (el, v) => { el.value = v; }, start);
      await page.evaluate((id) => FieldUndo.reset(document.getElementById(id)), selector.slice(1));
      await page.keyboard.press("End");
      await page.keyboard.type(" two words", { delay: 5 });
      for (const key of keys) await page.keyboard.press(key);
      assert.equal(await value(page, selector), want(start), what);
    }
  }
  assert.deepEqual(await chips(page), [], "the tag field's undo adds no tag");
  // Esc that clears the tag field is taken back too.
  await page.fill("#tag-input", "");
  await page.keyboard.type("errand");
  await page.keyboard.press("Escape");
  assert.equal(await value(page, "#tag-input"), "");
  await page.keyboard.press("Control+z");
  assert.equal(await value(page, "#tag-input"), "errand");
  assert.deepEqual(page.problems, []);
});

test("each note keeps its own undo: an undo after switching notes never writes one note's text into another", async () => {
  const page = await opened([note("a", "Alpha", "alpha text", 2e12), note("b", "Beta", "beta text", 1e12)]);
  await page.click('.note-row[data-id="a"]');
  await page.focus("#note-body");
  await page.keyboard.press("End");
  await page.keyboard.type(" more");
  await page.click('.note-row[data-id="b"]');
  await page.focus("#note-body");
  for (let i = 0; i < 3; i++) await page.keyboard.press("Control+z");
  assert.equal(await value(page, "#note-body"), "beta text");
  await page.keyboard.press("End");
  await page.keyboard.type("!");
  await page.click('.note-row[data-id="a"]');
  await page.focus("#note-body");
  await page.keyboard.press("Control+z");
  assert.equal(await value(page, "#note-body"), "alpha text");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__fake.saved().doc.notes[0].body === "alpha text");
  assert.deepEqual((await saved(page)).doc.notes.map((n) => n.body), ["alpha text", "beta text!"]);
  // The engine's own Undo (as from its context menu: here its key, kept from
  // the page's shortcuts) goes through the same history, once.
  await page.keyboard.press("End");
  await page.keyboard.type(" again and again");
  await page.evaluate(() => window.addEventListener("keydown", (e) => e.stopImmediatePropagation(), true));
  await page.keyboard.press("Control+z");
  assert.equal(await value(page, "#note-body"), "alpha text again and");
  await page.keyboard.press("Control+z");
  assert.equal(await value(page, "#note-body"), "alpha text again");
  assert.deepEqual(page.problems, []);
});

test("a removed tag chip, a renamed, merged or deleted tag come back with Undo", async () => {
  const page = await opened([
    note("a", "One", "", 3e12, { tags: ["home", "work", "urgent"] }),
    note("b", "Two", "", 2e12, { tags: ["Work"] }),
    note("c", "Three", "", 1e12, { tags: ["office"] }),
  ]);
  await page.click('.note-row[data-id="a"]');
  // A chip removed by Backspace: Ctrl+Z in the empty tag field brings it back, in its place.
  await page.focus("#tag-input");
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  assert.deepEqual(await chips(page), ["home", "work"]);
  assert.equal(await toast(page), "Tag “urgent” removed.");
  await page.keyboard.press("Control+z");
  assert.deepEqual(await chips(page), ["home", "work", "urgent"]);
  assert.equal(await toast(page), "");
  // A chip removed by its ×: the toast's Undo.
  await page.click('#tag-chips button[data-key="home"]');
  await page.click("#toast-action");
  assert.deepEqual(await chips(page), ["home", "work", "urgent"]);

  // Renaming into a tag in use: the dialog says it merges, the toast takes it back.
  await page.click('.tag-view[data-key="work"]');
  await page.click("#btn-tag-rename");
  await page.fill("#ask-input", "Office");
  assert.equal(await page.textContent("#ask-hint"), "The tag “office” exists already: “work” will merge into it.");
  await page.fill("#ask-input", "jobs");
  assert.equal(await page.textContent("#ask-hint"), "");
  await page.fill("#ask-input", "OFFICE");
  await page.click("#ask-ok");
  assert.equal(await toast(page), "Tag “work” merged into “office”.");
  assert.deepEqual(await rowIds(page), ["a", "b", "c"]);
  await page.click("#toast-action");
  assert.equal(await page.textContent("#view-title"), "#work");
  assert.deepEqual(await rowIds(page), ["a", "b"]);
  // Deleting a tag: Undo (Ctrl+Z with focus outside a text field) puts it back on every note.
  await page.click("#btn-tag-delete");
  await page.click("#ask-ok");
  assert.equal(await toast(page), "Tag “work” deleted.");
  await page.focus("#note-list");
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__fake.saved().doc.notes[1].tags.length === 1);
  assert.deepEqual((await saved(page)).doc.notes.map((n) => n.tags),
    [["home", "work", "urgent"], ["Work"], ["office"]]);
  assert.deepEqual(page.problems, []);
});

test("notes deleted in a row come back together, and no Undo is offered for notes deleted for good", async () => {
  const now = Date.now();
  const notes = () => [note("a", "Alpha", "", now), note("b", "Beta", "", now - 1000), note("c", "Gamma", "", now - 2000)];
  let page = await opened(notes());
  await page.click('.note-row[data-id="a"]');
  await page.click("#btn-delete");
  assert.equal(await toast(page), "Note moved to Trash.");
  await page.click("#btn-delete");
  assert.equal(await toast(page), "2 notes moved to Trash.");
  assert.deepEqual(await rowIds(page), ["c"]);
  await page.keyboard.press("Control+z"); // focus is in the list
  assert.deepEqual(await rowIds(page), ["a", "b", "c"]);
  assert.equal(await value(page, "#note-title"), "Alpha");
  assert.equal(await toast(page), "");
  await page.context().close();

  // [what, how the deleted notes leave Trash for good, the toast left]
  const cases = [
    ["the only one deleted for good", async (p) => {
      await p.click("#view-trash");
      await p.click('.note-row[data-id="a"]');
      await p.click("#btn-forever");
      await p.click("#ask-ok");
    }, ""],
    ["one of two deleted for good", async (p) => {
      await p.click("#btn-delete");
      await p.click("#view-trash");
      await p.click('.note-row[data-id="a"]');
      await p.click("#btn-forever");
      await p.click("#ask-ok");
    }, "Note moved to Trash."],
    ["Trash emptied", async (p) => {
      await p.click("#btn-delete");
      await p.click("#view-trash");
      await p.click("#btn-trash-empty");
      await p.click("#ask-ok");
    }, ""],
  ];
  for (const [what, clear, left] of cases) {
    page = await opened(notes().concat(note("t", "Old", "", now - 3000, { deleted: now - DAY })));
    await page.click('.note-row[data-id="a"]');
    await page.click("#btn-delete");
    await clear(page);
    assert.equal(await toast(page), left, what);
    if (left) {
      await page.click("#toast-action");
      await page.click("#view-all");
      assert.deepEqual(await rowIds(page), ["b", "c"], what);
    }
    assert.deepEqual(page.problems, [], what);
    await page.context().close();
  }
});

test("the undo histories stay within their bounds, the open note's kept last", async () => {
  const long = "x".repeat(3000);
  const page = await opened(["a", "b", "c", "d"].map((id, i) => note(id, id, long, 2e12 - i)));
  await page.evaluate(() => { FieldUndo.MAX_TOTAL = 35000; FieldUndo.MAX_STEPS = 5; });
  for (const id of ["a", "b", "c", "d"]) {
    await page.click(`.note-row[data-id="${id}"]`);
    await page.focus("#note-body");
    await page.keyboard.press("Control+End");
    for (let i = 0; i < 8; i++) await page.keyboard.type(" w" + i);
  }
  const sizes = await page.evaluate(() => [...FieldUndo.histories].map(([key, h]) => [key.split("\n")[0], h.undo.length,
    h.undo.reduce((sum, s) => sum + s.value.length, 0)]));
  assert.ok(sizes.reduce((sum, [, , chars]) => sum + chars, 0) <= 35000, JSON.stringify(sizes));
  assert.ok(sizes.every(([, steps]) => steps <= 5), JSON.stringify(sizes));
  assert.deepEqual(sizes.map(([id]) => id), ["c", "d"], "the least recently edited went first");
  await page.keyboard.press("Control+z");
  assert.equal(await value(page, "#note-body"), long + " w0 w1 w2 w3 w4 w5 w6");
  assert.deepEqual(page.problems, []);
});
