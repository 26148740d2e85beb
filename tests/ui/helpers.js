// Shared set-up for the page tests: one headless browser per test file, a
// fresh page per test with the in-memory host injected before the page loads.
"use strict";
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { chromium } = require("playwright-core");

const ROOT = path.resolve(__dirname, "..", "..");
const PAGE_URL = pathToFileURL(path.join(ROOT, "ui", "index.html")).href;
const FAKE_HOST = path.join(__dirname, "fake_host.js");

// Chromium keeps the last --disable-features it is given, so this one names
// Playwright's own list as well. The two omnibox popups are the browser's
// own pages, made for every new window, which is every test's page here:
// without them the suite takes about a third less time and CPU.
const PLAYWRIGHT_DISABLED_FEATURES = ["AimEnabled", "AvoidCorsURLLoaderRestartOnRedirect",
  "AvoidUnnecessaryBeforeUnloadCheckSync", "DestroyProfileOnBrowserClose", "HttpsFirstBalancedModeAutoEnable",
  "HttpsUpgrades", "LensOverlay", "MediaRouter", "NetworkTimeServiceQuerying", "OptimizationHints", "PaintHolding",
  "PreconnectToSearch", "SuppressFullscreenFromUnfocusedView", "TcpPortRandomizationWin",
  "ThirdPartyStoragePartitioning"];
const DISABLED_FEATURES = [...PLAYWRIGHT_DISABLED_FEATURES, "WebUIOmniboxPopup", "WebUIOmniboxAimPopup"];

async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--disable-features=" + DISABLED_FEATURES.join(",")],
  });
}

// WebKitGTK's user agent: the page takes its text field of one block per
// line there (ui/views/line_field.js), and keeps the text area in Chromium.
// PAGE_TEXT_FIELD=lines runs every test with that field.
const WEBKITGTK_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15";
const LINE_FIELD = process.env.PAGE_TEXT_FIELD === "lines";

// Opens the page with the fake host. options: config for the host,
// clock (install page.clock before load), viewport, colorScheme, locale
// (Russian unless told), init (a function run in the page before its
// scripts), lineField (the text field of one block per line, as in WebKitGTK).
async function openPage(browser, config = {}, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1100, height: 720 },
    colorScheme: options.colorScheme || "light",
    // The system's language, which a first run takes up.
    locale: options.locale || "ru-RU",
    ...(options.lineField || LINE_FIELD ? { userAgent: WEBKITGTK_AGENT } : {}),
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("dialog", (dialog) => {
    problems.push("unexpected dialog: " + dialog.message());
    dialog.dismiss();
  });
  if (options.clock) await page.clock.install({ time: options.clock });
  await page.addInitScript((cfg) => { window.__fakeHostConfig = cfg; }, config);
  await page.addInitScript({ path: FAKE_HOST });
  if (options.init) await page.addInitScript(options.init);
  await page.goto(PAGE_URL);
  page.problems = problems;
  return page;
}

// A stored document with the given notes and settings.
function storeWith(notes, settings = {}, pin = "") {
  const has_pin = pin !== "";
  return {
    pin,
    doc: { settings: { lang: "en", theme: "light", has_pin, ...settings }, notes },
  };
}

function note(id, title, body, updated, extra = {}) {
  return { id, title, body, created: updated - 1000, updated, pinned: false, ...extra };
}

const saved = (page) => page.evaluate(() => window.__fake.saved());

module.exports = { launch, openPage, storeWith, note, saved, PAGE_URL };
