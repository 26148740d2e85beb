// Tags: chips in the editor, the sidebar's counts and filter, search inside
// a tag, and renaming or deleting a tag across notes.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const chips = (page) => page.$$eval("#tag-chips .tag-chip span", (els) => els.map((e) => e.textContent));
const tagViews = (page) => page.$$eval("#tag-views .tag-view", (els) => els.map((e) =>
  e.querySelector(".view-name").textContent + " " + e.querySelector(".view-count").textContent));
const rowIds = (page) => page.$$eval("#note-list .note-row", (rows) => rows
  .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index)).map((r) => r.dataset.id));
const tagsSaved = async (page) => Object.fromEntries((await saved(page)).doc.notes.map((n) => [n.id, n.tags]));

test("tags are added with Enter, trimmed, compared without case, and removed by click or Backspace twice", async () => {
  const page = await openPage(browser, {
    store: storeWith([note("a", "Groceries", "", 3e12), note("b", "Plan", "", 2e12, { tags: ["Home"] })]),
  });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#tag-input");
  // Suggestions come from the tags in use (↓ in the empty field lists them all).
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await page.$$eval("#tag-suggestions [role=option]", (o) => o.map((x) => x.textContent)), ["Home"]);
  await page.keyboard.press("Escape");
  const typed = [
    ["  home  ", ["Home"], ""],           // takes the spelling in use
    ["HOME", ["Home"], ""],               // already there
    ["   ", ["Home"], "A tag can't be empty."],
    [" weekly   shop ", ["Home", "weekly shop"], ""],
  ];
  for (const [text, want, error] of typed) {
    await page.fill("#tag-input", text);
    await page.keyboard.press("Enter");
    assert.deepEqual(await chips(page), want, JSON.stringify(text));
    assert.equal(await page.textContent("#tag-error"), error);
  }
  assert.deepEqual(await tagViews(page), ["Home 2", "weekly shop 1"]);
  await page.keyboard.press("Backspace"); // marks the last chip
  await page.keyboard.press("Backspace"); // and removes it
  assert.deepEqual(await chips(page), ["Home"]);
  await page.click('#tag-chips button[aria-label="Remove the tag “Home”"]');
  assert.deepEqual(await chips(page), []);
  await page.fill("#tag-input", "errands");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => JSON.stringify(window.__fake.saved().doc.notes[0].tags) === '["errands"]');
  assert.deepEqual(await tagsSaved(page), { a: ["errands"], b: ["Home"] });
  assert.deepEqual(page.problems, []);
});

test("a tag filters the list, search works inside it, and a new note gets the tag", async () => {
  const page = await openPage(browser, {
    store: storeWith([
      note("a", "Milk and eggs", "", 4e12, { tags: ["home"] }),
      note("b", "Eggs for the office", "", 3e12, { tags: ["work"] }),
      note("c", "Paint", "buy eggs too", 2e12, { tags: ["home"] }),
      note("d", "Old eggs", "", 1e12, { tags: ["home"], deleted: 5e12 }),
    ]),
  });
  await page.waitForSelector("#app:not([hidden])");
  assert.deepEqual(await tagViews(page), ["home 2", "work 1"]);
  await page.click('.tag-view[data-key="home"]');
  assert.deepEqual(await rowIds(page), ["a", "c"]);
  assert.equal(await page.textContent("#view-title"), "#home");
  await page.fill("#search", "eggs");
  await page.waitForFunction(() => document.getElementById("list-count").textContent === "2 of 2");
  await page.fill("#search", "eggs paint");
  await page.waitForFunction(() => document.getElementById("list-count").textContent === "1 of 2");
  assert.deepEqual(await rowIds(page), ["c"]);
  await page.keyboard.press("Control+n");
  assert.deepEqual(await chips(page), ["home"]);
  assert.deepEqual(await tagViews(page), ["home 3", "work 1"]);
});

