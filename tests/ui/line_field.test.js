// The note's text field, one block per line: what each edit leaves as the
// note's text, byte for byte, and the form its blocks are kept in.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openPage, storeWith, note, saved } = require("./helpers");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

async function opened(body) {
  const page = await openPage(browser, { store: storeWith([note("a", "Lines", body, 1e12)]) }, { lineField: true });
  await page.waitForSelector("#app:not([hidden])");
  return page;
}
const value = (page) => page.$eval("#note-body", (el) => el.value);
const select = (page, start, end) => page.$eval("#note-body", (el, [s, e]) => { el.focus(); el.setSelectionRange(s, e); }, [start, end]);
// Every block a <div dir="auto"> holding one text node, or one <br>.
const wellFormed = (page) => page.$eval("#note-body", (el) => [...el.childNodes].every((b) => b.nodeName === "DIV"
  && b.attributes.length === 1 && b.getAttribute("dir") === "auto" && b.childNodes.length === 1
  && (b.firstChild.nodeName === "BR" || (b.firstChild.nodeType === 3 && b.firstChild.data !== "" && !b.firstChild.data.includes("\n")))));
const paste = (page, text, html) => page.$eval("#note-body", (el, [t, h]) => {
  const data = new DataTransfer();
  data.setData("text/plain", t);
  if (h) data.setData("text/html", h);
  el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
}, [text, html]);

test("edits across line starts and ends give the text typed, the blocks kept clean", async () => {
  const start = "one\ntwo\n\nfour";
  // [what, selection, keys or an action, the text after it, the caret after it]
  const cases = [
    ["a key at the end", [13, 13], ["!"], "one\ntwo\n\nfour!", 14],
    ["Enter in a line", [1, 1], ["Enter"], "o\nne\ntwo\n\nfour", 2],
    ["Enter at the end", [13, 13], ["Enter"], "one\ntwo\n\nfour\n", 14],
    ["Enter twice on an empty line", [8, 8], ["Enter", "Enter"], "one\ntwo\n\n\n\nfour", 10],
    ["Shift+Enter is a line break too", [3, 3], ["Shift+Enter"], "one\n\ntwo\n\nfour", 4],
    ["Backspace at a line's start joins it to the one above", [4, 4], ["Backspace"], "onetwo\n\nfour", 3],
    ["Backspace on an empty line", [8, 8], ["Backspace"], "one\ntwo\nfour", 7],
    ["Delete at a line's end joins the next", [3, 3], ["Delete"], "onetwo\n\nfour", 3],
    ["Delete at the very end does nothing", [13, 13], ["Delete"], start, 13],
    ["Backspace at the very start does nothing", [0, 0], ["Backspace"], start, 0],
    ["a key over a selection across lines", [2, 6], ["X"], "onXo\n\nfour", 3],
    ["Backspace over a selection across lines", [2, 10], ["Backspace"], "onour", 2],
    ["Enter over a selection across lines", [2, 6], ["Enter"], "on\no\n\nfour", 3],
    ["Select all and a key", null, ["Control+a", "z"], "z", 1],
    ["Select all and Backspace", null, ["Control+a", "Backspace"], "", 0],
    ["a tab is text", [0, 0], ["\t"], "\tone\ntwo\n\nfour", 1],
  ];
  const page = await opened(start);
  for (const [what, sel, keys, want, caret] of cases) {
    await page.$eval("#note-body", (el, s) => { el.value = s; el.dispatchEvent(new Event("input", { bubbles: true })); }, start);
    if (sel) await select(page, sel[0], sel[1]); else await page.focus("#note-body");
    for (const key of keys) {
      if (key === "\t") await page.keyboard.insertText("\t");
      else if (key.length === 1) await page.keyboard.type(key); else await page.keyboard.press(key);
    }
    assert.equal(await value(page), want, what);
    assert.equal(await page.$eval("#note-body", (el) => el.selectionStart), caret, what + ": the caret");
    assert.equal(await wellFormed(page), true, what + ": the blocks");
    assert.deepEqual(page.problems, [], what + ": no errors");
  }
});

