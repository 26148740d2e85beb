// Safe defaults: what can't be undone never happens on a stray Enter, and a
// Backspace too many in the tag field takes no tag.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const DAY = 86400e3;
const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const chips = (page) => page.$$eval("#tag-chips .tag-chip span", (els) => els.map((e) => e.textContent));

test("every confirmation of what can't be undone opens on Cancel, and Enter then keeps everything", async () => {
  const now = Date.now();
  const cases = [
    // [what, how it opens, the control focused at opening]
    ["Delete forever", async (page) => {
      await page.click("#view-trash");
      await page.click('.note-row[data-id="t"]');
      await page.click("#btn-forever");
    }, "ask-cancel"],
    ["Empty Trash", async (page) => {
      await page.click("#view-trash");
      await page.click("#btn-trash-empty");
    }, "ask-cancel"],
    ["Delete tag", async (page) => {
      await page.click('.tag-view[data-key="work"]');
      await page.click("#btn-tag-delete");
    }, "ask-cancel"],
    // The wipe asks for a typed word: its field has the focus, and Enter
    // with the field empty does nothing.
    ["Wipe", async (page) => {
      await page.click("#btn-settings");
      await page.click("#btn-wipe");
    }, "wipe-word"],
  ];
  for (const [what, open, want] of cases) {
    const page = await openPage(browser, {
      store: storeWith([note("a", "Kept", "", now, { tags: ["work"] }), note("t", "In Trash", "", now, { deleted: now - DAY })]),
    });
    await page.waitForSelector("#app:not([hidden])");
    await open(page);
    assert.equal(await focused(page), want, what);
    await page.keyboard.press("Enter");
    await page.waitForTimeout(50);
    await page.keyboard.press("Control+s");
    await page.waitForTimeout(100);
    const after = (await saved(page)).doc.notes.map((n) => n.id + (n.deleted ? "(trash)" : "") + ":" + (n.tags || []).join());
    assert.deepEqual(after, ["a:work", "t(trash):"], what);
    assert.equal(await page.evaluate(() => window.__fake.state.calls.some((c) => c[0] === "resetData")), false, what);
    assert.deepEqual(page.problems, [], what);
    await page.context().close();
  }
});

test("Backspace in the empty tag field first marks the last chip, and only a second one removes it", async () => {
  const page = await openPage(browser, {
    store: storeWith([note("a", "Groceries", "", 3e12, { tags: ["home", "weekly", "shop"] })]),
  });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#tag-input");
  // A one-letter typo cleared with three Backspaces: the tags stay, the last is marked.
  await page.keyboard.type("x");
  for (let i = 0; i < 2; i++) await page.keyboard.press("Backspace");
  assert.deepEqual(await chips(page), ["home", "weekly", "shop"]);
  assert.deepEqual(await page.$$eval("#tag-chips .armed span", (els) => els.map((e) => e.textContent)), ["shop"]);
  assert.match(await page.getAttribute("#tag-input", "aria-description"), /shop/);
  // Any other key lets the mark go.
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.$$eval("#tag-chips .armed", (els) => els.length), 0);
  await page.keyboard.press("Backspace");
  await page.keyboard.press("Backspace");
  assert.deepEqual(await chips(page), ["home", "weekly"]);
  assert.equal(await focused(page), "tag-input");
  // A held key (repeats) never removes a second tag.
  await page.keyboard.down("Backspace");
  await page.keyboard.down("Backspace");
  await page.keyboard.up("Backspace");
  assert.deepEqual(await chips(page), ["home", "weekly"]);
  assert.deepEqual(page.problems, []);
});

test("a question asked again as the last one closes keeps its answer", async () => {
  const now = Date.now();
  const page = await openPage(browser, { store: storeWith([note("a", "Kept", "", now), note("b", "Gone", "", now, { deleted: now - DAY })]) });
  await page.waitForSelector("#app:not([hidden])");
  // As with Escape, then Delete in the list before the dialog's close event
  // has come (the engine hands input over first): the new question is open
  // when that event arrives.
  await page.evaluate(() => {
    window.__answers = [];
    Ask.confirm({ title: "First?", ok: "Yes", danger: true }).then((a) => window.__answers.push(a));
    document.getElementById("ask-dialog").close();
    Ask.confirm({ title: "Second?", ok: "Yes", danger: true }).then((a) => window.__answers.push(a));
  });
  await page.waitForTimeout(50);  // the close event's task
  assert.equal(await page.isVisible("#ask-dialog"), true);
  await page.click("#ask-ok");
  await page.waitForFunction(() => window.__answers.length === 2);
  assert.deepEqual(await page.evaluate(() => window.__answers), [false, true]);
});

test("Escape answers a question at once, and gives the focus back before the next key or click", async () => {
  const now = Date.now();
  const page = await openPage(browser, { store: storeWith([note("a", "Kept", "", now), note("b", "Gone", "", now, { deleted: now - DAY })]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#view-trash");
  await page.click("#btn-forever");
  await page.waitForSelector("#ask-dialog[open]");
  // Escape's cancel event and all it does, in one task: nothing waits for
  // the close event a task later, which a key or a click would overtake.
  const after = await page.evaluate(() => {
    document.getElementById("ask-dialog").dispatchEvent(new Event("cancel", { cancelable: true }));
    return { open: document.getElementById("ask-dialog").open, pending: Ask.pending !== null, focus: document.activeElement.id };
  });
  assert.deepEqual(after, { open: false, pending: false, focus: "btn-forever" });
  await page.focus("#note-list");
  await page.keyboard.press("Delete");
  await page.click("#ask-ok");
  await page.waitForFunction(() => window.__fake.saved() && window.__fake.saved().doc.notes.length === 1);
});
