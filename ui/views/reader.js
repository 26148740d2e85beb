// The reading view: the open note rendered from Markdown in place of the
// text field (toggle button and Ctrl+E). Ticking a checkbox writes the mark
// back into the text and saves; the text stays the note's only form. Each
// opens at the line the other showed at its top.
"use strict";

const Reader = {
  on: false,
  shownFor: null, // { note, body } last rendered
  opened: null,   // { note, line, scrollTop } of the text field when the view opened, and its viewLine
  measure: null,  // a canvas context that measures text
  pieceTimer: 0,

  init() {
    Util.$("btn-read").addEventListener("click", () => this.toggle());
    // A pointer over the button, or the focus on it: the Markdown library
    // starts loading before the click, so the first view shows at once.
    for (const type of ["pointerenter", "focus"]) {
      Util.$("btn-read").addEventListener(type, () => Markdown.load().catch(() => {}));
    }
    Util.$("note-view").addEventListener("change", (event) => {
      const box = event.target;
      if (box.classList && box.classList.contains("task-box")) this.tick(box);
    });
  },

  toggle() {
    const note = Editor.current();
    if (!note) return;
    Editor.sync();
    const body = Util.$("note-body");
    if (!this.on) {
      const line = this.fieldTopLine(body);
      this.opened = { note, line, scrollTop: body.scrollTop };
      this.on = true;
      this.paint(line);
      this.opened.viewLine = this.viewTopLine();
      Util.$("note-view").focus({ preventScroll: true });
      return;
    }
    const line = this.viewTopLine();
    const opened = this.opened;
    this.on = false;
    this.paint();
    body.focus({ preventScroll: true });
    if (opened && opened.note === note && opened.viewLine === line) {
      // Not moved while reading: the field just as it was, caret included.
      body.scrollTop = opened.scrollTop;
    } else {
      this.showFieldLine(body, line);
    }
    this.opened = null;
  },

  // Turns the reading view off (a new note is written, not read).
  leave() {
    this.on = false;
    this.opened = null;
  },

  // The text field's lines with where each is in its scrolled content.
  *fieldLines(body) {
    yield* body.lineField ? this.blockLines(body) : this.estimatedLines(body);
  },

  // The field of one block per line (line_field.js): each line's box is its
  // place as laid out, wrapping and the engine's rounding of rows included.
  *blockLines(body) {
    body.lineField.finish(); // a long text's lines are written in pieces
    const top = body.getBoundingClientRect().top - body.scrollTop;
    let start = 0;
    let index = 0;
    for (let block = body.firstElementChild; block; block = block.nextElementSibling, index++) {
      const box = block.getBoundingClientRect();
      yield { index, start, y: box.top - top, height: box.height };
      start += block.textContent.length + 1;
    }
  },

  // A text area's lines with the height each takes on screen, wrapping
  // estimated from the width of its text: a text area can't say where a
  // line of its text is.
  *estimatedLines(body) {
    const style = getComputedStyle(body);
    const lineHeight = this.rowHeight(body, style);
    const width = Math.max(1, body.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight));
    this.measure = this.measure || document.createElement("canvas").getContext("2d");
    this.measure.font = style.font;
    let y = parseFloat(style.paddingTop) || 0;
    let start = 0;
    for (let index = 0; start <= body.value.length; index++) {
      let end = body.value.indexOf("\n", start);
      if (end < 0) end = body.value.length;
      const text = body.value.slice(start, end);
      const rows = text ? Math.max(1, Math.ceil(this.measure.measureText(text).width / width)) : 1;
      yield { index, start, y, height: rows * lineHeight };
      y += rows * lineHeight;
      start = end + 1;
    }
  },

  // The height of a row of the field's text as the engine lays it out, which
  // is not always the style's line height: an engine that rounds each row to
  // whole pixels (26 for 26.4) would put a line 40 rows off in a note of
  // 3,000 lines. Measured on a hundred rows set as the field's, once per font.
  rowHeight(body, style) {
    const key = style.font + "/" + style.lineHeight;
    if (this.rows && this.rows.key === key) return this.rows.height;
    const probe = document.createElement("div");
    probe.setAttribute("aria-hidden", "true");
    probe.style.cssText = "position:absolute;visibility:hidden;white-space:pre;padding:0;border:0;margin:0;top:0;left:0";
    probe.style.font = style.font;
    probe.style.lineHeight = style.lineHeight;
    probe.textContent = "x\n".repeat(99) + "x";
    body.parentNode.appendChild(probe);
    const height = probe.getBoundingClientRect().height / 100 || parseFloat(style.lineHeight) || 24;
    probe.remove();
    this.rows = { key, height };
    return height;
  },

  // The line of the text at the top of the text field.
  fieldTopLine(body) {
    if (!body.scrollTop) return 0;
    let line = 0;
    for (const { index, y, height } of this.fieldLines(body)) {
      line = index;
      if (y + height > body.scrollTop + 1) break;
    }
    return line;
  },

  // The line of the text at the top of the view: the first line of the
  // block in view, or the line inside it that the view has scrolled to.
  viewTopLine() {
    const view = Util.$("note-view");
    const top = view.scrollTop;
    let line = 0;
    for (const block of view.children) {
      if (!block.dataset.from) continue;
      if (this.blockTop(view, block) + block.offsetHeight > top + 1) return this.lineAt(view, block, top);
      line = Number(block.dataset.from) || line;
    }
    return line;
  },

  // Where a block starts within the view's scrolled content.
  blockTop(view, block) {
    return block.getBoundingClientRect().top - view.getBoundingClientRect().top + view.scrollTop;
  },

  // A block of several lines of the text (a paragraph written line by line,
  // a list, a quote, code) is found inside too: a paragraph's lines by its
  // line breaks, which are the text's; in the others, as far down the block
  // as the line is through its lines.
  lineTop(view, block, line) {
    const from = Number(block.dataset.from);
    const to = Number(block.dataset.to);
    const top = this.blockTop(view, block);
    if (!(line > from && to > from + 1)) return top;
    const step = Math.min(line, to - 1) - from;
    const breaks = this.lineBreaks(block, from, to);
    if (breaks.length >= step) {
      const below = this.belowBreak(view, breaks[step - 1]);
      if (below !== null) return below;
    }
    return top + (block.offsetHeight * step) / (to - from);
  },

  // The inverse of lineTop: the line of a block at `top` of the view's content.
  lineAt(view, block, top) {
    const from = Number(block.dataset.from) || 0;
    const to = Number(block.dataset.to);
    const blockTop = this.blockTop(view, block);
    if (!(top > blockTop + 1 && to > from + 1)) return from;
    const breaks = this.lineBreaks(block, from, to);
    if (breaks.length) {
      let line = from;
      for (const br of breaks) {
        const below = this.belowBreak(view, br);
        if (below === null) break;
        if (below > top + 1) return line;
        line++;
      }
      if (line > from) return Math.min(line, to - 1);
    }
    return from + Math.min(to - from - 1, Math.floor(((top - blockTop) / block.offsetHeight) * (to - from) + 0.01));
  },

  // A paragraph's line breaks, if there is one between each two of its lines
  // of the text: code of one line over two has none, and the line breaks
  // would then put each line after it one too far down.
  lineBreaks(block, from, to) {
    if (block.nodeName !== "P") return [];
    const breaks = block.getElementsByTagName("br");
    return breaks.length === to - from - 1 ? breaks : [];
  },

  // Where the line after a line break starts, or null where the engine
  // gives the break no box.
  belowBreak(view, br) {
    const box = br.getBoundingClientRect();
    if (!box.height) return null;
    return box.bottom - view.getBoundingClientRect().top + view.scrollTop;
  },

  // Scrolls the text field so that a line is at its top, and puts the caret
  // there: what is typed next goes where one looks.
  showFieldLine(body, line) {
    let at = { start: body.value.length, y: 0 };
    for (const place of this.fieldLines(body)) { at = place; if (place.index >= line) break; }
    body.setSelectionRange(at.start, at.start);
    body.scrollTop = at.y;
  },

  // Shows the field or the rendered note, whichever the toggle says.
  // atLine: on opening, the line of the text to show at the top.
  paint(atLine) {
    const note = Editor.current();
    const reading = this.on && !!note;
    Util.show("note-view", reading);
    Util.show("note-body", !reading);
    const button = Util.$("btn-read");
    button.setAttribute("aria-pressed", reading ? "true" : "false");
    const label = Util.t(reading ? "editView" : "readView");
    button.setAttribute("aria-label", label);
    button.title = label;
    if (reading) this.render(note, atLine);
    else this.forget();
  },

  // Renders the note: at once as far as the view and a screen beyond it
  // reach, the rest piece by piece between events, so a long note opens
  // without a wait.
  render(note, atLine) {
    if (this.shownFor && this.shownFor.note === note && this.shownFor.body === note.body
      && this.shownFor.query === List.query) return;
    const view = Util.$("note-view");
    const keepScroll = this.shownFor && this.shownFor.note === note ? view.scrollTop : 0;
    const line = atLine > 0 ? atLine : 0;
    clearTimeout(this.pieceTimer);
    view.replaceChildren();
    if (!Markdown.ready()) {
      // The first use, or an unlock back into the reading view, before the
      // library came: the view is on at once (a lock, a second Ctrl+E see it
      // so) and rendered as soon as the library is there, unless it moved
      // on meanwhile.
      const waiting = { note, body: note.body, query: List.query };
      this.shownFor = waiting;
      Markdown.load().then(() => {
        if (this.shownFor !== waiting) return;
        this.shownFor = null;
        this.render(note, atLine);
        if (this.opened && this.opened.note === note) this.opened.viewLine = this.viewTopLine();
      }, () => {
        if (this.shownFor !== waiting) return;
        this.shownFor = null; // the next painting tries again
        view.textContent = Util.t("libraryFailed");
      });
      return;
    }
    const cursor = Markdown.cursor(note.body);
    const words = List.query ? Search.words(List.query) : [];
    const job = { note, body: note.body, query: List.query };
    this.shownFor = job;
    const add = () => {
      const piece = cursor.next();
      if (!piece) return false;
      const editable = !Doc.readOnly && !Trash.isIn(note);
      for (const box of piece.querySelectorAll("input.task-box")) box.disabled = !editable;
      Search.markIn(piece, words);
      view.appendChild(piece);
      return true;
    };
    const reached = () => {
      const last = view.lastElementChild;
      return !line || (last && Number(last.dataset.from) > line);
    };
    while (add() && (view.scrollHeight < keepScroll + view.clientHeight * 2 || !reached())) { /* the part in view */ }
    if (line) {
      let target = null;
      for (const block of view.children) if (Number(block.dataset.from) <= line) target = block;
      // A screen beyond the line too, then the line at the top.
      while (target && view.scrollHeight < this.lineTop(view, target, line) + view.clientHeight * 2 && add()) { /* more */ }
      view.scrollTop = target ? this.lineTop(view, target, line) : 0;
    } else {
      view.scrollTop = keepScroll;
    }
    const more = () => {
      if (this.shownFor !== job) return;
      if (add()) this.pieceTimer = setTimeout(more, 0);
    };
    this.pieceTimer = setTimeout(more, 0);
    if (!note.body.trim()) {
      const empty = document.createElement("p");
      empty.className = "muted";
      empty.textContent = Util.t("readEmpty");
      view.replaceChildren(empty);
    }
  },

  tick(box) {
    const note = Editor.current();
    if (!note || Doc.readOnly || Trash.isIn(note)) return;
    const body = Markdown.toggleTask(note.body, Number(box.dataset.line), Number(box.dataset.col), box.checked);
    if (body === null) { this.shownFor = null; this.render(note); return; }
    Editor.replaceText(note, note.title, body);
    // The view already shows the tick, and no line moved: no new rendering,
    // so the box keeps the focus for the next Space.
    this.shownFor = { note, body: note.body, query: List.query };
  },

  forget() {
    clearTimeout(this.pieceTimer);
    this.opened = null;
    this.shownFor = null;
    Util.$("note-view").textContent = "";
  },
};

window.Reader = Reader;