test("the stored text keeps what the field shows: CRLF, tabs, trailing blanks, empty lines, emoji, right-to-left", async () => {
  const bodies = [
    ["CRLF of an imported note, untouched while not edited", "a\r\nb\r\n", "a\nb\n"],
    ["tabs and trailing blanks", "\tx  \n  \t\ny ", null],
    ["empty lines, none at the end", "\n\n\nlast", null],
    ["a last line break", "one\n", null],
    ["only line breaks", "\n\n", null],
    ["emoji and a joined one", "😀 a 👍🏽\n👩‍👩‍👧", null],
    ["right-to-left lines", "שלום עולם\nمرحبا\nmixed עברית", null],
    ["a lone CR reads as a line break", "a\rb", "a\nb"],
  ];
  for (const [what, body, shown] of bodies) {
    const page = await opened(body);
    assert.equal(await value(page), shown ?? body, what);
    assert.equal(await wellFormed(page), true, what + ": the blocks");
    await page.keyboard.press("Control+s");
    await page.waitForTimeout(50);
    const stored = (await saved(page))?.doc.notes[0].body ?? body;
    assert.equal(stored, body, what + ": the stored text");
    // Typed at the end: the rest as the field shows it.
    await page.focus("#note-body");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("z");
    assert.equal(await value(page), (shown ?? body) + "z", what + ": typed at the end");
    await page.close();
  }
  const page = await opened("שלום\nhello");
  assert.deepEqual(await page.$$eval("#note-body > div", (ds) => ds.map((d) => d.matches(":dir(rtl)"))), [true, false]);
  await page.close();
});

test("paste is plain text, many lines; cut and copy give the text exactly; undo takes a paste back", async () => {
  const page = await opened("start\nend");
  await select(page, 5, 5);
  await paste(page, " a\r\nb\n\n\tc ", "<b>bold</b><div>html</div>");
  assert.equal(await value(page), "start a\nb\n\n\tc \nend");
  assert.equal(await page.$eval("#note-body", (el) => el.selectionStart), 14);
  assert.equal(await wellFormed(page), true);
  assert.equal(await page.$eval("#note-body", (el) => el.querySelector("b, span, font, [style]")), null);
  const many = Array.from({ length: 2000 }, (_, i) => "line " + i).join("\n");
  await paste(page, many);
  assert.equal(await value(page), "start a\nb\n\n\tc " + many + "\nend");
  await page.keyboard.press("Control+z");
  assert.equal(await value(page), "start a\nb\n\n\tc \nend");
  await page.keyboard.press("Control+z");
  assert.equal(await value(page), "start\nend");
  await page.keyboard.press("Control+Shift+z");
  assert.equal(await value(page), "start a\nb\n\n\tc \nend");
  // Copy and cut across lines.
  const clip = await page.$eval("#note-body", (el) => {
    el.focus();
    el.setSelectionRange(3, 11);
    const out = [];
    for (const type of ["copy", "cut"]) {
      const data = new DataTransfer();
      el.dispatchEvent(new ClipboardEvent(type, { clipboardData: data, bubbles: true, cancelable: true }));
      out.push(data.getData("text/plain"));
    }
    return out;
  });
  assert.deepEqual(clip, ["rt a\nb\n\n", "rt a\nb\n\n"]);
  assert.equal(await value(page), "sta\tc \nend");
  await page.keyboard.press("Control+z");
  assert.equal(await value(page), "start a\nb\n\n\tc \nend", "a cut is taken back");
  // A paste that shows no text (the X selection's, in WebKitGTK) is left to the engine.
  assert.equal(await page.$eval("#note-body", (el) => {
    const event = new ClipboardEvent("paste", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true });
    el.dispatchEvent(event);
    return event.defaultPrevented;
  }), false);
  assert.deepEqual(page.problems, []);
});

