// What a save sends: only what changed since the host's copy, the whole
// document when that copy is not known, and the same document either way.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const lastSave = (page) => page.evaluate(() => window.__fake.state.calls.filter((c) => c[0].startsWith("save")).pop());

// 2,500 notes make a store of over a megabyte, which is what a whole save would show.
test("an edit among thousands of notes sends that note, not the store", async () => {
  const notes = Array.from({ length: 2500 }, (_, i) => note("n" + i, "Note " + i, "body ".repeat(100), 1e12 + i));
  const page = await openPage(browser, { store: storeWith(notes) });
  await page.waitForSelector("#app:not([hidden])", { timeout: 10000 });
  const wholeSize = JSON.stringify((await saved(page)).doc).length;

  const cases = [
    ["a character typed", async () => { await page.focus("#note-body"); await page.keyboard.type("!"); }],
    ["a pin", () => page.click("#btn-pin")],
    ["a new note", () => page.keyboard.press("Control+n")],
    ["a deletion", () => page.click("#btn-delete")],
    ["a setting", async () => {
      await page.click("#btn-settings");
      await page.selectOption("#set-theme", "dark");
      await page.keyboard.press("Escape");
    }],
  ];
  for (const [what, act] of cases) {
    const before = await page.evaluate(() => window.__fake.saveCount());
    await act();
    await page.keyboard.press("Control+s");
    await page.waitForFunction((n) => window.__fake.saveCount() > n && !document.querySelector(
      '#save-status[data-state="saving"], #save-status[data-state="pending"]'), before);
    const [method, , size] = await lastSave(page);
    assert.equal(method, "saveChanges", what);
    assert.ok(size < 2000, `${what}: ${size} bytes sent`);
  }
  // What the host holds is what the page shows: the same as a whole save.
  const shown = await page.evaluate(() => JSON.stringify(Doc.toSave(Doc.entries())));
  assert.equal(JSON.stringify((await saved(page)).doc), shown);
  assert.ok(wholeSize > 1e6);
});

test("when the host's copy is not known, the whole document goes", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "One", "1", 2e12), note("b", "Two", "2", 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  const cases = [
    ["a refused save", () => page.evaluate(() => window.__fake.setFailSave("Error: permission denied"))],
    ["a save never answered", async () => {
      await page.evaluate(() => window.__fake.setHang("save", true));
      await page.evaluate(() => { Host.TIMEOUT_MS = 300; });
    }],
  ];
  for (const [what, arrange] of cases) {
    await arrange();
    await page.fill("#note-body", what);
    await page.keyboard.press("Control+s");
    await page.waitForSelector('#save-status[data-state="failed"]');
    await page.evaluate(() => { window.__fake.setFailSave(null); window.__fake.setHang("save", false); });
    await page.keyboard.press("Control+s");
    await page.waitForSelector('#save-status[data-state="saved"]');
    assert.equal((await lastSave(page))[0], "saveStore", what);
    assert.equal((await saved(page)).doc.notes.find((n) => n.id === "a").body, what);
    // And the next one is changes again.
    await page.fill("#note-body", what + "!");
    await page.keyboard.press("Control+s");
    await page.waitForFunction((text) => window.__fake.saved().doc.notes.find((n) => n.id === "a").body === text,
      what + "!");
    assert.equal((await lastSave(page))[0], "saveChanges", what);
  }
});
