// The reading view's and History's libraries come with their first use, not
// at start: the page holds none of them until then, and the first use works
// as any other, keys pressed while they load included.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");
const { codedOnTheirOwn, decodeVersions, packed } = require("./history_decode");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const BODY = "# Plan\n\n- [ ] milk\n- [x] bread\n\nSome **strong** text.";

// What the page holds of the libraries: their globals and their script elements.
const held = (page) => page.evaluate(() => ({
  markdownit: typeof window.markdownit, DOMPurify: typeof window.DOMPurify, Diff: typeof window.Diff,
  scripts: [...document.querySelectorAll("script[src]")].map((s) => s.getAttribute("src")).filter((s) => s.startsWith("vendor/")),
}));

// Holds back the libraries' scripts as the page adds them, until the test
// lets them go with window.__releaseLibraries(): keys pressed and notes
// switched while a library loads, as slowly as the test likes.
const holdLibraries = () => {
  const held = [];
  const append = Node.prototype.appendChild;
  Node.prototype.appendChild = function (child) {
    if (child instanceof HTMLScriptElement && child.src.includes("/vendor/") && !window.__released) {
      held.push([this, child]);
      return child;
    }
    return append.call(this, child);
  };
  window.__releaseLibraries = () => {
    window.__released = true;
    for (const [parent, child] of held.splice(0)) append.call(parent, child);
  };
};

test("nothing of the libraries is loaded at start, after unlock, in the editor or the list; a pointer over the reading button starts its own", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Plan", BODY, 1e12, {
    versions: [{ title: "Plan", body: "- [ ] milk", time: 1e11 }] })]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.fill("#note-body", BODY + "\nmore");
  await page.click('.note-row[data-id="a"]');
  await page.waitForTimeout(300);
  assert.deepEqual(await held(page), { markdownit: "undefined", DOMPurify: "undefined", Diff: "undefined", scripts: [] });
  // A pointer over the reading view's button starts its library, and opens nothing.
  await page.hover("#btn-read");
  await page.waitForFunction(() => Library.ready("markdown"));
  assert.equal(await page.getAttribute("#btn-read", "aria-pressed"), "false");
  assert.equal(await page.isVisible("#note-body"), true);
  assert.deepEqual(page.problems, []);
});

test("Ctrl+E pressed again while the library loads: each press counts, in order, and the library comes once", async () => {
  // [presses, the reading view on afterwards]
  for (const [presses, on] of [[1, true], [2, false], [3, true]]) {
    const page = await openPage(browser, { store: storeWith([note("a", "Plan", BODY, 1e12)]) }, { init: holdLibraries });
    await page.waitForSelector("#app:not([hidden])");
    await page.focus("#note-body");
    for (let i = 0; i < presses; i++) await page.keyboard.press("Control+e");
    // The view is on or off at once, as a lock would keep it; its content comes with the library.
    assert.equal(await page.getAttribute("#btn-read", "aria-pressed"), String(on), `${presses} presses, held`);
    assert.equal(await page.evaluate(() => Lock.keepPlace() || Doc.settings.place.reading === true), on);
    await page.evaluate(() => window.__releaseLibraries());
    await page.waitForFunction(() => Library.ready("markdown"));
    await page.waitForTimeout(50);
    assert.equal(await page.isVisible("#note-view"), on, `${presses} presses`);
    assert.equal(await page.isVisible("#note-body"), !on, `${presses} presses`);
    assert.equal(await page.getAttribute("#btn-read", "aria-pressed"), String(on));
    assert.deepEqual((await held(page)).scripts, ["vendor/markdown-it.min.js", "vendor/purify.min.js"]);
    if (!on) await page.keyboard.press("Control+e"); // once loaded, at once
    assert.deepEqual(await page.$$eval("#note-view input.task-box", (b) => b.map((x) => x.checked)), [false, true]);
    assert.equal(await page.textContent("#note-view strong"), "strong");
    // And the field comes back with the text as it was.
    await page.keyboard.press("Control+e");
    assert.equal(await page.$eval("#note-body", (el) => el.value), BODY);
    assert.deepEqual(page.problems, []);
  }
});

test("a reading view kept at lock opens at unlock, rendered as soon as its library is there", async () => {
  const store = storeWith([note("a", "Plan", BODY, 1e12), note("b", "Other", "text", 2e12)],
    { place: { note: "a", view: "all", reading: true } });
  const page = await openPage(browser, { store });
  await page.waitForSelector("#note-view input.task-box");
  assert.equal(await page.isVisible("#note-body"), false);
  assert.equal(await page.getAttribute("#btn-read", "aria-pressed"), "true");
  assert.equal(await page.textContent("#note-view h1"), "Plan");
  // Ticking writes back as on any later opening.
  await page.click("#note-view input.task-box >> nth=0");
  assert.equal(await page.evaluate(() => Doc.noteById("a").body), BODY.replace("- [ ] milk", "- [x] milk"));
  // Switching notes before the library came renders the note switched to, not the first.
  const racing = await openPage(browser, { store }, { init: holdLibraries });
  await racing.waitForSelector("#app:not([hidden])");
  await racing.click('.note-row[data-id="b"]');
  await racing.evaluate(() => window.__releaseLibraries());
  await racing.waitForSelector("#note-view p");
  await racing.waitForTimeout(50);
  assert.equal((await racing.textContent("#note-view")).trim(), "text");
  assert.deepEqual([...page.problems, ...racing.problems], []);
});