test("markup the engine leaves in the field becomes clean lines, the caret kept", async () => {
  const page = await opened("x");
  // [the blocks' HTML as the engine may leave it, the text it stands for]
  const cases = [
    ['<div dir="auto">a<span style="color:red">b</span>c</div>', "abc"],
    ['<div dir="auto">a<div>b</div></div>', "a\nb"],
    ['<div dir="auto">a<br>b</div>', "a\nb"],
    ['<div dir="auto">a<br></div><div dir="auto">b</div>', "a\nb"],
    ['<div dir="auto"><br></div><div dir="auto"><br></div>', "\n"],
    ["loose text<div>in a block</div>more", "loose text\nin a block\nmore"],
    ['<p>para</p><div style="font-weight:bold" dir="auto">b</div>', "para\nb"],
    ['<div dir="auto">two\nlines</div>', "two\nlines"],
    // WebKitGTK's own Enter in a line: a line break, and at a block's end one
    // more that only shows the empty line (as a <br> there does).
    ['<div dir="auto">first\n\n</div><div dir="auto">next</div>', "first\n\nnext"],
    ['<div dir="auto">fi\nrst</div><div dir="auto">next</div>', "fi\nrst\nnext"],
    ['<div dir="auto">\n\n</div><div dir="auto">next</div>', "\n\nnext"],
    ['<div dir="auto">first\n</div>', "first"],
    ["", ""],
  ];
  for (const [html, want] of cases) {
    const got = await page.$eval("#note-body", (el, h) => {
      el.innerHTML = h;
      el.dispatchEvent(new InputEvent("input", { bubbles: true }));
      return el.value;
    }, html);
    assert.equal(got, want, html);
    assert.equal(await wellFormed(page), true, html + ": the blocks");
  }
  // The caret inside a span that goes stays at its place in the text.
  const caret = await page.$eval("#note-body", (el) => {
    el.focus();
    el.innerHTML = '<div dir="auto">ab<span>cd</span></div><div dir="auto">e</div>';
    const span = el.querySelector("span");
    getSelection().collapse(span.firstChild, 1);
    el.dispatchEvent(new InputEvent("input", { bubbles: true }));
    return [el.selectionStart, el.querySelectorAll("span").length];
  });
  assert.deepEqual(caret, [3, 0]);
  // The caret after the engine's two line breaks at a line's end is on the
  // empty line they show.
  const afterEnter = await page.$eval("#note-body", (el) => {
    el.focus();
    el.innerHTML = '<div dir="auto">first\n\n</div><div dir="auto">next</div>';
    getSelection().collapse(el.firstChild.firstChild, 6);
    el.dispatchEvent(new InputEvent("input", { bubbles: true }));
    return [el.value, el.selectionStart];
  });
  assert.deepEqual(afterEnter, ["first\n\nnext", 6]);
  // Enter at a caret is the engine's own edit (assistive technology hears of
  // the inserted line only from it), made clean after it.
  await page.$eval("#note-body", (el) => {
    el.value = "one\ntwo";
    el.focus();
    el.setSelectionRange(3, 3);
    document.addEventListener("beforeinput", (e) => setTimeout(() => { window.enterPrevented = e.defaultPrevented; }), { once: true });
  });
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.enterPrevented !== undefined, null, { polling: 20 });
  assert.equal(await page.evaluate(() => window.enterPrevented), false);
  assert.equal(await value(page), "one\n\ntwo");
  assert.equal(await wellFormed(page), true);
});

