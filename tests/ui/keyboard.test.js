// Keyboard travel: the sidebar's tags as one Tab stop with arrows inside, a
// shortcut to the list, the reading view's focus ring, and the toast's
// Undo on Ctrl+Z outside text fields.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el.dataset && el.dataset.key ? "tag " + el.dataset.key : el.id || el.tagName;
});
const rowIds = (page) => page.$$eval("#note-list .note-row", (rows) => rows
  .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index)).map((r) => r.dataset.id));

async function opened() {
  const page = await openPage(browser, { store: storeWith([
    note("a", "Alpha", "alpha", 3e12, { tags: ["apple", "berry"] }),
    note("b", "Beta", "- [ ] one", 2e12, { tags: ["cherry"] }),
    note("c", "Gamma", "", 1e12),
  ]) });
  await page.waitForSelector("#app:not([hidden])");
  return page;
}

test("the sidebar's tags are one Tab stop, with the arrow keys, Home and End inside", async () => {
  const page = await opened();
  await page.focus("#view-all");
  // [key, focused after it]
  const steps = [
    ["Tab", "tag apple"],
    ["Tab", "view-trash"],
    ["Shift+Tab", "tag apple"],
    ["ArrowDown", "tag berry"],
    ["ArrowDown", "tag cherry"],
    ["ArrowDown", "tag cherry"],
    ["Home", "tag apple"],
    ["End", "tag cherry"],
    ["ArrowUp", "tag berry"],
    ["Shift+Tab", "view-all"],
    ["Tab", "tag berry"],   // the stop stays where the arrows left it
    ["Enter", "note-list"],
  ];
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    assert.equal(await focused(page), want, key);
  }
  assert.equal(await page.textContent("#view-title"), "#berry");
  assert.equal(await page.$$eval("#tag-views .tag-view", (els) => els.filter((e) => e.tabIndex === 0).length), 1);
  assert.deepEqual(page.problems, []);
});

test("Ctrl+J moves the focus to the list, on the open note, from wherever it is", async () => {
  const page = await opened();
  for (const from of ["#note-body", "#note-title", "#search", "#view-trash", "#tag-input"]) {
    await page.click('.note-row[data-id="b"]');
    await page.focus(from);
    await page.keyboard.press("Control+j");
    assert.equal(await focused(page), "note-list", from);
    assert.equal(await page.getAttribute('.note-row[data-id="b"]', "aria-selected"), "true", from);
    await page.keyboard.press("ArrowDown"); // the list takes the arrows at once
    assert.equal(await page.inputValue("#note-title"), "Gamma", from);
  }
  assert.deepEqual(page.problems, []);
});

test("the reading view's first stop shows a focus ring", async () => {
  const page = await opened();
  await page.click('.note-row[data-id="b"]');
  await page.focus("#note-body");
  await page.keyboard.press("Control+e");
  assert.equal(await focused(page), "note-view");
  const ring = await page.$eval("#note-view", (el) => el.matches(":focus-visible") && getComputedStyle(el).outlineStyle);
  assert.equal(ring, "solid");
  assert.deepEqual(page.problems, []);
});

test("the toast's Undo has a key: Ctrl+Z where the focus is not in a text field", async () => {
  // [where the focus is when Ctrl+Z comes, whether the note comes back]
  const cases = [
    ["#note-list", true],
    ["#btn-new", true],
    ["#view-all", true],
    ["#search", false],
  ];
  for (const [where, back] of cases) {
    const page = await opened();
    await page.click('.note-row[data-id="a"]');
    await page.click("#btn-delete");
    assert.equal(await page.getAttribute("#toast-action", "aria-keyshortcuts"), "Control+Z");
    await page.focus(where);
    await page.keyboard.press("Control+z");
    assert.deepEqual(await rowIds(page), back ? ["a", "b", "c"] : ["b", "c"], where);
    assert.equal(await page.isVisible("#toast"), !back, where);
    assert.deepEqual(page.problems, [], where);
    await page.context().close();
  }
});
