// The editor: the open note's title and text, its times and word count, pin,
// delete with undo. A note's edited time changes only when its text really
// changed: the fields' own copies (line ends normalised, line breaks dropped
// from the title) are compared with what the fields showed, not with the note.
"use strict";

const Editor = {
  UNDO_MS: 10000,

  currentId: null,
  shown: null,       // { note, title, body, updated, fieldTitle, fieldBody } as opened
  wordTimer: 0,
  undoNote: null,    // { note, index } of the last deleted note

  current() { return Doc.noteById(this.currentId); },

  show() {
    const note = this.current();
    Util.show("editor", !!note);
    Util.show("editor-empty", !note);
    const title = Util.$("note-title");
    const body = Util.$("note-body");
    if (!note) {
      title.value = "";
      body.value = "";
      this.shown = null;
      return;
    }
    title.value = note.title;
    body.value = note.body;
    body.scrollTop = 0;
    title.readOnly = body.readOnly = Doc.readOnly;
    this.shown = { note, title: note.title, body: note.body, updated: note.updated,
      fieldTitle: title.value, fieldBody: body.value };
    this.paintMeta(note);
    this.paintPin(note);
  },

  paintMeta(note) {
    const t = Util.t;
    Util.$("meta-created").textContent = t("created", { d: Util.formatDate(note.created, true) });
    Util.$("meta-edited").textContent = t("edited", { d: Util.formatDate(note.updated, true) });
    Util.$("meta-words").textContent = t("words", { n: Util.countWords(note.title + " " + note.body) });
  },

  paintPin(note) {
    Util.$("btn-pin").setAttribute("aria-pressed", note.pinned ? "true" : "false");
    Util.$("btn-pin-text").textContent = note.pinned ? Util.t("unpin") : Util.t("pin");
  },

  select(id, focus) {
    if (id === this.currentId) {
      if (focus === "title") Util.$("note-title").focus();
      return;
    }
    const leaving = this.currentId !== null;
    this.sync();
    this.currentId = id;
    this.show();
    List.setSelected(id, true);
    if (focus === "title") Util.$("note-title").focus();
    else if (focus === "body") Util.$("note-body").focus();
    if (leaving) {
      List.flushRefresh(true);
      if (Saver.dirty) Saver.saveNow();
    }
  },

  // Copies the fields into the note. Returns whether the note changed.
  sync() {
    const shown = this.shown;
    if (!shown || shown.note !== this.current() || Doc.readOnly) return false;
    const note = shown.note;
    const fieldTitle = Util.$("note-title").value;
    const fieldBody = Util.$("note-body").value;
    // A field that shows what it showed at opening keeps the note's own text.
    const title = fieldTitle === shown.fieldTitle ? shown.title : Util.wellFormed(fieldTitle);
    const body = fieldBody === shown.fieldBody ? shown.body : Util.wellFormed(fieldBody);
    if (note.title === title && note.body === body) return false;
    note.title = title;
    note.body = body;
    note.updated = title === shown.title && body === shown.body ? shown.updated : Date.now();
    Doc.touch(note);
    Saver.markDirty();
    return true;
  },

  onEdit() {
    if (!this.sync()) return;
    clearTimeout(this.wordTimer);
    this.wordTimer = setTimeout(() => { const n = this.current(); if (n) this.paintMeta(n); }, 300);
    List.scheduleRefresh();
  },

  newNote() {
    if (!Doc.isOpen || Doc.readOnly) return;
    this.sync();
    const now = Date.now();
    const note = { id: Util.newId(), title: "", body: "", created: now, updated: now, pinned: false };
    Doc.notes.push(note);
    if (List.query) List.clearSearch();
    const previous = this.currentId;
    this.currentId = note.id;
    List.refresh(true);
    this.show();
    Util.$("note-title").focus();
    Saver.markDirty();
    if (previous !== null) Saver.saveNow();
  },

  togglePin() {
    const note = this.current();
    if (!note || Doc.readOnly) return;
    note.pinned = !note.pinned;
    Doc.touch(note);
    this.paintPin(note);
    List.refresh(true);
    Saver.markDirty();
  },

  deleteNote() {
    const note = this.current();
    if (!note || Doc.readOnly) return;
    this.sync();
    const index = Doc.notes.indexOf(note);
    Doc.notes.splice(index, 1);
    List.searchCache.delete(note.id);
    this.undoNote = { note, index };
    // Move on to the neighbour in the list, as a list user expects.
    const at = List.visible.indexOf(note);
    const neighbour = List.visible[at + 1] || List.visible[at - 1] || null;
    this.currentId = neighbour ? neighbour.id : null;
    List.refresh(true);
    this.show();
    Util.$("note-list").focus();
    Saver.markDirty();
    Saver.saveNow();
    Toast.show(Util.t("deleted"), Util.t("undo"), () => this.undoDelete(), this.UNDO_MS);
  },

  undoDelete() {
    if (!this.undoNote || !Doc.isOpen) return;
    const { note, index } = this.undoNote;
    this.undoNote = null;
    Doc.notes.splice(Math.min(index, Doc.notes.length), 0, note);
    this.currentId = note.id;
    List.refresh(true);
    this.show();
    Toast.hide();
    Saver.markDirty();
    Saver.saveNow();
    Util.$("note-title").focus();
  },

  // Forgets the open note and every text of it in the fields.
  clear() {
    clearTimeout(this.wordTimer);
    this.currentId = null;
    this.shown = null;
    this.undoNote = null;
    Util.$("note-title").value = "";
    Util.$("note-body").value = "";
    for (const id of ["meta-created", "meta-edited", "meta-words"]) Util.$(id).textContent = "";
  },
};

window.Editor = Editor;
