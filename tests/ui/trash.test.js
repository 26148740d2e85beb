// Trash: delete, restore where it was with its tags, delete for good, empty
// Trash, the 30-day purge at unlock, and search that leaves Trash alone.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const DAY = 86400e3;
const rowIds = (page) => page.$$eval("#note-list .note-row", (rows) => rows
  .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index)).map((r) => r.dataset.id));
const savedIds = async (page) => (await saved(page)).doc.notes.map((n) => n.id + (n.deleted ? "(trash)" : ""));

test("a deleted note waits in Trash with its date, and comes back where it was, tags intact", async () => {
  const start = new Date("2030-03-10T09:00:00Z").getTime();
  const page = await openPage(browser, {
    store: storeWith([note("a", "Alpha", "", start - 1000), note("b", "Beta", "beta text", start - 2000, { tags: ["work"] }),
      note("c", "Gamma", "", start - 3000)]),
  }, { clock: start });
  await page.waitForSelector("#app:not([hidden])");
  await page.click('.note-row[data-id="b"]');
  await page.click("#btn-delete");
  await page.clock.runFor(1500);
  assert.deepEqual(await savedIds(page), ["a", "b(trash)", "c"]);
  assert.deepEqual(await rowIds(page), ["a", "c"]);
  assert.equal(await page.textContent("#count-trash"), "1");
  assert.equal(await page.$$eval(".tag-view", (t) => t.length), 0, "a tag of notes in Trash only is not listed");
  // Search ignores Trash outside it.
  await page.fill("#search", "beta");
  await page.clock.runFor(200);
  assert.deepEqual(await rowIds(page), []);

  await page.click("#view-trash");
  await page.clock.runFor(200);
  assert.deepEqual(await rowIds(page), ["b"], "search works inside Trash");
  assert.match(await page.textContent('.note-row[data-id="b"] .row-date'), /^deleted \d\d:\d\d$/);
  assert.match(await page.textContent("#trash-actions"), /deleted for good after 30 days/);
  assert.equal(await page.$eval("#note-body", (el) => el.readOnly), true);
  assert.equal(await page.isVisible("#tag-input"), false);
  await page.click("#btn-restore");
  await page.clock.runFor(1500);
  assert.deepEqual(await savedIds(page), ["a", "b", "c"]);
  assert.deepEqual((await saved(page)).doc.notes[1].tags, ["work"]);
  await page.click("#view-all");
  await page.fill("#search", "");
  await page.clock.runFor(200);
  assert.deepEqual(await rowIds(page), ["a", "b", "c"], "back in its place");
  assert.deepEqual(page.problems, []);
});

test("deleting for good and emptying Trash ask first", async () => {
  const now = Date.now();
  const page = await openPage(browser, {
    store: storeWith([note("a", "Kept", "", now), note("b", "Gone 1", "", now, { deleted: now - DAY }),
      note("c", "Gone 2", "", now, { deleted: now - 2 * DAY }), note("d", "Gone 3", "", now, { deleted: now - 3 * DAY })]),
  });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#view-trash");
  assert.deepEqual(await rowIds(page), ["b", "c", "d"]);
  await page.click("#btn-forever");
  assert.equal(await page.textContent("#ask-title"), "Delete this note forever?");
  await page.keyboard.press("Escape");
  assert.deepEqual(await rowIds(page), ["b", "c", "d"]);
  // The Delete key in the list does the same in Trash.
  await page.focus("#note-list");
  await page.keyboard.press("Delete");
  await page.click("#ask-ok");
  await page.waitForFunction(() => window.__fake.saved().doc.notes.length === 3);
  assert.deepEqual(await rowIds(page), ["c", "d"]);

  await page.click("#btn-trash-empty");
  assert.equal(await page.textContent("#ask-text"), "2 notes will be deleted for good.");
  await page.click("#ask-ok");
  await page.waitForFunction(() => window.__fake.saved().doc.notes.length === 1);
  assert.deepEqual(await savedIds(page), ["a"]);
  assert.equal(await page.textContent("#list-empty-title"), "Trash is empty");
  assert.equal(await page.evaluate(() => document.activeElement.id), "btn-new");
  assert.deepEqual(page.problems, []);
});