test("the History panel paints its first differences once jsdiff is there, and restores", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "List", "milk\nbread", 2e12, {
    versions: [{ title: "List", body: "milk\nbutter", time: 1e12 }] })]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-history");
  await page.waitForSelector("#history-diff .diff-line");
  assert.deepEqual(await page.$$eval("#history-diff .diff-line", (ls) => ls.map((l) => l.textContent)),
    [" milk", "−butter", "+bread"]);
  assert.deepEqual((await held(page)).scripts, ["vendor/diff.min.js"], "only jsdiff");
  await page.click("#history-restore");
  assert.equal(await page.$eval("#note-body", (el) => el.value), "milk\nbutter");
  assert.deepEqual(page.problems, []);
});

test("a library that fails to load says so in the view, and the next opening tries again", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Plan", BODY, 1e12)], { lang: "en" }) });
  await page.waitForSelector("#app:not([hidden])");
  await page.evaluate(() => { Library.FILES.markdown = ["vendor/missing.js"]; });
  await page.keyboard.press("Control+e");
  await page.waitForFunction(() => document.getElementById("note-view").textContent !== "");
  assert.equal(await page.textContent("#note-view"), "Part of the app could not be loaded. Restart it.");
  assert.equal(await page.evaluate(() => document.querySelectorAll('script[src="vendor/missing.js"]').length), 0);
  await page.keyboard.press("Control+e");
  assert.equal(await page.$eval("#note-body", (el) => el.value), BODY, "the text is untouched");
  await page.evaluate(() => { Library.FILES.markdown = ["vendor/markdown-it.min.js", "vendor/purify.min.js"]; });
  await page.keyboard.press("Control+e");
  await page.waitForSelector("#note-view input.task-box");
  // The engine's own report of the missing file, and nothing else.
  assert.ok(page.problems.every((p) => /ERR_FILE_NOT_FOUND|missing\.js/.test(p)), page.problems.join("\n"));
});

test("packed versions wait for the deflate library: a failed load opens nothing and says so, the next unlock opens all; without it, other forms work", async () => {
  const versions = [1, 2, 3].map((k) => ({ title: "Plan", body: "- [ ] milk\n".repeat(k), time: 1e12 + k }));
  const a = note("a", "Plan", BODY, 2e12);
  const unlock = async (page) => {
    await page.waitForSelector("#lock-submit:not([disabled])");
    await page.fill("#lock-pin", "1234");
    await page.press("#lock-pin", "Enter");
  };
  const missing = () => { Library.FILES.deflate = ["vendor/missing.js"]; };
  const onlyMissing = (page) => assert.ok(page.problems.every((p) => /ERR_FILE_NOT_FOUND|missing\.js/.test(p)), page.problems.join("\n"));

  const page = await openPage(browser, { store: storeWith([{ ...a, versions: packed(a, versions) }, note("b", "B", "", 1e12)],
    { lang: "en" }, "1234") });
  await page.waitForSelector("#lock-pin");
  await page.evaluate(missing);
  await unlock(page);
  await page.waitForFunction(() => document.getElementById("lock-error").textContent !== "");
  assert.equal(await page.textContent("#lock-error"), await page.evaluate(() => Util.t("libraryFailed")));
  assert.equal(await page.isVisible("#app"), false);
  const calls = await page.evaluate(() => window.__fake.state.calls.map((c) => c[0]));
  assert.deepEqual(calls.filter((c) => c !== "checkMeta"), ["unlock", "lock"], "the host forgets the session; nothing saved");
  await page.evaluate(() => { Library.FILES.deflate = ["vendor/fflate.min.js"]; });
  await unlock(page);
  await page.waitForSelector("#app:not([hidden])");
  assert.deepEqual(await page.evaluate(() => History.of(Doc.noteById("a")).map(({ title, body, time }) => ({ title, body, time }))), versions);
  onlyMissing(page);

  // Versions each on their own (as the page stored them before packs) need no library: kept so, nothing lost.
  const old = await openPage(browser, { store: storeWith([{ ...a, versions: codedOnTheirOwn(a, versions) }, note("b", "B", "", 1e12)],
    { lang: "en" }, "1234") });
  await old.waitForSelector("#lock-pin");
  await old.evaluate(missing);
  await unlock(old);
  await old.waitForSelector("#app:not([hidden])");
  await old.fill("#note-body", "edited");
  await old.click('.note-row[data-id="b"]');
  await old.keyboard.press("Control+s");
  await old.waitForFunction(() => window.__fake.saveCount() > 0 && !Saver.dirty && !Saver.inFlight && !History.upgrading());
  const stored = (await saved(old)).doc.notes.find((n) => n.id === "a");
  assert.equal(stored.versions.length, 4, "each on its own: " + JSON.stringify(stored.versions));
  assert.deepEqual(decodeVersions(stored), [...versions, { title: "Plan", body: BODY, time: 2e12 }]);
  onlyMissing(old);
});