test("the field reads as a text box, with its placeholder, read-only in Trash, and keeps its caret through a focus elsewhere", async () => {
  const page = await opened("");
  const attrs = await page.$eval("#note-body", (el) => [el.getAttribute("role"), el.getAttribute("aria-multiline"),
    !!el.getAttribute("aria-label"), el.classList.contains("is-empty"), getComputedStyle(el, "::before").content !== "none"]);
  assert.deepEqual(attrs, ["textbox", "true", true, true, true]);
  await page.focus("#note-body");
  await page.keyboard.type("ab\ncd");
  assert.equal(await page.$eval("#note-body", (el) => el.classList.contains("is-empty")), false);
  await page.$eval("#note-body", (el) => el.setSelectionRange(4, 4));
  await page.focus("#note-title");
  await page.$eval("#note-body", (el) => el.focus());
  assert.equal(await page.$eval("#note-body", (el) => el.selectionStart), 4);
  await page.keyboard.type("X");
  assert.equal(await value(page), "ab\ncXd");
  // Tab leaves the field, as from a text area, and writes nothing.
  await page.keyboard.press("Tab");
  assert.notEqual(await page.evaluate(() => document.activeElement.id), "note-body");
  assert.equal(await value(page), "ab\ncXd");
  // Enter at the foot of a field that scrolls keeps the new line in view.
  await page.$eval("#note-body", (el) => { el.focus(); el.setSelectionRange(el.value.length, el.value.length); });
  for (let i = 0; i < 40; i++) await page.keyboard.press("Enter");
  await page.keyboard.type("seen");
  assert.equal(await page.$eval("#note-body", (el) => {
    const line = el.lastElementChild.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    return el.scrollTop > 0 && line.top >= box.top && line.bottom <= box.bottom;
  }), true);
  // A selection set while another field has the focus leaves the focus there.
  await page.focus("#note-title");
  await page.$eval("#note-body", (el) => el.setSelectionRange(1, 1));
  assert.equal(await page.evaluate(() => document.activeElement.id), "note-title");
  assert.deepEqual(page.problems, []);
});

test("an IME's composition is the engine's, at a line's end, on an empty line and over lines", async () => {
  const page = await opened("ab\n\ncd");
  const cdp = await page.context().newCDPSession(page);
  const compose = async (steps, commit) => {
    for (const text of steps) await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
    await cdp.send("Input.insertText", { text: commit });
  };
  // [selection, what is composed, what is committed, the text after it]
  const cases = [
    [[2, 2], ["n", "ni", "にほ"], "日本", "ab日本\n\ncd"],
    [[3, 3], ["か"], "漢字", "ab\n漢字\ncd"],
    [[1, 5], ["x"], "字", "a字d"],
  ];
  for (const [[s, e], steps, commit, want] of cases) {
    await page.$eval("#note-body", (el) => { el.value = "ab\n\ncd"; el.dispatchEvent(new Event("input", { bubbles: true })); });
    await select(page, s, e);
    await compose(steps, commit);
    assert.equal(await value(page), want, commit);
    assert.equal(await wellFormed(page), true, commit + ": the blocks");
    assert.equal(await page.$eval("#note-body", (el) => el.selectionStart), s + commit.length, commit + ": the caret");
  }
  // Spelling turned off while composing: the line the engine composes in keeps its node until the composition
  // ends, then takes a fresh one.
  await page.$eval("#note-body", (el) => { el.value = "ab\n\ncd"; el.dispatchEvent(new Event("input", { bubbles: true })); });
  await select(page, 2, 2);
  await cdp.send("Input.imeSetComposition", { text: "にほ", selectionStart: 2, selectionEnd: 2 });
  const node = () => page.evaluate(() => {
    const now = document.getElementById("note-body").firstElementChild.firstChild;
    const same = now === window.__composing;
    window.__composing = now;
    return same;
  });
  await node();
  await page.$eval("#note-body", (el) => { el.spellcheck = false; });
  assert.equal(await node(), true, "kept while composing");
  await cdp.send("Input.insertText", { text: "日本" });
  assert.equal(await node(), false, "fresh once it ended");
  assert.equal(await value(page), "ab日本\n\ncd");
  assert.equal(await wellFormed(page), true);
  assert.deepEqual(page.problems, []);
});

