// Backups from the page: one asked for before each risky step (without the
// step waiting for it), Settings → Data → Backups, a backup opened read-only
// (with its own PIN when the current one does not open it), a note copied
// back as a new note, and "Restore all" with its counts, a backup first, and
// its undo.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const DAY = 86400e3;
const calls = (page) => page.evaluate(() => window.__fake.state.calls.map((c) => c[0] + (c[0] === "backupNow" ? ":" + c[1] : "")));
const rowIds = (page) => page.$$eval("#note-list .note-row", (rows) => rows
  .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index)).map((r) => r.dataset.id));
const waitFor = async (page, check) => {
  for (let i = 0; i < 100 && !(await check()); i++) await page.waitForTimeout(20);
};

test("each risky step asks for a backup before its save, and goes on without waiting", async () => {
  const now = Date.now();
  const page = await openPage(browser, {
    store: storeWith([note("a", "Kept", "", now), note("old", "Old", "", now - 41 * DAY, { deleted: now - 40 * DAY }),
      note("b", "In Trash", "", now, { deleted: now - DAY })], {}, "1234"),
  });
  await page.fill("#lock-pin", "1234");
  await page.press("#lock-pin", "Enter");
  await page.waitForSelector("#app:not([hidden])");
  // The 30-day purge at unlock.
  await waitFor(page, async () => (await saved(page))?.doc.notes.length === 2);
  let seen = await calls(page);
  assert.ok(seen.indexOf("backupNow:before-purge") > seen.indexOf("unlock"), seen.join());
  assert.ok(seen.indexOf("backupNow:before-purge") < seen.findIndex((c) => c.startsWith("save")), seen.join());

  // Emptying Trash.
  await page.click("#view-trash");
  await page.click("#btn-trash-empty");
  await page.click("#ask-ok");
  await waitFor(page, async () => (await saved(page)).doc.notes.length === 1);
  seen = await calls(page);
  const emptied = seen.indexOf("backupNow:before-empty-trash");
  assert.ok(emptied > 0 && seen.slice(emptied).some((c) => c.startsWith("save")), seen.join());

  // A PIN change; a failed backup does not stop it.
  await page.evaluate(() => window.__fake.setFailBackup("the disk is full"));
  await page.click("#btn-settings");
  await page.click("#btn-change-pin");
  await page.fill("#pin-current", "1234");
  await page.fill("#pin-new", "5678");
  await page.fill("#pin-repeat", "5678");
  await page.click("#pin-submit");
  await waitFor(page, async () => (await saved(page)).pin === "5678");
  assert.equal((await saved(page)).pin, "5678");
  assert.ok((await calls(page)).includes("backupNow:before-pin-change"));
  // Settings → Data shows the failure, when next opened.
  await page.waitForSelector("#pin-dialog", { state: "hidden" });  // the change is done with
  await page.keyboard.press("Escape");
  await page.waitForSelector("#settings-dialog", { state: "hidden" });
  await page.click("#btn-settings");
  await page.waitForSelector("#backup-failure:not([hidden])");
  assert.match(await page.textContent("#backup-failure"), /the disk is full/);
  assert.deepEqual(page.problems, []);
});

