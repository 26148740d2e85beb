// Undo and redo in the note's title, text and tag field, kept by the page
// per field and per note. The engine's own undo can't serve: WebKitGTK binds
// no key to it, and its one history for the whole page runs across the
// fields' programmatic changes, so an undo after switching notes wrote the
// steps of one note into another. Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y (and an
// engine's Undo menu entry, through `beforeinput`) act here only, never in
// the engine as well.
//
// Typing at one place is one step until a pause, a line break or the first
// blank after a word; replacing a selection (Select all plus a key) is always
// a step of its own.
"use strict";

const FieldUndo = {
  FIELDS: ["note-title", "note-body", "tag-input"],
  PAUSE_MS: 1000,
  MAX_STEPS: 100,
  MAX_CHARS: 4000000,  // per field and note, summed over its steps
  MAX_TOTAL: 8000000,  // over every history: the least recently used go first
  MAX_NOTES: 30,       // notes whose histories are kept, the last edited first

  histories: new Map(), // note id + "\n" + field id -> { undo, redo, run }

  init() {
    for (const id of this.FIELDS) {
      const field = Util.$(id);
      field.addEventListener("beforeinput", (event) => this.beforeInput(field, event));
      field.addEventListener("input", () => this.afterInput(field));
    }
  },

  noteOf(field) {
    return (field.id === "tag-input" ? TagEditor.note : Editor.current()) || null;
  },

  history(field, create) {
    const note = this.noteOf(field);
    if (!note) return null;
    const key = note.id + "\n" + field.id;
    let history = this.histories.get(key);
    if (history) {
      // Most recently used last: the oldest note's histories go first.
      this.histories.delete(key);
      this.histories.set(key, history);
    } else if (create) {
      history = { undo: [], redo: [], run: null };
      this.histories.set(key, history);
      while (this.histories.size > this.MAX_NOTES * this.FIELDS.length) {
        this.histories.delete(this.histories.keys().next().value);
      }
    }
    return history || null;
  },

  state(field) {
    return { value: field.value, start: field.selectionStart, end: field.selectionEnd };
  },

  kindOf(inputType) {
    if (inputType === "insertText" || inputType === "insertCompositionText") return "type";
    if (inputType === "deleteContentBackward" || inputType === "deleteContentForward") return "erase";
    return "other";
  },

  beforeInput(field, event) {
    if (event.inputType === "historyUndo" || event.inputType === "historyRedo") {
      event.preventDefault();
      if (document.activeElement === field) this.step(field, event.inputType === "historyRedo");
      return;
    }
    if (field.readOnly) return;
    const history = this.history(field, true);
    if (!history) return;
    const kind = this.kindOf(event.inputType);
    const data = event.data || "";
    const run = history.run;
    const collapsed = field.selectionStart === field.selectionEnd;
    const goesOn = run && kind !== "other" && kind === run.kind && collapsed && field.selectionStart === run.caret &&
      event.timeStamp - run.at < this.PAUSE_MS && !(kind === "type" && /\s/.test(data) && !run.blank);
    if (!goesOn) this.push(history, this.state(field));
    history.redo = [];
    history.run = kind === "other" ? null : { kind, at: event.timeStamp, caret: -1, blank: /\s$/.test(data) };
    if (history.run && /\n/.test(data)) history.run = null;
  },

  afterInput(field) {
    const history = this.history(field, false);
    if (history && history.run) history.run.caret = field.selectionEnd;
  },

  push(history, state) {
    history.undo.push(state);
    const size = (h) => h.undo.concat(h.redo).reduce((sum, step) => sum + step.value.length, 0);
    let chars = size(history);
    while (history.undo.length > 1 && (history.undo.length > this.MAX_STEPS || chars > this.MAX_CHARS)) {
      chars -= history.undo.shift().value.length;
    }
    let total = 0;
    for (const h of this.histories.values()) total += h === history ? chars : size(h);
    for (const [key, h] of this.histories) {
      if (total <= this.MAX_TOTAL) break;
      if (h === history) continue;
      total -= size(h);
      this.histories.delete(key);
    }
  },

  // Whether the field has a step to take back (or to do again).
  can(field, redo) {
    const history = this.history(field, false);
    return !!history && (redo ? history.redo : history.undo).length > 0;
  },

  // Takes back the field's last step (or does it again). Returns whether
  // there was one.
  step(field, redo) {
    if (field.readOnly || !this.can(field, redo)) return false;
    const history = this.history(field, false);
    const [from, to] = redo ? [history.redo, history.undo] : [history.undo, history.redo];
    const state = from.pop();
    to.push(this.state(field));
    history.run = null;
    field.value = state.value;
    if (SpellingFit.FIELDS.includes(field.id)) SpellingFit.fit(field);
    field.setSelectionRange(state.start, state.end);
    // The parts that follow typing take the change as typed.
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  },

  // The field's text is about to be replaced from elsewhere (a ticked box, a
  // restored version): that is one more step of the open note's field.
  replacing(field) {
    const history = this.history(field, true);
    if (!history) return;
    this.push(history, this.state(field));
    history.redo = [];
    history.run = null;
  },

  // The field starts afresh for its note (the tag field after a tag is taken).
  reset(field) {
    const note = this.noteOf(field);
    if (note) this.histories.delete(note.id + "\n" + field.id);
  },

  forgetNotes(notes) {
    const ids = new Set(notes.map((n) => n.id + "\n"));
    for (const key of [...this.histories.keys()]) if (ids.has(key.slice(0, key.indexOf("\n") + 1))) this.histories.delete(key);
  },

  // Forgets every history: they hold the notes' text.
  forget() { this.histories.clear(); },
};

window.FieldUndo = FieldUndo;