test("notes in Trash for more than 30 days are removed at unlock", async () => {
  const start = new Date("2030-05-01T12:00:00Z").getTime();
  const page = await openPage(browser, {
    store: storeWith([
      note("fresh", "Fresh", "", start),
      note("day29", "29 days", "", start - 40 * DAY, { deleted: start - 29 * DAY }),
      note("day31", "31 days", "", start - 40 * DAY, { deleted: start - 31 * DAY }),
    ], {}, "2468"),
  }, { clock: start });
  const unlock = async () => {
    await page.fill("#lock-pin", "2468");
    await page.click("#lock-submit");
    await page.waitForSelector("#app:not([hidden])");
  };
  await unlock();
  await page.clock.runFor(1500);
  assert.deepEqual(await savedIds(page), ["fresh", "day29(trash)"]);
  // Two days later, at the next unlock, the other one goes too.
  await page.keyboard.press("Control+l");
  await page.waitForSelector("#lock-screen:not([hidden])");
  await page.clock.setSystemTime(start + 2 * DAY);
  await unlock();
  await page.clock.runFor(1500);
  assert.deepEqual(await savedIds(page), ["fresh"]);
});

test("a wrong clock may delay the 30-day purge but never hasten it", async () => {
  const now = new Date("2030-05-01T12:00:00Z").getTime();
  const setBack = new Date("2001-09-09T01:46:40Z").getTime();
  // Notes in Trash as an earlier run stamped them; the clock at unlock is right, or set back.
  const cases = [
    ["deleted while the clock stood years behind, edited a day ago", { updated: now - DAY, deleted: setBack }, true],
    ["deleted and edited years behind, created a day ago", { created: now - DAY, updated: setBack, deleted: setBack }, true],
    ["deleted while the clock stood ahead", { updated: now - 40 * DAY, deleted: now + 5 * DAY }, true],
    ["29 days in Trash", { updated: now - 40 * DAY, deleted: now - 29 * DAY }, true],
    ["31 days in Trash", { updated: now - 40 * DAY, deleted: now - 31 * DAY }, false],
    ["31 days in Trash, edited just before", { updated: now - 31 * DAY - 60e3, deleted: now - 31 * DAY }, false],
  ];
  for (const clock of ["right", "set back"]) {
    const notes = [note("live", "Live", "", now - DAY)].concat(cases.map(([what, stamps], i) =>
      ({ ...note("t" + i, what, "", now - 50 * DAY), ...stamps })));
    const page = await openPage(browser, { store: storeWith(notes) }, { clock: clock === "right" ? now : setBack });
    await page.waitForSelector("#app:not([hidden])");
    await page.clock.runFor(1500);
    await page.keyboard.press("Control+s");
    await page.clock.runFor(1500);
    const left = new Set((await saved(page)).doc.notes.map((n) => n.id));
    for (const [i, [what, , kept]] of cases.entries()) {
      assert.equal(left.has("t" + i), kept || clock === "set back", `${what}, the clock ${clock} at unlock`);
    }
    await page.close();
  }

  // Deleted while the clock stands years behind: the stamp is no earlier than
  // the newest time the notes hold, and the 30 days count from there.
  const page = await openPage(browser, {
    store: storeWith([note("a", "Kept", "", now - DAY), note("b", "Deleted", "", now - 2 * DAY)], {}, "2468"),
  }, { clock: setBack });
  const unlock = async () => {
    await page.fill("#lock-pin", "2468");
    await page.click("#lock-submit");
    await page.waitForSelector("#app:not([hidden])");
  };
  const relock = async (at) => {
    await page.keyboard.press("Control+l");
    await page.waitForSelector("#lock-screen:not([hidden])");
    await page.clock.setSystemTime(at);
    await unlock();
    await page.clock.runFor(1500);
  };
  await unlock();
  await page.click('.note-row[data-id="b"]');
  await page.click("#btn-delete");
  await page.clock.runFor(1500);
  assert.ok((await saved(page)).doc.notes[1].deleted >= now - DAY, "stamped no earlier than the notes' newest time");
  await relock(now + 2 * DAY);
  assert.deepEqual(await savedIds(page), ["a", "b(trash)"], "two days after the clock was put right");
  await relock(now + 31 * DAY);
  assert.deepEqual(await savedIds(page), ["a"], "over 30 days in Trash, counted from the notes' newest time");
  assert.deepEqual(page.problems, []);
});