// In WebKitGTK a spelling suggestion or the menu's Delete is the engine's
// edit while its menu has the window's focus: the field is blurred and
// focused again, still the page's active element, and the caret must be
// where the edit left it (in the window: right-click a misspelt word at a
// line's end, pick a suggestion, type).
test("the caret stays where the engine's edit put it when the window's focus comes back, or a script focuses the field again", async () => {
  const page = await opened("one\nthe helo\n\nfour");
  // [what, the caret before, the range the engine changes in line 1, its text, how the focus comes back, the text after a key]
  const cases = [
    ["a suggestion for the word at a line's end", [11, 11], [4, 8], "hello", "window", "one\nthe helloX\n\nfour"],
    ["Delete of a word selected in a line", [8, 12], [4, 8], "", "window", "one\nthe X\n\nfour"],
    ["a suggestion, then focus() on the focused field", [11, 11], [4, 8], "hello", "script", "one\nthe helloX\n\nfour"],
  ];
  for (const [what, [s, e], [from, to], text, back, want] of cases) {
    await page.$eval("#note-body", (el) => { el.value = "one\nthe helo\n\nfour"; el.dispatchEvent(new Event("input", { bubbles: true })); });
    await select(page, s, e);
    await page.$eval("#note-body", (el, [a, b, t, how]) => {
      if (how === "window") el.dispatchEvent(new FocusEvent("blur"));
      const node = el.children[1].firstChild;
      getSelection().setBaseAndExtent(node, a, node, b);
      if (t) document.execCommand("insertText", false, t); else document.execCommand("delete");
      // WebKitGTK sends the focus twice.
      if (how === "window") for (let i = 0; i < 2; i++) el.dispatchEvent(new FocusEvent("focus")); else el.focus();
    }, [from, to, text, back]);
    await page.keyboard.type("X");
    assert.equal(await value(page), want, what);
  }
  assert.deepEqual(page.problems, []);
});

// WebKitGTK takes the selection out of the field before its blur when Ctrl+J
// puts the focus on the list; Enter there focuses the field again.
test("the caret moved by keys is kept when the selection leaves the field before its blur", async () => {
  const page = await opened("one\ntwo\n\nfour");
  await select(page, 0, 0);
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowLeft");
  await page.evaluate(() => new Promise((done) => setTimeout(done, 0))); // the engine's selectionchange
  await page.$eval("#note-body", (el) => {
    getSelection().removeAllRanges();
    [...document.querySelectorAll("button")].find((b) => b.offsetParent && !b.disabled).focus();
    el.focus();
  });
  await page.keyboard.type("X");
  assert.equal(await value(page), "one\ntwXo\n\nfour");
  assert.deepEqual(page.problems, []);
});

test("spelling turned off gives fresh text nodes to the lines the caret was in, which drops the engine's marks; turned on, or never checked, they are kept", async () => {
  const long = "word ".repeat(2001).slice(0, 10001);
  const page = await openPage(browser, { store: storeWith([
    note("a", "Checked", "helo wrold\nsame line\nsecond", 1e12),
    note("b", "Also checked", "helo wrold\nsame line\nother", 1e12 - 1),
    note("c", "A long line", "helo wrold\nsame line\n" + long, 1e12 - 2),
  ]) }, { lineField: true });
  await page.waitForSelector("#app:not([hidden])");
  // The field's spelling, and whether each of the two shared lines has the text node it had before.
  const texts = () => page.evaluate(() => {
    const el = document.getElementById("note-body");
    const nodes = [el.children[0].firstChild, el.children[1].firstChild];
    const same = nodes.map((n, i) => n === (window.__texts || [])[i]);
    window.__texts = nodes;
    return [el.spellcheck, same];
  });
  await texts();
  const keys = (...names) => async () => { await page.focus("#note-body"); for (const k of names) await page.keyboard.press(k); };
  // [note opened, what was done in the field before, its spelling then, the shared lines' text nodes kept]
  const steps = [
    ["b", keys("Control+End"), true, [true, true]],
    ["c", keys("Control+Home"), false, [false, true]],   // the caret was in the first line only
    ["b", null, true, [true, true]],
    ["c", null, false, [true, true]],                   // not checked since
    ["b", null, true, [true, true]],
    ["c", keys("Control+Home", "ArrowDown", "ArrowRight"), false, [false, false]],
  ];
  for (const step of steps) {
    const [id, before, spelling, kept] = step;
    if (before) await before();
    await page.click(`.note-row[data-id="${id}"]`);
    assert.deepEqual(await texts(), [spelling, kept], id + " " + steps.indexOf(step));
  }
  // Off where the field is focused (a key that makes a line too long): the caret stays.
  await page.click('.note-row[data-id="a"]');
  await select(page, 7, 7);
  await texts();
  assert.deepEqual(await page.$eval("#note-body", (el) => { el.spellcheck = false; return [el.selectionStart, el.value]; }),
    [7, "helo wrold\nsame line\nsecond"]);
  assert.deepEqual(await texts(), [false, [false, true]]);
  await page.keyboard.type("X");
  assert.equal(await value(page), "helo wrXold\nsame line\nsecond");
  assert.equal(await wellFormed(page), true);
  assert.deepEqual(page.problems, []);
});

