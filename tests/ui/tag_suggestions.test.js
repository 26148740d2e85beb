// The tag field's suggestions: a list of the page's own, as a combobox,
// matching in every script without regard to case, and run by the keyboard.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const options = (page) => page.$$eval("#tag-suggestions:not([hidden]) [role=option]", (o) => o.map((x) => x.textContent));
const chips = (page) => page.$$eval("#tag-chips .tag-chip span", (els) => els.map((e) => e.textContent));
const TAGS = ["Покупки", "Работа", "home office", "Café", "Ёлка", "Straße", "日本語", "Ελλάδα", "by-hand", "Mine"];

async function opened(lang = "en") {
  const page = await openPage(browser, { store: storeWith([
    note("a", "All tags", "", 2e12, { tags: TAGS }),
    note("b", "Open", "", 3e12, { tags: ["Mine"] }),
  ], { lang }) });
  await page.waitForSelector("#app:not([hidden])");
  return page;
}

test("suggestions match the start of a tag or of one of its words, in every script, without regard to case", async () => {
  const cases = [
    // [typed, suggested]
    ["по", ["Покупки"]],
    ["ПО", ["Покупки"]],
    ["пок", ["Покупки"]],
    ["ок", []],                 // inside a word: no
    ["off", ["home office"]],
    ["HOME O", ["home office"]],
    ["cafe", ["Café"]],
    ["елк", ["Ёлка"]],
    ["STRA", ["Straße"]],
    ["日本", ["日本語"]],
    ["ελ", ["Ελλάδα"]],
    ["hand", ["by-hand"]],
    ["mi", []],                 // the note has it already
    ["   ", []],
  ];
  for (const lang of ["en", "ru"]) {
    const page = await opened(lang);
    await page.click('.note-row[data-id="b"]');
    for (const [typed, want] of cases) {
      await page.fill("#tag-input", typed);
      assert.deepEqual(await options(page), want, lang + " " + JSON.stringify(typed));
      assert.equal(await page.getAttribute("#tag-input", "aria-expanded"), String(want.length > 0), typed);
    }
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});

test("the suggestions by keyboard: ↓ and Enter take one, Esc closes and keeps the text, tabbing in opens nothing", async () => {
  const page = await opened();
  await page.click('.note-row[data-id="b"]');
  assert.equal(await page.getAttribute("#tag-input", "role"), "combobox");
  assert.equal(await page.getAttribute("#tag-suggestions", "role"), "listbox");
  await page.focus("#note-title");
  await page.keyboard.press("Tab"); // the chip's ×
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "tag-input");
  assert.deepEqual(await options(page), [], "tabbing in opens no list");

  // ↓ then Enter takes the highlighted tag, not the typed fragment.
  await page.keyboard.type("П");
  assert.deepEqual(await options(page), ["Покупки"]);
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.getAttribute("#tag-input", "aria-activedescendant"), "tag-option-0");
  assert.equal(await page.getAttribute("#tag-option-0", "aria-selected"), "true");
  await page.keyboard.press("Enter");
  assert.deepEqual(await chips(page), ["Mine", "Покупки"]);
  assert.equal(await page.inputValue("#tag-input"), "");
  assert.deepEqual(await options(page), []);

  // ↓ and ↑ move through the list and back to the typed text; Enter then takes the text.
  await page.keyboard.type("o");
  assert.deepEqual(await options(page), ["home office"]);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowUp");
  assert.equal(await page.getAttribute("#tag-input", "aria-activedescendant"), null);
  // Esc closes the list and keeps the text; a second Esc clears it.
  await page.keyboard.press("Escape");
  assert.deepEqual(await options(page), []);
  assert.equal(await page.inputValue("#tag-input"), "o");
  await page.keyboard.press("Escape");
  assert.equal(await page.inputValue("#tag-input"), "");
  // ↓ in the empty field lists every tag the note lacks; a click takes one.
  await page.keyboard.press("ArrowDown");
  assert.equal((await options(page)).length, TAGS.length - 2);
  await page.click('#tag-suggestions [role=option]:text-is("Работа")');
  assert.deepEqual(await chips(page), ["Mine", "Покупки", "Работа"]);
  assert.equal(await page.evaluate(() => document.activeElement.id), "tag-input");
  await page.keyboard.press("Control+s");
  await page.waitForFunction(() => window.__fake.saved().doc.notes[1].tags.length === 3);
  assert.deepEqual(page.problems, []);
});