test("renaming and deleting a tag change every note that has it, after saying how many", async () => {
  const page = await openPage(browser, {
    store: storeWith([
      note("a", "One", "", 4e12, { tags: ["Work", "urgent"] }),
      note("b", "Two", "", 3e12, { tags: ["work"] }),
      note("c", "Three", "", 2e12, { tags: ["jobs", "home"] }),
      note("d", "Four", "", 1e12, { tags: ["home"], x_later: { kept: true } }),
    ]),
  });
  await page.waitForSelector("#app:not([hidden])");
  await page.click('.tag-view[data-key="work"]');
  await page.click("#btn-tag-rename");
  assert.equal(await page.textContent("#ask-text"), "The tag “Work” is on 2 notes: all of them get the new name.");
  await page.fill("#ask-input", "  ");
  await page.click("#ask-ok");
  assert.equal(await page.textContent("#ask-error"), "A tag can't be empty.");
  // Into a tag that exists: the two merge, with the spelling in use.
  await page.fill("#ask-input", "JOBS");
  await page.click("#ask-ok");
  await page.waitForFunction(() => window.__fake.saved().doc.notes[1].tags[0] === "jobs");
  assert.deepEqual(await tagsSaved(page), { a: ["jobs", "urgent"], b: ["jobs"], c: ["jobs", "home"], d: ["home"] });
  assert.equal(await page.textContent("#view-title"), "#jobs");
  assert.deepEqual(await tagViews(page), ["home 2", "jobs 3", "urgent 1"]);

  await page.click('.tag-view[data-key="home"]');
  await page.click("#btn-tag-delete");
  assert.equal(await page.textContent("#ask-text"), "It will be removed from 2 notes. The notes themselves stay.");
  await page.click("#ask-cancel");
  assert.deepEqual(await tagViews(page), ["home 2", "jobs 3", "urgent 1"]);
  await page.click("#btn-tag-delete");
  await page.click("#ask-ok");
  await page.waitForFunction(() => window.__fake.saved().doc.notes[3].tags.length === 0);
  assert.deepEqual(await tagsSaved(page), { a: ["jobs", "urgent"], b: ["jobs"], c: ["jobs"], d: [] });
  assert.equal(await page.textContent("#view-title"), "All notes");
  assert.deepEqual((await saved(page)).doc.notes[3].x_later, { kept: true });
  assert.deepEqual(page.problems, []);
});

test("after a tag is removed, focus moves to the next chip, or to the tag field when none is left", async () => {
  const cases = [
    ["the middle chip's × clicked", ["a", "b", "c"], "click", "b", "× of c"],
    ["the first chip's × by Enter", ["a", "b", "c"], "Enter", "a", "× of b"],
    ["the last chip's × by Space", ["a", "b", "c"], "Space", "c", "the tag field"],
    ["the only chip's × clicked", ["a"], "click", "a", "the tag field"],
    ["Backspace twice in the empty field", ["a", "b"], "Backspace", "b", "the tag field"],
  ];
  for (const [what, tags, how, removed, expected] of cases) {
    const page = await openPage(browser, { store: storeWith([note("n", "Note", "", 1e12, { tags })]) });
    await page.waitForSelector("#app:not([hidden])");
    const button = `#tag-chips button[data-key="${removed}"]`;
    if (how === "click") await page.click(button);
    else await page.focus(how === "Backspace" ? "#tag-input" : button);
    if (how !== "click") await page.keyboard.press(how);
    if (how === "Backspace") await page.keyboard.press(how); // the first one only marks the chip
    assert.deepEqual(await chips(page), tags.filter((t) => t !== removed), what);
    const focused = await page.evaluate(() => {
      const el = document.activeElement;
      if (el.id === "tag-input") return "the tag field";
      return el.classList.contains("chip-remove") ? "× of " + el.dataset.key : el.id || el.tagName;
    });
    assert.equal(focused, expected, what);
    assert.deepEqual(page.problems, [], what);
    await page.close();
  }
});

test("text left in the tag field becomes a tag on blur, switching notes, lock and close; a blank one is dropped quietly", async () => {
  const cases = [
    ["blur: Tab on to the text", "later", (page) => page.keyboard.press("Tab")],
    ["blur: a click in the text", "later", (page) => page.click("#note-body")],
    ["switching notes: a click on another", "later", (page) => page.click('.note-row[data-id="b"]')],
    ["switching notes: Ctrl+N", "later", (page) => page.keyboard.press("Control+n")],
    ["locking: Ctrl+L", "later", async (page) => {
      await page.keyboard.press("Control+l");
      await page.waitForSelector("#lock-screen:not([hidden])");
    }],
    ["closing: the host's hook", "later", (page) => page.evaluate(() => window.orvendaBeforeClose())],
    ["a blank one, on blur", "   ", (page) => page.keyboard.press("Tab")],
  ];
  for (const [what, typed, leave] of cases) {
    const page = await openPage(browser, {
      store: storeWith([note("a", "First", "", 2e12, { tags: ["kept"] }), note("b", "Second", "", 1e12)], {}, "1357"),
    });
    await page.fill("#lock-pin", "1357");
    await page.click("#lock-submit");
    await page.waitForSelector("#app:not([hidden])");
    await page.click("#tag-input");
    await page.keyboard.type(typed);
    await leave(page);
    assert.equal(await page.textContent("#tag-error"), "", what);
    const want = typed.trim() ? ["kept", typed] : ["kept"];
    if (await page.isVisible("#app")) await page.keyboard.press("Control+s");
    await page.waitForFunction((tags) => JSON.stringify(window.__fake.saved().doc.notes[0].tags) === tags
      && !Saver.dirty, JSON.stringify(want), { timeout: 5000 }).catch(() => {});
    assert.deepEqual(Object.fromEntries((await saved(page)).doc.notes.map((n) => [n.title, n.tags])),
      { First: want, Second: undefined, ...(what.endsWith("Ctrl+N") ? { "": undefined } : {}) }, what);
    assert.deepEqual(page.problems, [], what);
    await page.close();
  }
});