test("a long text is written in pieces: its value whole at once, and whatever the user or a script does finds all of its lines", async () => {
  const lines = Array.from({ length: 1000 }, (_, i) => (i % 7 === 3 ? "" : "line " + i));
  const text = lines.join("\n");
  const page = await opened("short");
  // Another note's text, as when it is opened, with the field's pieces held
  // back: they come only when the test lets them.
  const setHeld = (value) => page.$eval("#note-body", (el, v) => {
    el.value = "short";
    const real = window.setTimeout;
    window.__held = [];
    window.setTimeout = (f) => { window.__held.push(f); return 0; };
    try { el.value = v; } finally { window.setTimeout = real; }
    el.setSelectionRange(0, 0); // as the editor opens a note
    return [el.value === v, el.children.length];
  }, value);
  const blocks = () => page.$eval("#note-body", (el) => el.children.length);
  // [what, the action, the text after it]
  const cases = [
    ["Ctrl+End and a key", async () => { await page.focus("#note-body"); await page.keyboard.press("Control+End"); await page.keyboard.type("X"); }, text + "X"],
    ["Ctrl+A and a key", async () => { await page.focus("#note-body"); await page.keyboard.press("Control+a"); await page.keyboard.type("z"); }, "z"],
    ["a caret set by a script beyond the lines written, and a key", async () => {
      await page.$eval("#note-body", (el) => { el.focus(); el.setSelectionRange(el.value.length - 3, el.value.length - 3); });
      await page.keyboard.type("Y");
    }, text.slice(0, -3) + "Y" + text.slice(-3)],
    ["a paste", async () => { await select(page, 0, 0); await paste(page, "a\nb"); }, "a\nb" + text],
    ["the reading view's way back to a line far down", async () => {
      await page.$eval("#note-body", (el) => { el.focus(); Reader.showFieldLine(el, 900); });
      await page.keyboard.type("W");
    }, lines.map((l, i) => (i === 900 ? "W" + l : l)).join("\n")],
  ];
  for (const [what, act, want] of cases) {
    assert.deepEqual(await setHeld(text), [true, 200], what + ": the first piece only");
    await act();
    assert.equal(await value(page), want, what);
    assert.equal(await blocks(), want.split("\n").length, what + ": every line written");
    assert.equal(await wellFormed(page), true, what + ": the blocks");
  }
  // Left alone, the pieces come one after another, and the text stays as set.
  await setHeld(text);
  await page.evaluate(() => { for (const f of window.__held) f(); });
  await page.waitForFunction((n) => document.getElementById("note-body").children.length === n, lines.length, { polling: 20 });
  assert.equal(await value(page), text);
  assert.equal(await wellFormed(page), true);
  // Another text set before the pieces came: none of them comes after it.
  await setHeld(text);
  await page.$eval("#note-body", (el) => { el.value = "other\nnote"; });
  await page.evaluate(() => { for (const f of window.__held) f(); });
  await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
  assert.equal(await value(page), "other\nnote");
  assert.equal(await blocks(), 2);
  assert.deepEqual(page.problems, []);
});
