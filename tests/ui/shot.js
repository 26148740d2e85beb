// Screenshots of the page with the fake host, for looking at the design.
// Usage: node shot.js OUT_DIR
"use strict";
const path = require("node:path");
const { launch, openPage, storeWith, note } = require("./helpers");

(async () => {
  const out = process.argv[2] || ".";
  const browser = await launch();
  const now = Date.now();
  const notes = [
    note("a", "Shopping list", "Milk, bread, coffee beans\nApples\nOlive oil", now - 3600e3, { pinned: true }),
    note("b", "Project ideas", "A small tool that turns plain text lists into calendars.\n\nAlso: try the new keyboard layout.", now - 7200e3),
    note("c", "Meeting notes — March", "Discussed the release plan. Next steps: testing on Windows and Linux.", now - 86400e3 * 3),
    note("d", "", "Untitled thought about the garden and tomatoes.", now - 86400e3 * 40),
    note("e", "Books to read", "1. The Left Hand of Darkness\n2. Piranesi", now - 86400e3 * 400),
  ];
  for (const [theme, lang] of [["light", "en"], ["dark", "ru"]]) {
    const page = await openPage(browser, { store: storeWith(notes, { theme, lang }) });
    await page.waitForSelector("#app:not([hidden])");
    await page.screenshot({ path: path.join(out, `page-${theme}.png`) });
    await page.click("#btn-settings");
    await page.screenshot({ path: path.join(out, `settings-${theme}.png`) });
    await page.close();
  }
  const page = await openPage(browser, { store: storeWith([], { has_pin: true }, "1234") });
  await page.waitForSelector("#lock-screen:not([hidden])");
  await page.fill("#lock-pin", "0000");
  await page.click("#lock-submit");
  await page.waitForSelector("#lock-error:not(:empty)");
  await page.screenshot({ path: path.join(out, "lock.png") });
  const empty = await openPage(browser, {});
  await empty.waitForSelector("#app:not([hidden])");
  await empty.screenshot({ path: path.join(out, "empty.png") });
  console.log("problems:", page.problems, empty.problems);
  await browser.close();
})();
