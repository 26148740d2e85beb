// Settings kept in the document: language and theme; desktop shortcuts; wiping.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

test("language switches every text and is kept in the document", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "", "", 1e12)], { lang: "ru" }) });
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.textContent("#btn-new span"), "Новая заметка");
  assert.equal(await page.textContent('.note-row[data-id="a"] .row-title'), "Без названия");
  await page.click("#btn-settings");
  await page.selectOption("#set-lang", "en");
  assert.equal(await page.textContent("#btn-new span"), "New note");
  assert.equal(await page.textContent("#settings-title"), "Settings");
  assert.equal(await page.getAttribute("#search", "placeholder"), "Search: all words, any order");
  assert.equal(await page.getAttribute("html", "lang"), "en");
  assert.equal(await page.textContent('.note-row[data-id="a"] .row-title'), "Untitled");
  await page.waitForFunction(() => window.__fake.saved().doc.settings.lang === "en");
  // Esc closes the dialog and gives focus back to the page.
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#settings-dialog"), false);
});

test("both languages have every text", async () => {
  const page = await openPage(browser, {});
  const missing = await page.evaluate(() => {
    const { ru, en } = window.I18N_STRINGS;
    const keys = new Set([...Object.keys(ru), ...Object.keys(en)]);
    const used = [...document.querySelectorAll("[data-i18n],[data-i18n-label],[data-i18n-placeholder],[data-i18n-title]")]
      .flatMap((el) => ["data-i18n", "data-i18n-label", "data-i18n-placeholder", "data-i18n-title"]
        .map((a) => el.getAttribute(a)).filter(Boolean));
    return [...keys, ...used].filter((k) => !(k in ru) || !(k in en));
  });
  assert.deepEqual(missing, []);
});

test("theme: light, dark and following the system", async () => {
  const cases = [
    ["dark", "light", "dark"],
    ["light", "dark", "light"],
    ["system", "dark", "dark"],
    ["system", "light", "light"],
  ];
  for (const [theme, system, shown] of cases) {
    const page = await openPage(browser, { store: storeWith([], { theme }) }, { colorScheme: system });
    await page.waitForSelector("#app:not([hidden])");
    assert.equal(await page.getAttribute("html", "data-theme"), shown, `${theme} with a ${system} system`);
    await page.close();
  }
  const page = await openPage(browser, { store: storeWith([]) });
  await page.waitForSelector("#app:not([hidden])");
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const light = await background();
  await page.click("#btn-settings");
  await page.selectOption("#set-theme", "dark");
  assert.notEqual(await background(), light);
  await page.waitForFunction(() => window.__fake.saved().doc.settings.theme === "dark");
});

test("desktop shortcuts report their result plainly, and are offered only on Windows", async () => {
  const cases = [
    ["windows", "Shortcuts created."],
    ["other", "Shortcuts can only be created on Windows."],
  ];
  for (const [platform, shown] of cases) {
    const page = await openPage(browser, { store: storeWith([]), shortcuts: platform, platform: "windows" });
    await page.waitForSelector("#app:not([hidden])");
    await page.click("#btn-settings");
    await page.click("#btn-shortcuts");
    await page.waitForFunction(() => document.getElementById("shortcuts-result").textContent.length > 1);
    assert.equal(await page.textContent("#shortcuts-result"), shown);
    await page.close();
  }
  const page = await openPage(browser, { store: storeWith([]), platform: "linux" });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-settings");
  assert.equal(await page.isVisible("#btn-shortcuts"), false);
  assert.equal(await page.isVisible("#shortcuts-section"), false);
});

test("wipe needs the typed word, then starts over as on a fresh machine", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Gone soon", "", 1e12)], { lang: "en", auto_lock_minutes: 5 }, "8080") });
  await page.waitForSelector("#lock-screen:not([hidden])");
  // Forgotten PIN: wipe from the lock screen.
  await page.click("#lock-wipe");
  await page.fill("#wipe-word", "wipe it");
  assert.equal(await page.isDisabled("#wipe-submit"), true);
  await page.keyboard.press("Enter");
  assert.equal((await saved(page)).pin, "8080", "wiped without the word");
  await page.fill("#wipe-word", "СТЕРЕТЬ");
  await page.click("#wipe-submit");
  await page.waitForSelector("#app:not([hidden])");
  assert.equal(await page.textContent("#list-empty-title"), "Заметок пока нет");
  const store = await saved(page);
  assert.equal(store.pin, "");
  assert.deepEqual(store.doc.notes, []);
  const calls = await page.evaluate(() => window.__fake.state.calls.map((c) => c[0]));
  assert.deepEqual(calls.slice(-3), ["resetData", "checkMeta", "unlock"]);
});

test("wipe from settings; Esc cancels the confirmation", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Keep me?", "", 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-settings");
  await page.click("#btn-wipe");
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#wipe-dialog"), false);
  assert.equal((await saved(page)).doc.notes.length, 1);
  await page.click("#btn-settings");
  await page.click("#btn-wipe");
  await page.fill("#wipe-word", "wipe");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__fake.state.calls.some((c) => c[0] === "resetData"));
  await page.waitForSelector("#list-empty:not([hidden])");
  assert.equal(await page.$$eval("#note-list .note-row", (r) => r.length), 0);
  assert.deepEqual(page.problems, []);
});

