// The note's text field in WebKitGTK: an editable element holding one block
// per line of the text, behind the API of a text area (value,
// selectionStart/End, setSelectionRange, readOnly, placeholder, spellcheck,
// focus, the input event), so the rest of the page treats it as one. The
// engine's own text area costs each key in proportion to the text's line
// breaks when spelling is checked; in blocks of their own, a key costs the
// line it is typed in. Elsewhere (WebView2) the text area stays.
//
// The text is plain: each line is a <div dir="auto"> with one text node, an
// empty one holds a <br>. The field itself has no dir="auto": the engine
// would find its direction again through all of its text for every line
// added, which made opening a long note quadratic. The engine types and deletes inside a line itself
// (spelling, IME and its replacements stay its own), and splits a line at the
// caret on Enter; whatever joins or pastes lines, or splits them over a
// selection, is done here, and after each input the blocks the engine
// touched are brought back to that form. Each block's text is kept, so the
// value is a join of kept lines. A long text's lines are written in pieces
// (writeAll), the value whole from the start.
"use strict";

const LineField = {
  BLOCKS: /^(DIV|P|LI|UL|OL|PRE|BLOCKQUOTE|H[1-6]|TABLE|TR|SECTION|ARTICLE|HEADER|FOOTER)$/,
  // Edits the engine would make with markup: done here (and any across lines).
  OURS: new Set(["insertParagraph", "insertLineBreak", "insertFromPaste", "insertFromPasteAsQuotation", "insertFromYank"]),
  // Edits plain text has no place for: refused.
  REFUSED: new Set(["insertOrderedList", "insertUnorderedList", "insertHorizontalRule", "insertLink"]),
  // A long text is written in pieces of this many lines: the first at once
  // (more than the tallest screen shows), the rest between events.
  PIECE_LINES: 200,

  // Whether the engine is WebKit's (WebKitGTK). Its text area costs each key
  // in proportion to the text's line breaks when spelling is checked;
  // Chromium's (WebView2 on Windows) does not, and keeps the text area.
  wanted(agent) { return /AppleWebKit\//.test(agent) && !/Chrome\//.test(agent); },

  // An editable element in the text area's place, with its id, class,
  // label and placeholder (each line has its own direction).
  inPlaceOf(area) {
    const el = document.createElement("div");
    for (const { name, value } of area.attributes) if (name !== "dir") el.setAttribute(name, value);
    el.setAttribute("role", "textbox");
    el.setAttribute("aria-multiline", "true");
    el.tabIndex = 0;
    el.spellcheck = true;
    area.replaceWith(el);
    return el;
  },

  attach(el) {
    const field = new LineFieldState(el);
    el.lineField = field;
    const proto = HTMLElement.prototype;
    const define = (name, get, set) => Object.defineProperty(el, name, { get, set, configurable: true });
    define("value", () => field.value(), (text) => field.setValue(String(text)));
    define("selectionStart", () => field.selection().start);
    define("selectionEnd", () => field.selection().end);
    define("readOnly", () => el.getAttribute("contenteditable") === "false", (on) => field.setReadOnly(!!on));
    define("placeholder", () => el.getAttribute("aria-placeholder") || "", (text) => el.setAttribute("aria-placeholder", text));
    const spelling = Object.getOwnPropertyDescriptor(proto, "spellcheck");
    define("spellcheck", () => spelling.get.call(el), (on) => { spelling.set.call(el, !!on); field.spellingSet(!!on); });
    el.setSelectionRange = (start, end) => field.select(start, end === undefined ? start : end);
    // A focus that finds the field focused keeps its caret, as a text area's.
    el.focus = (options) => { const was = field.focused(); proto.focus.call(el, options); if (!was) field.restoreSelection(); };
    field.setReadOnly(false);
    field.setValue("");
    return field;
  },
};

class LineFieldState {
  constructor(el) {
    this.el = el;
    this.lines = new WeakMap(); // block -> its lines (one, when the block is clean)
    this.joined = null;         // the value, while no block changed
    this.dirty = new Set();     // blocks changed since the last normalising
    this.rootChanged = false;   // blocks added or removed since then
    this.generation = 0;        // counts changes: offsets found are kept until the next
    this.offsets = new Map();   // node -> offset in it -> offset in the text, this generation
    this.saved = { start: 0, end: 0 }; // the selection while the field has no focus
    this.pointerFocus = false;
    this.pending = false;       // the saved selection is still to be put in place
    this.windowBlurred = false; // the last blur was the window's, not the field's
    this.checked = new Set();   // blocks that may carry the engine's marks of misspelt words
    this.composingNow = false;
    this.rest = null;           // { lines, at, from }: lines[at...] still to be written, from offset `from`
    this.restTimer = 0;
    this.observer = new MutationObserver((records) => this.touched(records));
    this.observer.observe(el, { childList: true, subtree: true, characterData: true });
    // Whatever the user does in the field finds all of its lines there.
    for (const type of ["keydown", "mousedown", "contextmenu", "beforeinput", "compositionstart", "paste", "copy", "cut", "dragenter"]) {
      el.addEventListener(type, () => this.finish(), true);
    }
    // The caret where a key or a click starts from: the engine checks the
    // words it leaves (selectionchange may come once for several keys).
    for (const type of ["keydown", "mousedown"]) el.addEventListener(type, () => this.noteChecking(), true);
    el.addEventListener("mousedown", () => { this.pointerFocus = true; });
    el.addEventListener("focus", () => {
      // Focus from the keyboard or a script finds the caret where it was;
      // a click puts it where it clicked. The window's focus coming back
      // (from the engine's menu, whose spelling suggestion or Delete edits
      // the field meanwhile) finds it where the engine left it.
      // (WebKitGTK sends that focus twice.)
      if (!this.pointerFocus && !(this.windowBlurred && this.liveSelection())) this.restoreSelection();
      this.pointerFocus = false;
      this.noteChecking();
    });
    // Where the engine last put the caret: WebKitGTK takes the selection
    // out of the field before its blur when the focus goes to the list.
    this.lastPoints = null;
    document.addEventListener("selectionchange", () => {
      this.noteChecking();
      const sel = document.getSelection();
      if (this.focused() && sel.rangeCount && el.contains(sel.anchorNode) && el.contains(sel.focusNode)) {
        this.lastPoints = [sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset];
      }
    });
    el.addEventListener("blur", () => {
      if (!this.pending) this.saved = this.liveSelection() || this.lastSelection() || this.saved;
      this.pointerFocus = false;
      // The window lost the focus, the field is still the page's.
      this.windowBlurred = document.activeElement === el;
    });
    // After the other listeners of the field (the undo history has seen the
    // text as it was before the edit), in the bubbling phase.
    document.addEventListener("beforeinput", (event) => { if (event.target === el) this.beforeInput(event); });
    el.addEventListener("input", (event) => {
      if (event.isComposing) return;
      this.noteEdited();
      this.normalise();
      // The engine's line break is in view as the engine put it, before its blocks were made clean.
      if (event.isTrusted && /^insert(Paragraph|LineBreak)$/.test(event.inputType) && this.focused()) this.revealCaret();
    });
    el.addEventListener("compositionstart", () => { this.composingNow = true; this.composing(); });
    el.addEventListener("compositionend", () => {
      this.composingNow = false;
      this.noteEdited();
      this.normalise();
      if (!this.el.spellcheck) this.spellingSet(false); // turned off while composing
    });
    el.addEventListener("paste", (event) => this.paste(event));
    el.addEventListener("copy", (event) => this.copy(event, false));
    el.addEventListener("cut", (event) => this.copy(event, true));
  }

  // --- the text ---------------------------------------------------------

  touched(records) {
    this.joined = null;
    this.generation++;
    this.offsets.clear();
    for (const record of records) {
      if (record.target === this.el) { this.rootChanged = true; continue; }
      const block = this.blockOf(record.target);
      if (block) { this.lines.delete(block); this.dirty.add(block); } else this.rootChanged = true;
    }
  }

  // Takes in the engine's changes not yet reported.
  flush() {
    const records = this.observer.takeRecords();
    if (records.length) this.touched(records);
  }

  blockOf(node) {
    while (node && node.parentNode !== this.el) node = node.parentNode;
    return node && node.nodeType === 1 ? node : null;
  }

  linesOf(block) {
    let lines = this.lines.get(block);
    if (!lines) {
      lines = this.clean(block) ? [block.firstChild.nodeType === 3 ? block.firstChild.data : ""] : flatten([block]).lines;
      this.lines.set(block, lines);
    }
    return lines;
  }

  // A block as this field writes it: a div with one text node, or a <br>.
  clean(block) {
    if (block.nodeName !== "DIV" || block.childNodes.length !== 1 || block.attributes.length !== 1
      || block.getAttribute("dir") !== "auto") return false;
    const only = block.firstChild;
    return only.nodeName === "BR" || (only.nodeType === 3 && only.data !== "" && !only.data.includes("\n"));
  }

  allLines() {
    this.flush();
    const out = [];
    for (let node = this.el.firstChild; node; node = node.nextSibling) {
      if (node.nodeType === 1) { for (const line of this.linesOf(node)) out.push(line); } else out.push(...flatten([node]).lines);
    }
    if (this.rest) for (let i = this.rest.at; i < this.rest.lines.length; i++) out.push(this.rest.lines[i]);
    return out.length ? out : [""];
  }

  value() {
    this.flush();
    if (this.joined === null) this.joined = this.allLines().join("\n");
    return this.joined;
  }

  // A text area's line ends: CRLF and CR read as LF.
  setValue(text) {
    const lines = text.split(/\r\n|\r|\n/);
    this.dropRest(); // the text set now is compared with the lines written
    const old = this.allLines();
    const blocks = [...this.el.children];
    if (blocks.length !== old.length || this.el.childNodes.length !== blocks.length
      || !this.writeChanged(old, lines, blocks)) this.writeAll(lines);
    this.flush();
    this.joined = lines.join("\n");
    this.paintEmpty();
    this.select(this.joined.length, this.joined.length);
  }

  // Only the lines that differ are written anew: an undo in a long text
  // touches what it changes. Not when that is most of a long text (another
  // note opened): false, and nothing written.
  writeChanged(old, lines, blocks) {
    let head = 0;
    while (head < old.length && head < lines.length && old[head] === lines[head]) head++;
    let tail = 0;
    while (tail < old.length - head && tail < lines.length - head
      && old[old.length - 1 - tail] === lines[lines.length - 1 - tail]) tail++;
    const changed = lines.slice(head, lines.length - tail);
    const gone = blocks.slice(head, blocks.length - tail);
    if (changed.length > 2 * LineField.PIECE_LINES) return false;
    // A line changed in place keeps its block, and its text node takes
    // only the characters that differ.
    while (changed.length && gone.length && this.rewrite(gone[0], changed[0])) { changed.shift(); gone.shift(); }
    const before = gone.length ? gone[gone.length - 1].nextSibling : blocks[blocks.length - tail] || null;
    for (const block of gone) block.remove();
    // In one piece: block by block, the engine's editing takes note of each.
    this.el.insertBefore(blocksOf(changed, 0, changed.length), before);
    return true;
  }

  // All lines anew. A long text's first piece is written at once and the rest
  // between events, as the reading view renders a long note: the engine lays
  // out each line's block, and all of a long note's at once made its opening
  // wait for them (270 ms for 250 KB in 2,640 lines, against 190 ms for the
  // same text in a text area). Whatever the user does in the field, and whatever asks
  // for a place beyond the lines written, writes the rest first.
  writeAll(lines) {
    this.checked.clear();
    const first = lines.length > 2 * LineField.PIECE_LINES ? LineField.PIECE_LINES : lines.length;
    this.el.replaceChildren(blocksOf(lines, 0, first));
    if (first === lines.length) return;
    let from = 0;
    for (let i = 0; i < first; i++) from += lines[i].length + 1;
    this.rest = { lines, at: first, from };
    this.restTimer = setTimeout(() => this.writeRest(LineField.PIECE_LINES), 0);
  }

  // Writes `count` more of the lines still to be written (all of them: Infinity).
  writeRest(count) {
    const rest = this.rest;
    if (!rest) return;
    clearTimeout(this.restTimer);
    this.flush(); // the engine's own changes are taken in first; the lines added are not one
    const end = Math.min(rest.lines.length, rest.at + count);
    this.el.appendChild(blocksOf(rest.lines, rest.at, end));
    this.observer.takeRecords();
    this.offsets.clear(); // a point at the field's end is further on now
    for (let i = rest.at; i < end; i++) rest.from += rest.lines[i].length + 1;
    rest.at = end;
    if (end === rest.lines.length) this.rest = null;
    else this.restTimer = setTimeout(() => this.writeRest(LineField.PIECE_LINES), 0);
  }

  finish() { if (this.rest) this.writeRest(Infinity); }

  dropRest() {
    clearTimeout(this.restTimer);
    this.rest = null;
  }

  rewrite(block, line) {
    const node = block.firstChild;
    if (!line || !this.clean(block) || node.nodeType !== 3) return false;
    const old = node.data;
    let head = 0;
    while (head < old.length && head < line.length && old[head] === line[head]) head++;
    let tail = 0;
    while (tail < old.length - head && tail < line.length - head && old[old.length - 1 - tail] === line[line.length - 1 - tail]) tail++;
    node.replaceData(head, old.length - head - tail, line.slice(head, line.length - tail));
    return true;
  }

  paintEmpty() {
    const first = this.el.firstElementChild;
    const empty = this.el.childNodes.length === 1 && first && first.firstChild && first.firstChild.nodeName === "BR";
    if (this.el.classList.contains("is-empty") !== !!empty) this.el.classList.toggle("is-empty", !!empty);
  }

  setReadOnly(on) {
    this.el.setAttribute("contenteditable", on ? "false" : plainEditable());
    this.el.setAttribute("aria-readonly", on ? "true" : "false");
  }

  // Brings the blocks the engine changed back to clean lines, the caret
  // kept where it was in the text.
  normalise() {
    this.flush();
    const el = this.el;
    let runs = null;
    // A key typed in a line changed that block alone: only it is looked at.
    const suspects = this.rootChanged ? el.childNodes : [...this.dirty].filter((b) => b.parentNode === el);
    this.dirty.clear();
    this.rootChanged = false;
    for (const node of suspects) {
      if (node.nodeType === 1 && this.clean(node)) { this.linesOf(node); continue; }
      (runs = runs || []).push(node);
    }
    if (runs && suspects !== el.childNodes) runs.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
    if (!el.firstChild) {
      el.appendChild(makeBlock(""));
    } else if (runs) {
      const sel = document.getSelection();
      const inside = sel.rangeCount && el.contains(sel.anchorNode);
      const points = inside ? [[sel.anchorNode, sel.anchorOffset], [sel.focusNode, sel.focusOffset]] : [];
      let where = inside ? [null, null] : null;
      // Consecutive unclean nodes are one stretch: inline nodes at the top
      // (a text the engine left there) belong to one line.
      while (runs.length) {
        const stretch = [runs.shift()];
        while (runs.length && runs[0] === stretch[stretch.length - 1].nextSibling) stretch.push(runs.shift());
        const first = stretch[0];
        const base = this.offsetBefore(first);
        const flat = flatten(stretch, points);
        if (where) flat.found.forEach((col, i) => { if (col !== null) where[i] = base + col; });
        const blocks = flat.lines.map(makeBlock);
        first.before(...blocks);
        for (const node of stretch) node.remove();
        this.flush();
      }
      if (where && where[0] !== null && where[1] !== null) this.selectLive(where[0], where[1]);
    }
    this.flush();
    this.dirty.clear();
    this.rootChanged = false;
    this.paintEmpty();
  }

  // Characters of the text before a top-level node.
  offsetBefore(node) {
    let at = 0;
    for (let n = this.el.firstChild; n && n !== node; n = n.nextSibling) {
      for (const line of n.nodeType === 1 ? this.linesOf(n) : flatten([n]).lines) at += line.length + 1;
    }
    return at;
  }

  // --- spelling ---------------------------------------------------------

  // The engine marks misspelt words where the focused field is edited or its
  // caret moves, and only while it checks: the blocks of the caret's ends.
  noteChecking() {
    if (!this.focused() || !this.el.spellcheck) return;
    const sel = document.getSelection();
    if (!sel.rangeCount) return;
    for (const node of [sel.anchorNode, sel.focusNode]) {
      const block = this.blockOf(node);
      if (block) this.checked.add(block);
    }
  }

  // And the blocks the engine itself edited (a spelling suggestion, a drop).
  noteEdited() {
    if (!this.el.spellcheck) return;
    this.flush();
    for (const block of this.dirty) this.checked.add(block);
    // Blocks the edits took out are let go in a long session.
    if (this.checked.size > 4 * LineField.PIECE_LINES) {
      for (const block of this.checked) if (block.parentNode !== this.el) this.checked.delete(block);
    }
  }

  // WebKitGTK keeps its marks of misspelt words on a text node when spelling
  // is turned off (in Settings, or for a note too long to check that shares
  // lines with the one before): the text of each line the engine may have
  // checked goes into a fresh node, the blocks and the selection kept. Only
  // those: every line's node anew cost a layout of all of them (the key that
  // made a line too long in 250 KB took 340 ms, against 17 ms). Not under an
  // IME's composition, which the engine holds in its node: after it.
  spellingSet(on) {
    if (on) { this.noteChecking(); return; }
    if (!this.checked.size || this.composingNow) return;
    this.flush();
    const live = this.focused() && !this.pending ? this.liveSelection() : null;
    for (const block of this.checked) {
      const text = block.firstChild;
      if (block.parentNode === this.el && text && text.nodeType === 3 && this.clean(block)) {
        block.replaceChild(document.createTextNode(text.data), text);
      }
    }
    this.checked.clear();
    this.observer.takeRecords(); // the same lines in other nodes
    this.offsets.clear();
    if (live) this.selectLive(live.start, live.end);
  }

  // --- the selection ----------------------------------------------------

  focused() { return document.activeElement === this.el; }

  liveSelection() {
    const sel = document.getSelection();
    if (!sel.rangeCount || !this.el.contains(sel.anchorNode) || !this.el.contains(sel.focusNode)) return null;
    const a = this.offsetOf(sel.anchorNode, sel.anchorOffset);
    const b = this.offsetOf(sel.focusNode, sel.focusOffset);
    return { start: Math.min(a, b), end: Math.max(a, b) };
  }

  // The selection as the engine last put it in the field, while its nodes are still there.
  lastSelection() {
    const points = this.lastPoints;
    this.lastPoints = null;
    if (!points || !this.el.contains(points[0]) || !this.el.contains(points[2])) return null;
    const a = this.offsetOf(points[0], points[1]);
    const b = this.offsetOf(points[2], points[3]);
    return { start: Math.min(a, b), end: Math.max(a, b) };
  }

  selection() {
    if (this.focused() && !this.pending) {
      const live = this.liveSelection();
      if (live) return live;
    }
    const length = this.value().length;
    return { start: Math.min(this.saved.start, length), end: Math.min(this.saved.end, length) };
  }

  // Offset in the text of a DOM point inside the field; found once per
  // change of the text (the undo history asks for the caret several times a key).
  offsetOf(node, offset) {
    this.flush();
    let known = this.offsets.get(node);
    if (!known) this.offsets.set(node, known = new Map());
    if (!known.has(offset)) known.set(offset, this.findOffset(node, offset));
    return known.get(offset);
  }

  findOffset(node, offset) {
    if (node === this.el) {
      let at = 0;
      let n = this.el.firstChild;
      for (let i = 0; i < offset && n; i++, n = n.nextSibling) {
        for (const line of n.nodeType === 1 ? this.linesOf(n) : flatten([n]).lines) at += line.length + 1;
      }
      return n ? at : Math.max(0, at - 1);
    }
    const block = this.blockOf(node) || node;
    const base = this.offsetBefore(block);
    if (this.clean(block)) {
      if (node.nodeType === 3) return base + offset;
      return base + (offset > 0 ? this.linesOf(block)[0].length : 0);
    }
    const col = flatten([block], [[node, offset]]).found[0];
    return base + (col === null ? 0 : col);
  }

  // The DOM point of an offset in the text.
  pointOf(offset) {
    if (this.rest && offset >= this.rest.from) this.finish();
    let at = 0;
    let last = null;
    for (let n = this.el.firstElementChild; n; n = n.nextElementSibling) {
      const length = this.linesOf(n).join("\n").length;
      if (offset <= at + length) return this.pointIn(n, offset - at);
      at += length + 1;
      last = n;
    }
    return last ? this.pointIn(last, this.linesOf(last).join("\n").length) : [this.el, 0];
  }

  pointIn(block, col) {
    const only = block.firstChild;
    if (only && only.nodeType === 3 && this.clean(block)) return [only, Math.min(col, only.data.length)];
    return [block, 0];
  }

  select(start, end) {
    const length = this.value().length;
    start = Math.max(0, Math.min(start, length));
    end = Math.max(start, Math.min(end, length));
    this.saved = { start, end };
    // Put in place once the script's task is done: the engine lays out a
    // changed line before it moves a caret into it, which a text area does
    // not, and a script that sets the value and then the selection would
    // pay that twice (about 13 ms for a 200 KB line).
    if (this.focused() && !this.pending) {
      this.pending = true;
      queueMicrotask(() => { if (this.pending && this.focused()) this.selectLive(this.saved.start, this.saved.end); this.pending = false; });
    }
  }

  restoreSelection() {
    if (this.focused()) this.selectLive(this.saved.start, this.saved.end);
  }

  selectLive(start, end) {
    this.pending = false;
    this.saved = { start, end };
    this.lastPoints = null; // until the engine reports this selection
    const [a, ao] = this.pointOf(start);
    const [b, bo] = this.pointOf(end);
    document.getSelection().setBaseAndExtent(a, ao, b, bo);
  }

  // The caret in view, as the engine does after its own edits.
  revealCaret() {
    const sel = document.getSelection();
    if (!sel.rangeCount) return;
    const range = sel.getRangeAt(0);
    let rect = range.getBoundingClientRect();
    if (!rect.height) {
      const block = this.blockOf(range.startContainer);
      if (!block) return;
      rect = block.getBoundingClientRect();
    }
    const box = this.el.getBoundingClientRect();
    if (rect.bottom > box.bottom - 8) this.el.scrollTop += rect.bottom - box.bottom + 8 + 24;
    else if (rect.top < box.top) this.el.scrollTop -= box.top - rect.top;
  }

  // --- edits ------------------------------------------------------------

  // The range an input event will change, as offsets in the text.
  targetOf(event) {
    const ranges = event.getTargetRanges ? event.getTargetRanges() : [];
    if (ranges.length && this.el.contains(ranges[0].startContainer) && this.el.contains(ranges[0].endContainer)) {
      const r = ranges[0];
      const a = this.offsetOf(r.startContainer, r.startOffset);
      const b = this.offsetOf(r.endContainer, r.endOffset);
      return { start: Math.min(a, b), end: Math.max(a, b) };
    }
    return this.selection();
  }

  beforeInput(event) {
    const type = event.inputType;
    // The field's own announcements (edit()) are for the undo history.
    if (!event.isTrusted || type === "historyUndo" || type === "historyRedo" || this.el.readOnly) return;
    if (type.startsWith("format") || LineField.REFUSED.has(type)) { event.preventDefault(); return; }
    const transferred = event.dataTransfer ? event.dataTransfer.getData("text/plain") : null;
    let text = type === "insertParagraph" || type === "insertLineBreak" ? "\n"
      : type.startsWith("delete") ? "" : (event.data ?? transferred ?? "");
    const target = this.targetOf(event);
    const value = this.value();
    // A delete at a line's start or end takes the line break: the engine
    // would join the blocks with markup of its own.
    if (type.startsWith("delete") && target.start === target.end) {
      if (/Backward/.test(type) && value[target.start - 1] === "\n") target.start--;
      else if (/Forward/.test(type) && value[target.end] === "\n") target.end++;
    }
    const acrossLines = value.slice(target.start, target.end).includes("\n");
    if (!LineField.OURS.has(type) && !/[\r\n]/.test(text) && !acrossLines) return;
    // A drop is the engine's to insert, and is made clean after it: the
    // engine knows where a move's text went and what it took.
    if (type === "insertFromDrop" || type === "deleteByDrag") return;
    // So is a paste whose text the event does not give (the paste event,
    // which gives it, was not fired).
    if (type.startsWith("insertFromPaste") && !transferred) return;
    if (!event.cancelable) return; // the composition's own: put right after it
    // A line break at a caret is the engine's, made clean after it: only the
    // engine's own edit tells assistive technology of the inserted line.
    if ((type === "insertParagraph" || type === "insertLineBreak") && target.start === target.end) return;
    event.preventDefault();
    this.replace(target.start, target.end, text, type);
  }

  // A composition over lines starts on their text joined here: the engine
  // can't be kept from its own join once composing, and does it with markup.
  composing() {
    const { start, end } = this.selection();
    if (!this.el.readOnly && this.value().slice(start, end).includes("\n")) this.edit(start, end, "", "deleteByComposition");
  }

  // Always plain text, whatever the clipboard holds.
  paste(event) {
    if (this.el.readOnly) { event.preventDefault(); return; }
    const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
    // WebKitGTK's paste of the X selection (a middle click) shows no text
    // here: the engine pastes it, and its blocks are made clean after it.
    if (!text) return;
    event.preventDefault();
    const { start, end } = this.selection();
    this.edit(start, end, text, "insertFromPaste");
  }

  // The text as it is, tabs and trailing blanks included.
  copy(event, cut) {
    const { start, end } = this.selection();
    if (start === end || !event.clipboardData) return;
    event.preventDefault();
    event.clipboardData.setData("text/plain", this.value().slice(start, end));
    if (cut && !this.el.readOnly) this.edit(start, end, "", "deleteByCut");
  }

  // An edit made here for its own reason (paste, cut): the undo history
  // hears of it first, as of the engine's.
  edit(start, end, text, inputType) {
    const before = new InputEvent("beforeinput", { inputType, data: text, bubbles: true, cancelable: true });
    this.el.dispatchEvent(before);
    if (before.defaultPrevented) return;
    this.replace(start, end, text, inputType);
  }

  // Replaces the text between two offsets, touching the lines it spans.
  replace(start, end, text, inputType) {
    this.finish();
    const inserted = text.split(/\r\n|\r|\n/);
    const [a, colA] = this.lineAt(start);
    const [b, colB] = this.lineAt(end);
    const blocks = [];
    for (let n = a; n; n = n.nextElementSibling) { blocks.push(n); if (n === b) break; }
    const head = this.linesOf(a).join("\n").slice(0, colA);
    const tail = this.linesOf(b).join("\n").slice(colB);
    inserted[0] = head + inserted[0];
    inserted[inserted.length - 1] += tail;
    a.before(blocksOf(inserted, 0, inserted.length));
    for (const block of blocks) block.remove();
    this.flush();
    const caret = start + inserted.join("\n").length - head.length - tail.length;
    this.joined = null;
    this.paintEmpty();
    if (this.focused()) { this.selectLive(caret, caret); this.revealCaret(); } else this.saved = { start: caret, end: caret };
    this.el.dispatchEvent(new InputEvent("input", { inputType, data: text, bubbles: true }));
  }

  // The block an offset falls in, and the column in its text.
  lineAt(offset) {
    this.normalise();
    let at = 0;
    let n = this.el.firstElementChild;
    for (; n; n = n.nextElementSibling) {
      const length = this.linesOf(n)[0].length;
      if (offset <= at + length || !n.nextElementSibling) return [n, Math.min(offset - at, length)];
      at += length + 1;
    }
    return [this.el.firstElementChild, 0];
  }
}

function plainEditable() {
  if (plainEditable.value === undefined) {
    const probe = document.createElement("div");
    try { probe.contentEditable = "plaintext-only"; plainEditable.value = probe.contentEditable === "plaintext-only" ? "plaintext-only" : "true"; }
    catch (_) { plainEditable.value = "true"; }
  }
  return plainEditable.value;
}

function blocksOf(lines, start, end) {
  const fresh = document.createDocumentFragment();
  for (let i = start; i < end; i++) fresh.appendChild(makeBlock(lines[i]));
  return fresh;
}

function makeBlock(line) {
  const block = document.createElement("div");
  block.setAttribute("dir", "auto");
  block.appendChild(line ? document.createTextNode(line) : document.createElement("br"));
  return block;
}

// The lines of a stretch of nodes as they show: blocks and <br>s break
// lines, a <br> that ends a block only keeps an empty one open. With points
// ([node, offset] pairs), also the column of each in the joined lines.
function flatten(nodes, points) {
  const lines = [""];
  const found = (points || []).map(() => null);
  let touched = false;  // the current line holds something (text or a <br>)
  let pending = false;  // a block ended: what comes next starts a line
  const joinedLength = () => lines.reduce((sum, l) => sum + l.length, 0) + lines.length - 1;
  const newLine = () => { lines.push(""); touched = false; pending = false; };
  const mark = (node, offset, col) => {
    if (!points) return;
    points.forEach(([n, o], i) => { if (found[i] === null && n === node && o === offset) found[i] = col(); });
  };
  const trailing = (br) => {
    for (let n = br.nextSibling; n; n = n.nextSibling) {
      if (n.nodeType === 3 && n.data === "") continue;
      return n.nodeType === 1 && LineField.BLOCKS.test(n.nodeName);
    }
    return true;
  };
  const endsBlock = (text) => {
    const parent = text.parentNode;
    if (parent !== nodes[0].parentNode && !LineField.BLOCKS.test(parent.nodeName)) return false;
    return trailing(text);
  };
  const walk = (node) => {
    if (node.nodeType === 3) {
      if (pending) newLine();
      const parts = node.data.split("\n");
      // A line break that ends a block shows no line of its own (the engine
      // writes one more after it to show one), as a <br> that ends a block.
      const hidden = parts.length > 1 && parts[parts.length - 1] === "" && endsBlock(node);
      if (hidden) parts.pop();
      const startLine = lines.length - 1;
      const startCol = lines[startLine].length;
      const base = joinedLength() - startCol;
      parts.forEach((part, i) => { if (i) newLine(); lines[lines.length - 1] += part; });
      touched = true;
      if (points) {
        points.forEach(([n, o], i) => {
          if (found[i] === null && n === node) found[i] = base + startCol + Math.min(o, node.data.length - (hidden ? 1 : 0));
        });
      }
      if (hidden) pending = true;
      return;
    }
    if (node.nodeType !== 1) return;
    const block = LineField.BLOCKS.test(node.nodeName);
    if (node.nodeName === "BR") {
      if (pending) newLine();
      mark(node.parentNode, [...node.parentNode.childNodes].indexOf(node), joinedLength);
      if (trailing(node)) { touched = true; pending = true; } else { newLine(); touched = true; }
      return;
    }
    if (block) { if (touched || pending) newLine(); }
    const children = [...node.childNodes];
    children.forEach((child, i) => { mark(node, i, joinedLength); walk(child); });
    mark(node, children.length, joinedLength);
    if (block) pending = true;
  };
  for (const node of nodes) walk(node);
  return { lines, found };
}

window.LineField = LineField;
if (LineField.wanted(navigator.userAgent)) LineField.attach(LineField.inPlaceOf(document.getElementById("note-body")));
