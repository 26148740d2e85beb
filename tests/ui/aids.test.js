// Keyboard and reading aids: shortcuts by the letter typed, focus that never
// lands on a hidden element, list rows a screen reader can place, contrast
// in both themes, plural forms, and the note's header at the narrowest window.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const ready = (page) => page.waitForSelector("#app:not([hidden])");

test("shortcuts go by the letter typed, and by the physical key only without a Latin letter", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "One", "", 1e12)], {}, "1234") });
  await page.fill("#lock-pin", "1234");
  await page.click("#lock-submit");
  await ready(page);
  const press = (key, code) => page.evaluate(([k, c]) => document.body.dispatchEvent(
    new KeyboardEvent("keydown", { key: k, code: c, ctrlKey: true, bubbles: true, cancelable: true })), [key, code]);
  const notes = () => page.evaluate(() => Doc.notes.length);
  const cases = [
    ["Dvorak: n sits on the L key", "n", "KeyL", 2],
    ["Cyrillic: т sits on the N key", "т", "KeyN", 3],
    ["Dvorak: b sits on the N key", "b", "KeyN", 3],
  ];
  for (const [what, key, code, count] of cases) {
    await press(key, code);
    assert.equal(await notes(), count, what);
    assert.equal(await page.isVisible("#app"), true, what + ": not locked");
  }
  await press("l", "KeyP"); // Dvorak's l
  await page.waitForSelector("#lock-screen:not([hidden])");
});

test("focus never lands on a hidden element: after setting a PIN by keyboard, after deleting the last note", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Only", "", 1e12)]) });
  await ready(page);
  await page.click("#btn-settings");
  await page.focus("#btn-set-pin");
  await page.keyboard.press("Enter");
  await page.keyboard.type("2468");
  await page.keyboard.press("Tab");
  await page.keyboard.type("2468");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#pin-dialog", { state: "hidden" });
  // The dialog hands the focus back as its close event runs, a task later.
  await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 5000, polling: 20 })
    .catch(() => {});
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    return { id: el.id, visible: el !== document.body && el.getClientRects().length > 0 };
  });
  assert.deepEqual(await focused(), { id: "btn-change-pin", visible: true });
  await page.keyboard.press("Escape");

  await page.focus("#note-list");
  await page.keyboard.press("Delete");
  assert.deepEqual(await focused(), { id: "btn-new", visible: true });
});

test("list rows say their place in the whole list, and the active row always exists", async () => {
  const notes = Array.from({ length: 200 }, (_, i) => note("n" + i, "Note " + i, "", 1e12 - i));
  const page = await openPage(browser, { store: storeWith(notes) });
  await ready(page);
  const row = await page.$eval('.note-row[data-id="n4"]', (r) => [r.getAttribute("aria-posinset"), r.getAttribute("aria-setsize")]);
  assert.deepEqual(row, ["5", "200"]);
  const activeExists = () => page.$eval("#note-list", (list) => {
    const id = list.getAttribute("aria-activedescendant");
    return id === null || document.getElementById(id) !== null;
  });
  await page.$eval("#note-list", (l) => { l.scrollTop = 100 * 64; });
  await page.waitForFunction(() => !document.querySelector('.note-row[data-id="n0"]'));
  assert.equal(await activeExists(), true, "the selected row scrolled out of view");
  await page.fill("#search", "Note 199");
  await page.waitForFunction(() => document.querySelectorAll(".note-row").length === 1);
  assert.equal(await activeExists(), true, "after a search");
  assert.equal(await page.$eval(".note-row", (r) => r.getAttribute("aria-setsize")), "1");
});