test("Settings → Data lists the backups and takes one by hand", async () => {
  const now = Date.now();
  const page = await openPage(browser, { store: storeWith([note("a", "Alpha", "", now)]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-settings");
  await waitFor(page, async () => (await page.textContent("#backup-status")) !== "");
  assert.match(await page.textContent("#backup-status"), /^No backups yet\. 0 backups, 0 B\.$/);
  await page.click("#btn-backup-now");
  await page.waitForSelector(".backup-item");
  assert.match(await page.textContent("#backup-status"), /^Last backup: .+ \(by hand\)\. 1 backup, \d+ B\.$/);
  assert.match(await page.textContent(".backup-item .backup-reason"), /^by hand$/);
  assert.equal(await page.textContent("#toast-text"), "Backup taken.");
  assert.deepEqual(page.problems, []);
});

test("a backup opens read-only; a note comes back as a new one; Restore all says what it does, backs up first and is undone", async () => {
  const now = Date.now();
  const page = await openPage(browser, {
    store: storeWith([note("a", "Alpha", "now", now), note("c", "Gamma", "", now - 5000)], {}, "new1"),
  });
  // A backup from before the PIN changed: Alpha as it was, Beta since deleted for good.
  await page.evaluate((n) => window.__fake.addBackup({ name: "orvenda-backup-1-daily.zip", time: n - 3 * 86400e3, pin: "old1",
    text: JSON.stringify({ settings: { lang: "ru", theme: "dark", has_pin: true },
      notes: [{ id: "a", title: "Alpha", body: "then", created: 1, updated: 2, pinned: false },
        { id: "b", title: "Beta", body: "lost", created: 1, updated: 3, pinned: false }] }) }), now);
  await page.fill("#lock-pin", "new1");
  await page.press("#lock-pin", "Enter");
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-settings");
  await page.waitForSelector(".backup-item button");
  await page.click(".backup-item button");
  // The current PIN does not open it: its own is asked for, hidden as typed.
  await page.waitForSelector("#ask-dialog[open]");
  assert.equal(await page.getAttribute("#ask-input", "type"), "password");
  await page.fill("#ask-input", "old1");
  await page.click("#ask-ok");
  await page.waitForSelector("#backup-banner:not([hidden])");
  assert.match(await page.textContent("#backup-banner-text"), /^Backup of .+, read-only\.$/);
  assert.deepEqual((await rowIds(page)).sort(), ["a", "b"]);
  assert.equal(await page.getAttribute("html", "lang"), "en", "the settings of now stay");
  await page.click('.note-row[data-id="b"]');
  assert.equal(await page.$eval("#note-body", (el) => el.value), "lost");
  assert.equal(await page.$eval("#note-body", (el) => el.readOnly), true);

  // Copy Beta back: a new note among the current ones.
  await page.click("#btn-backup-copy");
  await page.waitForSelector("#backup-banner", { state: "hidden" });
  await waitFor(page, async () => (await saved(page)).doc.notes.length === 3);
  const afterCopy = (await saved(page)).doc.notes;
  assert.deepEqual(afterCopy.map((n) => n.title), ["Alpha", "Gamma", "Beta"]);
  assert.notEqual(afterCopy[2].id, "b");
  assert.equal(afterCopy[0].body, "now", "nothing written over");
  assert.equal((await saved(page)).pin, "new1");

  // Restore all: Gamma and the copy removed, Beta added, Alpha changed.
  await page.click("#btn-settings");
  await page.waitForSelector(".backup-item button");
  await page.click(".backup-item button");
  await page.fill("#ask-input", "old1");
  await page.click("#ask-ok");
  await page.waitForSelector("#backup-banner:not([hidden])");
  await page.click("#btn-backup-restore");
  await page.waitForSelector("#ask-dialog[open]");
  assert.match(await page.textContent("#ask-text"), /: 1 added, 2 removed, 1 changed\./);
  await page.click("#ask-ok");
  await waitFor(page, async () => (await saved(page))?.doc.notes.length === 2);
  const restored = await saved(page);
  assert.deepEqual(restored.doc.notes.map((n) => n.id + ":" + n.body), ["a:then", "b:lost"]);
  assert.equal(restored.pin, "new1", "the current PIN stays");
  assert.equal(restored.doc.settings.theme, "light", "and so do the settings");
  const taken = await page.evaluate(() => window.__fake.state.backups[0]);
  assert.equal(taken.reason, "before-restore");
  assert.deepEqual(JSON.parse(taken.text).notes.map((n) => n.title), ["Alpha", "Gamma", "Beta"]);
  // Undo.
  assert.equal(await page.textContent("#toast-text"), "The backup was restored.");
  await page.click("#toast-action");
  await waitFor(page, async () => (await saved(page)).doc.notes.length === 3);
  assert.deepEqual((await saved(page)).doc.notes.map((n) => n.title), ["Alpha", "Gamma", "Beta"]);
  assert.equal((await saved(page)).doc.notes[0].body, "now");
  assert.deepEqual(page.problems, []);
});

test("Restore all asks again when no backup of the notes as they are could be taken", async () => {
  const now = Date.now();
  const page = await openPage(browser, { store: storeWith([note("a", "Alpha", "", now)]) });
  await page.evaluate(() => window.__fake.addBackup({ name: "orvenda-backup-2-daily.zip", time: 2, pin: "",
    text: JSON.stringify({ settings: {}, notes: [] }) }));
  await page.waitForSelector("#app:not([hidden])");
  await page.evaluate(() => window.__fake.setFailBackup("no room"));
  await page.click("#btn-settings");
  await page.waitForSelector(".backup-item button");
  await page.click(".backup-item button");
  await page.waitForSelector("#backup-banner:not([hidden])");
  await page.click("#btn-backup-restore");
  await page.click("#ask-ok");
  await waitFor(page, async () => /no room/.test(await page.textContent("#ask-text")));
  assert.match(await page.textContent("#ask-text"), /could not be backed up \(no room\)\. Restore anyway\?/);
  await page.click("#ask-cancel");
  await page.waitForTimeout(100);
  assert.equal((await saved(page)).doc.notes.length, 1, "nothing restored");
  assert.equal(await page.isVisible("#backup-banner"), true);
  await page.click("#btn-backup-close");
  assert.deepEqual(await rowIds(page), ["a"]);
  assert.deepEqual(page.problems, []);
});
