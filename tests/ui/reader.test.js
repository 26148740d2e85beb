// The reading view: Markdown shown, checkboxes that write the text back, and
// no note text ever becoming markup, script or navigation.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

test("ticking a checkbox writes the mark into the text and saves", async () => {
  const body = "Shopping\r\n\r\n- [ ] milk\r\n- [x] bread\r\n  * [ ] nested\r\n> - [ ] quoted\r\n3. [ ] numbered\r\n\r\n[ ] not an item";
  const page = await openPage(browser, { store: storeWith([note("a", "List", body, 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.keyboard.press("Control+e");
  await page.waitForFunction(() => Library.ready("markdown")); // loaded on first use
  assert.equal(await page.isVisible("#note-body"), false);
  assert.equal(await page.getAttribute("#btn-read", "aria-pressed"), "true");
  const boxes = await page.$$("#note-view input.task-box");
  assert.equal(boxes.length, 5);
  assert.deepEqual(await page.$$eval("#note-view input.task-box", (b) => b.map((x) => x.checked)),
    [false, true, false, false, false]);
  await boxes[0].click();
  for (const box of boxes.slice(1)) { await page.keyboard.press("Tab"); await page.keyboard.press("Space"); }
  const want = "Shopping\r\n\r\n- [x] milk\r\n- [ ] bread\r\n  * [x] nested\r\n> - [x] quoted\r\n3. [x] numbered\r\n\r\n[ ] not an item";
  assert.equal(await page.evaluate(() => Doc.noteById("a").body), want);
  await page.waitForFunction((text) => window.__fake.saved().doc.notes[0].body === text, want);
  // The text field shows the same when one goes back to it.
  await page.keyboard.press("Control+e");
  assert.equal(await page.$eval("#note-body", (el) => el.value), want.replace(/\r\n/g, "\n"));
  assert.deepEqual(page.problems, []);
});

test("only what Markdown reads as a task item is a checkbox, and a tick writes to that item's own mark", async () => {
  // [line, whether it is a task item, and its line once every box is ticked over]
  const cases = [
    ["- \\[ ] an escaped box", false],
    ["- [ ] a task", true, "- [x] a task"],
    ["* \\[x] an escaped, ticked box", false],
    ["- - [ ] a task in a list in a list", true, "- - [x] a task in a list in a list"],
    ["1. - [x] a ticked task in a numbered item", true, "1. - [ ] a ticked task in a numbered item"],
    ["> -\t[ ] a quoted task after a tab", true, "> -\t[x] a quoted task after a tab"],
    ["- [ \\] a half-escaped box", false],
    ["- &#91; ] a box made of an entity", false],
    ["- `[ ]` a box in code", false],
  ];
  const body = cases.map(([line]) => line).join("\n\n");
  const page = await openPage(browser, { store: storeWith([note("a", "Tasks", body, 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-read");
  await page.waitForFunction(() => Library.ready("markdown")); // loaded on first use
  const boxes = await page.$$eval("#note-view input.task-box", (list) => list.map((b) => Number(b.dataset.line) / 2));
  assert.deepEqual(boxes, cases.flatMap(([, task], i) => (task ? [i] : [])));
  const count = boxes.length;
  for (let i = 0; i < count; i++) await page.click(`#note-view input.task-box >> nth=${i}`);
  assert.equal(await page.evaluate(() => Doc.noteById("a").body),
    cases.map(([line, task, ticked]) => (task ? ticked : line)).join("\n\n"));
  assert.deepEqual(page.problems, []);
});

test("headings, emphasis, lists, quotes, code and tables render; links are live only for http(s) and mailto", async () => {
  const body = [
    "# Title", "Some *soft* and **strong** text, `code` too.", "", "> quoted", "", "```", "<b>kept as text</b>", "```", "",
    "| left | right |", "|:-----|------:|", "| 1 | 2 |", "",
    "[web](https://example.com/a?b=1) [mail](mailto:me@example.com) https://example.org/bare",
  ].join("\n");
  const page = await openPage(browser, { store: storeWith([note("a", "Doc", body, 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.click("#btn-read");
  await page.waitForFunction(() => Library.ready("markdown")); // loaded on first use
  const shape = await page.$eval("#note-view", (v) => ({
    tags: [...v.querySelectorAll("*")].map((e) => e.tagName.toLowerCase()).filter((t, i, a) => a.indexOf(t) === i).sort(),
    links: [...v.querySelectorAll("a")].map((a) => [a.getAttribute("href"), a.target, a.rel]),
    code: v.querySelector("pre code").textContent,
    right: v.querySelector("td.align-right").textContent,
  }));
  assert.deepEqual(shape.tags, ["a", "blockquote", "code", "em", "h1", "p", "pre", "strong", "table", "tbody", "td", "th",
    "thead", "tr"]);
  assert.deepEqual(shape.links, [
    ["https://example.com/a?b=1", "_blank", "noopener noreferrer"],
    [null, "", ""],
    ["https://example.org/bare", "_blank", "noopener noreferrer"],
  ]);
  assert.equal(shape.code, "<b>kept as text</b>\n");
  assert.equal(shape.right, "2");
  assert.deepEqual(page.problems, []);
});

test("no text from a note becomes markup in the reading view: nothing runs, nothing navigates", async () => {
  const hostile = [
    "<script>window.__ran = 1</script>",
    "<img src=x onerror=\"window.__ran = 2\">",
    "<a href=\"javascript:window.__ran=3\">raw link</a>",
    "<iframe src=\"https://example.com\"></iframe><style>body{display:none}</style>",
    "&lt;script&gt;window.__ran = 4&lt;/script&gt; &#60;img src=x onerror=alert(1)&#62;",
    "[js](javascript:window.__ran=5) [JS](JaVaScRiPt:window.__ran=6) [ent](jav&#x61;script:window.__ran=7)",
    "[data](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==) [vb](vbscript:msgbox) [file](file:///etc/passwd)",
    "![img](javascript:window.__ran=8) ![remote](https://example.com/pixel.png) <javascript:window.__ran=9>",
    "[ref][r]", "", "[r]: javascript:window.__ran=10",
    "- [ ] <img src=x onerror=\"window.__ran=11\"> in a task",
    "[x](https://example.com \"title\\\" onmouseover=\\\"window.__ran=12\")",
  ].join("\n");
  const page = await openPage(browser, { store: storeWith([note("a", "<b onmouseover=alert(1)>t</b>", hostile, 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  const url = page.url();
  await page.keyboard.press("Control+e");
  await page.waitForFunction(() => Library.ready("markdown")); // loaded on first use
  const view = await page.$eval("#note-view", (v) => ({
    text: v.textContent,
    elements: [...v.querySelectorAll("*")].map((e) => e.tagName.toLowerCase()),
    handlers: [...v.querySelectorAll("*")].flatMap((e) => [...e.attributes].map((a) => a.name))
      .filter((n) => n.startsWith("on") || n === "style" || n === "src"),
    hrefs: [...v.querySelectorAll("a[href]")].map((a) => a.getAttribute("href")),
  }));
  for (const forbidden of ["script", "img", "iframe", "style", "b"]) assert.ok(!view.elements.includes(forbidden), forbidden);
  assert.deepEqual(view.handlers, []);
  // The address in the iframe's text and the image syntax read as plain links: nothing is loaded.
  assert.deepEqual(view.hrefs, ["https://example.com", "https://example.com/pixel.png", "https://example.com"]);
  assert.match(view.text, /<script>window.__ran = 1<\/script>/);
  assert.match(view.text, /<img src=x onerror="window.__ran = 2">/);
  // Clicking every link and text that looked like one: no script, no navigation.
  for (const link of await page.$$("#note-view a:not([href])")) await link.click();
  await page.hover("#note-view a[href]");
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.equal(page.url(), url);
  assert.deepEqual(page.problems, []);
});

test("notes read the way they were written: line breaks, images as their alt text, mailto as text, right-to-left lines", async () => {
  // [the note's text, the view's HTML once data-from and data-to are left out]
  const cases = [
    ["Купить:\nмолоко\nхлеб", '<p dir="auto">Купить:<br>\nмолоко<br>\nхлеб</p>\n'],
    ["- milk\n  with honey\n- bread", '<ul>\n<li dir="auto">milk<br>\nwith honey</li>\n<li dir="auto">bread</li>\n</ul>\n'],
    ["![a cat](https://example.com/cat.png) and ![](https://example.com/x.png)",
      '<p dir="auto"><a href="https://example.com/cat.png" target="_blank" rel="noopener noreferrer" title="https://example.com/cat.png">a cat</a>'
      + ' and <a href="https://example.com/x.png" target="_blank" rel="noopener noreferrer" title="https://example.com/x.png">https://example.com/x.png</a></p>\n'],
    ["write to [me](mailto:me@example.com)", '<p dir="auto">write to <a title="mailto:me@example.com">me</a></p>\n'],
    ["# שלום\nעולם", '<h1 dir="auto">שלום</h1>\n<p dir="auto">עולם</p>\n'],
  ];
  const page = await openPage(browser, { store: storeWith(cases.map(([body], i) => note("n" + i, "t" + i, body, 1e12 - i))) });
  await page.waitForSelector("#app:not([hidden])");
  await page.keyboard.press("Control+e");
  await page.waitForFunction(() => Library.ready("markdown")); // loaded on first use
  for (const [i, [body, html]] of cases.entries()) {
    await page.evaluate((id) => Editor.select(id, "none"), "n" + i);
    const shown = await page.$eval("#note-view", (v) => v.innerHTML.replace(/ data-(?:from|to)="\d+"/g, ""));
    assert.equal(shown, html, body);
  }
  // The live link looks like one; the mailto address reads as text.
  const colors = await page.$$eval("#note-view a", () => null).then(() => page.evaluate(() => {
    Editor.select("n2", "none");
    const live = getComputedStyle(document.querySelector("#note-view a[href]")).color;
    Editor.select("n3", "none");
    return { live, mail: getComputedStyle(document.querySelector("#note-view a")).color,
      text: getComputedStyle(document.querySelector("#note-view p")).color };
  }));
  assert.notEqual(colors.live, colors.text);
  assert.equal(colors.mail, colors.text);
  assert.equal(await page.getAttribute("#note-title", "dir"), "auto");
  // The text area takes its direction; the field of one block per line, each of its lines.
  assert.equal(await page.$eval("#note-body", (el) => (el.lineField ? [...el.children] : [el]).every((e) => e.dir === "auto")), true);
  assert.deepEqual(await page.$$eval("#note-list .row-title", (rows) => rows.map((r) => r.dir)), cases.map(() => "auto"));
  assert.deepEqual(page.problems, []);
});

test("Ctrl+N in the reading view opens the new note in the editor, and what is typed next goes into it", async () => {
  const page = await openPage(browser, { store: storeWith([note("a", "Read me", "- [ ] one\n- [ ] two", 1e12)]) });
  await page.waitForSelector("#app:not([hidden])");
  await page.keyboard.press("Control+e");
  assert.equal(await page.isVisible("#note-view"), true);
  await page.keyboard.press("Control+n");
  assert.equal(await page.isVisible("#note-body"), true);
  assert.equal(await page.isVisible("#note-view"), false);
  assert.equal(await page.getAttribute("#btn-read", "aria-pressed"), "false");
  await page.keyboard.type("Written");
  await page.keyboard.press("Enter");
  await page.keyboard.type("at once");
  const made = await page.evaluate(() => Doc.notes.filter((n) => n.id !== "a").map((n) => [n.title, n.body]));
  assert.deepEqual(made, [["Written", "at once"]]);
  assert.deepEqual(page.problems, []);
});

// [how the note is written, its lines (each line's text is unique), how far
// the caret may land from the line the view showed]
const PLACES = [
  ["paragraphs", Array.from({ length: 400 }, (_, i) => "line " + i).join("\n\n"), 0],
  // One paragraph of 400 lines, as notes are written line by line: the view
  // opens at the line, not at the paragraph's first.
  ["line by line", Array.from({ length: 400 }, (_, i) => "line " + i).join("\n"), 0],
  ["a list", Array.from({ length: 400 }, (_, i) => "- line " + i).join("\n"), 1],
  // Inline code over two lines, early on: no line break between those two,
  // and the paragraph is then found through as far down as a list.
  ["code over lines in a paragraph", Array.from({ length: 400 }, (_, i) =>
    (i < 100 && i % 10 === 1 ? "`code " : "") + "line " + i + (i < 100 && i % 10 === 2 ? "`" : "")).join("\n"), 2],
  // Fenced code: the markup puts a fence's attributes on its <code>, not on the block.
  ["fenced code", "```\n" + Array.from({ length: 400 }, (_, i) => "line " + i).join("\n") + "\n```", 1],
];

test("the reading view opens at the line the text field showed, and the field at the line the view showed: paragraphs, a note written line by line, a list, code", async () => {
  for (const [how, body, slack] of PLACES) {
    const page = await openPage(browser, { store: storeWith([note("a", "Long", body, 1e12)]) });
    await page.waitForSelector("#app:not([hidden])");
    // The line of the note whose text is at the view's top, read from what is on screen there.
    const viewTop = () => page.$eval("#note-view", (v) => {
      const box = v.getBoundingClientRect();
      const range = document.caretRangeFromPoint(box.left + 40, box.top + 8);
      // The line of the text node there (code is one node of many lines).
      const all = range.startContainer.textContent;
      const end = all.indexOf("\n", range.startOffset);
      const text = all.slice(all.lastIndexOf("\n", range.startOffset - 1) + 1, end < 0 ? all.length : end).trim();
      return Doc.noteById("a").body.split("\n").findIndex((line) => line.replace(/^- /, "") === text);
    });
    const fieldTop = () => page.$eval("#note-body", (b) =>
      Math.round(b.scrollTop / parseFloat(getComputedStyle(b).lineHeight)));
    await page.$eval("#note-body", (b) => { b.scrollTop = b.scrollHeight * 0.5; });
    const before = await fieldTop();
    await page.keyboard.press("Control+e");
    await page.waitForFunction(() => Library.ready("markdown")); // loaded on first use
    const shown = await viewTop();
    assert.ok(Math.abs(shown - before) <= 4, `${how}: the view opens at line ${shown}, the field showed ${before}`);
    // Back without moving: the field exactly as it was.
    await page.keyboard.press("Control+e");
    assert.equal(await fieldTop(), before, how);
    // Moved while reading: the field opens where the view was, with the caret there.
    await page.keyboard.press("Control+e");
    // A long note is rendered in pieces after its first screen.
    await page.waitForFunction(() => document.getElementById("note-view").textContent.includes("line 350"), null, { polling: 20 });
    await page.$eval("#note-view", (v) => {
      const walker = document.createTreeWalker(v, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !/(?:^|\n)line 350(?:\n|$)/.test(node.data.trim())) node = walker.nextNode();
      const range = document.createRange();
      const at = node.data.indexOf("line 350");
      range.setStart(node, at);
      range.setEnd(node, at + "line 350".length);
      v.scrollTop += range.getBoundingClientRect().top - v.getBoundingClientRect().top - 4;
    });
    const line = await page.evaluate(() => Doc.noteById("a").body.split("\n").findIndex((l) => l.endsWith("line 350")));
    assert.equal(await viewTop(), line, how);
    await page.keyboard.press("Control+e");
    const back = await fieldTop();
    assert.ok(Math.abs(back - line) <= 4, `${how}: the field opens at line ${back}, the view showed ${line}`);
    const caret = await page.$eval("#note-body", (b) => b.value.slice(0, b.selectionStart).split("\n").length - 1);
    assert.ok(Math.abs(caret - line) <= slack, `${how}: the caret is on line ${caret}, the view showed ${line}`);
    assert.deepEqual(page.problems, [], how);
    await page.context().close();
  }
});