test("messages show above an open dialog, never over the text being written, and a wipe says the notes were deleted", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Note", "text ".repeat(400), 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  // Whether the toast is what one sees at its own middle, and whether it overlaps the text field.
  const toastPlace = () => page.evaluate(() => {
    const toast = document.getElementById("toast").getBoundingClientRect();
    const body = document.getElementById("note-body").getBoundingClientRect();
    const top = document.elementFromPoint(toast.left + 8, toast.top + toast.height / 2);
    return { onTop: !!top && !!top.closest("#toast"),
      overText: toast.right > body.left && toast.left < body.right && toast.bottom > body.top && toast.top < body.bottom };
  });
  // [what is done with Settings open, the message]
  const cases = [
    ["set", async () => {
      await page.click("#btn-set-pin");
      await page.fill("#pin-new", "2468");
      await page.fill("#pin-repeat", "2468");
      await page.click("#pin-submit");
    }, "PIN set."],
    ["change", async () => {
      await page.click("#btn-change-pin");
      await page.fill("#pin-current", "2468");
      await page.fill("#pin-new", "1357");
      await page.fill("#pin-repeat", "1357");
      await page.click("#pin-submit");
    }, "PIN changed."],
    ["export", async () => {
      await page.click("#btn-export-markdown");
      if (await page.isVisible("#ask-dialog")) await page.click("#ask-ok");  // files leave unencrypted
    }, /^Saved: /],
  ];
  await page.click("#btn-settings");
  for (const [name, act, message] of cases) {
    await act();
    // The message before may still be up: wait for this step's own.
    const expected = typeof message === "string" ? { text: message } : { pattern: message.source };
    await page.waitForFunction(({ text, pattern }) => {
      const shown = document.getElementById("toast-text").textContent;
      return !document.getElementById("toast").hidden && (pattern ? new RegExp(pattern).test(shown) : shown === text);
    }, expected, { timeout: 5000, polling: 20 }).catch(() => {});
    if (typeof message === "string") assert.equal(await page.textContent("#toast-text"), message, name);
    else assert.match(await page.textContent("#toast-text"), message, name);
    assert.equal(await page.isVisible("#settings-dialog"), true, name);
    assert.equal((await toastPlace()).onTop, true, name);
  }
  await page.keyboard.press("Escape");
  // In the notes, a message leaves the text field free.
  await page.click("#note-body");
  await page.keyboard.press("Control+l");
  await page.waitForSelector("#lock-screen:not([hidden])");
  await page.fill("#lock-pin", "1357");
  await page.click("#lock-submit");
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-delete");
  await page.waitForSelector("#toast:not([hidden])");
  assert.deepEqual(await toastPlace(), { onTop: true, overText: false });
  // A wipe ends with a message that says what happened.
  await page.click("#btn-settings");
  await page.click("#btn-wipe");
  await page.fill("#wipe-word", "WIPE");
  await page.click("#wipe-submit");
  // The Trash message may still be up: wait for the wipe's own.
  await page.waitForFunction(() => /deleted|удалены/.test(document.getElementById("toast-text").textContent), null,
    { timeout: 5000, polling: 20 }).catch(() => {});
  assert.equal(await page.isVisible("#toast"), true);
  assert.match(await page.textContent("#toast-text"), /^(All notes were deleted\.|Все заметки удалены\.)$/);
  assert.deepEqual(page.problems, []);
});

test("a setting changed keeps the open note's caret, selection and scroll, in both fields", async () => {
  const body = Array.from({ length: 300 }, (_, i) => "line " + i).join("\n");
  for (const lineField of [false, true]) {
    const page = await openPage(browser, { store: storeWith([note("a", "A title here", body, 1e12)]) }, { lineField });
    await page.waitForSelector("#app:not([hidden])");
    await page.click("#note-body");
    await page.$eval("#note-title", (el) => el.setSelectionRange(2, 7));
    await page.$eval("#note-body", (el) => { el.setSelectionRange(1500, 1504); el.scrollTop = 2000; });
    const place = () => page.evaluate(() => {
      const [title, text] = [document.getElementById("note-title"), document.getElementById("note-body")];
      return [title.selectionStart, title.selectionEnd, text.selectionStart, text.selectionEnd, Math.round(text.scrollTop)];
    });
    const before = await place();
    assert.equal(before[4] > 1000, true, "scrolled");
    await page.click("#btn-settings");
    for (const [id, value] of [["set-theme", "dark"], ["set-lang", "ru"], ["set-spelling", "off"]]) {
      await page.selectOption("#" + id, value);
      assert.deepEqual(await place(), before, `${id}, ${lineField ? "lines" : "text area"}`);
    }
    await page.keyboard.press("Escape");
    assert.deepEqual(await place(), before);
    assert.deepEqual(page.problems, []);
  }
});