// WCAG's contrast ratio of an element's text against the background behind it.
function contrastOf(selector) {
  const parse = (c) => c.match(/[\d.]+/g).map(Number);
  const luminance = ([r, g, b]) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const el = document.querySelector(selector);
  if (!el) return "no " + selector;
  let bg = el;
  while (bg && parse(getComputedStyle(bg).backgroundColor)[3] === 0) bg = bg.parentElement;
  const back = bg ? parse(getComputedStyle(bg).backgroundColor) : [255, 255, 255];
  const fore = parse(getComputedStyle(el).color);
  const [a, b] = [luminance(fore), luminance(back)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

test("texts meet 4.5:1 contrast in both themes", async () => {
  const selectors = ['.note-row:not(.selected) .row-date', ".note-row.selected .row-date", ".row-title.untitled",
    ".note-row:not(.selected) .row-snippet", "#toast-action", ".view-count", "#meta-words", "#sort-select",
    "#search", ".views-head", ".tag-chip span"];
  for (const theme of ["light", "dark"]) {
    const page = await openPage(browser, { store: storeWith([note("a", "", "text\nmore", Date.now(), { tags: ["home"] }),
      note("b", "B", "x", 1e12), note("c", "", "", 0.5e12)], { theme }) });
    await ready(page);
    await page.click('.note-row[data-id="b"]');
    await page.click("#btn-delete");
    await page.click('.note-row[data-id="a"]');
    for (const selector of selectors) {
      const ratio = await page.evaluate(contrastOf, selector);
      assert.ok(ratio >= 4.5, `${theme} ${selector}: ${typeof ratio === "number" ? ratio.toFixed(2) + ":1" : ratio}`);
    }
    await page.close();
  }
});

test("plural forms in both languages, and a header of at most two lines at the narrowest window", async () => {
  const cases = {
    en: [["one", "1 word"], ["two words", "2 words"]],
    ru: [["раз", "1 слово"], ["раз два", "2 слова"], ["1 2 3 4 5", "5 слов"], ["w ".repeat(21), "21 слово"]],
  };
  for (const [lang, counts] of Object.entries(cases)) {
    const page = await openPage(browser, { store: storeWith([note("a", "", "", 1e12)], { lang }) },
      { viewport: { width: 750, height: 500 } });
    await ready(page);
    for (const [body, words] of counts) {
      await page.fill("#note-body", body);
      await page.waitForFunction((w) => document.getElementById("meta-words").textContent === w, words);
    }
    const lines = await page.$eval(".note-meta", (meta) =>
      Math.round(meta.getBoundingClientRect().height / parseFloat(getComputedStyle(meta).lineHeight)));
    assert.ok(lines <= 2, `${lang}: the header takes ${lines} lines`);
    await page.close();
  }
});

test("Russian texts with a number say it right for every number: 1, 2, 5, 11, 21, 22, 25, 101", async () => {
  const numbers = [1, 2, 5, 11, 21, 22, 25, 101];
  const expected = {
    renameTagText: [
      "Тег «дом» стоит у 1 заметки: она получит новое имя тега.",
      "Тег «дом» стоит у 2 заметок: все они получат новое имя тега.",
      "Тег «дом» стоит у 5 заметок: все они получат новое имя тега.",
      "Тег «дом» стоит у 11 заметок: все они получат новое имя тега.",
      "Тег «дом» стоит у 21 заметки: все они получат новое имя тега.",
      "Тег «дом» стоит у 22 заметок: все они получат новое имя тега.",
      "Тег «дом» стоит у 25 заметок: все они получат новое имя тега.",
      "Тег «дом» стоит у 101 заметки: все они получат новое имя тега.",
    ],
    deleteTagText: [
      "Тег будет убран из 1 заметки. Сама заметка останется.",
      "Тег будет убран из 2 заметок. Сами заметки останутся.",
      "Тег будет убран из 5 заметок. Сами заметки останутся.",
      "Тег будет убран из 11 заметок. Сами заметки останутся.",
      "Тег будет убран из 21 заметки. Сами заметки останутся.",
      "Тег будет убран из 22 заметок. Сами заметки останутся.",
      "Тег будет убран из 25 заметок. Сами заметки останутся.",
      "Тег будет убран из 101 заметки. Сами заметки останутся.",
    ],
    emptyTrashText: [
      "1 заметка будет удалена навсегда.", "2 заметки будут удалены навсегда.", "5 заметок будут удалены навсегда.",
      "11 заметок будут удалены навсегда.", "21 заметка будет удалена навсегда.", "22 заметки будут удалены навсегда.",
      "25 заметок будут удалены навсегда.", "101 заметка будет удалена навсегда.",
    ],
    importAdded: ["Добавлена 1 заметка.", "Добавлено 2 заметки.", "Добавлено 5 заметок.", "Добавлено 11 заметок.",
      "Добавлена 21 заметка.", "Добавлено 22 заметки.", "Добавлено 25 заметок.", "Добавлена 101 заметка."],
    importCopies: [
      "1 из них — копия: заметка с тем же id уже есть и отличается.",
      "2 из них — копии: заметки с теми же id уже есть и отличаются.",
      "5 из них — копии: заметки с теми же id уже есть и отличаются.",
      "11 из них — копии: заметки с теми же id уже есть и отличаются.",
      "21 из них — копии: заметки с теми же id уже есть и отличаются.",
      "22 из них — копии: заметки с теми же id уже есть и отличаются.",
      "25 из них — копии: заметки с теми же id уже есть и отличаются.",
      "101 из них — копии: заметки с теми же id уже есть и отличаются.",
    ],
    skipSameNotes: ["1 такая же заметка уже есть", "2 такие же заметки уже есть", "5 таких же заметок уже есть",
      "11 таких же заметок уже есть", "21 такая же заметка уже есть", "22 такие же заметки уже есть",
      "25 таких же заметок уже есть", "101 такая же заметка уже есть"],
    words: ["1 слово", "2 слова", "5 слов", "11 слов", "21 слово", "22 слова", "25 слов", "101 слово"],
  };
  const page = await openPage(browser, { store: storeWith([], { lang: "ru" }) });
  await ready(page);
  const texts = await page.evaluate(([keys, ns]) => Object.fromEntries(keys.map((key) =>
    [key, ns.map((n) => I18n.plural(key, n, { t: "дом" }))])), [Object.keys(expected), numbers]);
  for (const key of Object.keys(expected)) {
    for (const [i, n] of numbers.entries()) assert.equal(texts[key][i], expected[key][i], `${key}, ${n}`);
  }
  // Every Russian text with a number has all the forms the language uses.
  const missing = await page.evaluate(() => Object.entries(I18N_STRINGS.ru)
    .filter(([, forms]) => typeof forms === "object" && !["one", "few", "many", "other"].every((f) => f in forms))
    .map(([key]) => key));
  assert.deepEqual(missing, []);
});
