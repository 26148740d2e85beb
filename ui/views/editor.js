// The editor: the open note's title, tags and text, its times and word count,
// pin, delete (to Trash, with undo). A note's edited time changes only when
// its text really changed: the fields' own copies (line ends normalised, line
// breaks dropped from the title) are compared with what the fields showed,
// not with the note. A note in Trash is shown read-only.
"use strict";

const Editor = {
  UNDO_MS: 10000,

  currentId: null,
  shown: null,       // { note, title, body, updated, fieldTitle, fieldBody } as opened
  wordTimer: 0,
  counted: null,     // { note, text, count }: the open note's words, counted last
  undoNotes: [],     // the notes the Undo of the "moved to Trash" toast brings back

  current() { return Doc.noteById(this.currentId); },

  show() {
    const note = this.current();
    if (!History.session || History.session.note !== note) {
      History.end();
      History.begin(note && !Trash.isIn(note) ? note : null);
    }
    Util.show("editor", !!note);
    Util.show("editor-empty", !note);
    const title = Util.$("note-title");
    const body = Util.$("note-body");
    if (!note) {
      title.value = "";
      body.value = "";
      this.shown = null;
      Reader.paint();
      Welcome.paint();
      return;
    }
    const inTrash = Trash.isIn(note);
    title.value = note.title;
    this.fitTitle();
    SpellingFit.fit(title);
    // To the top while the old text is still laid out: after the new value a
    // scroll would cost a layout of it here (long for a long text).
    body.scrollTop = 0;
    body.value = note.body;
    SpellingFit.fit(body);
    body.setSelectionRange(0, 0);
    title.readOnly = body.readOnly = Doc.readOnly || inTrash;
    this.shown = { note, title: note.title, body: note.body, updated: note.updated,
      fieldTitle: title.value, fieldBody: body.value };
    for (const id of ["btn-pin", "btn-delete", "btn-history", "btn-note-menu"]) Util.show(id, !inTrash);
    for (const id of ["btn-restore", "btn-forever"]) Util.show(id, inTrash);
    Util.show("trash-banner", inTrash);
    if (inTrash) Util.$("trash-banner").textContent = Util.t("inTrashSince", { d: Util.formatDate(note.deleted, true) });
    this.paintMeta(note);
    this.paintPin(note);
    TagEditor.paint(note);
    Reader.paint();
    Welcome.paint();
  },

  // The open note shown again after a setting changed (its language, dates,
  // spelling): its fields keep their caret, selection and scroll.
  showAgain() {
    const title = Util.$("note-title");
    const body = Util.$("note-body");
    const place = [title.selectionStart, title.selectionEnd, body.selectionStart, body.selectionEnd, body.scrollTop];
    this.show();
    title.setSelectionRange(place[0], place[1]);
    body.setSelectionRange(place[2], place[3]);
    body.scrollTop = place[4];
  },

  paintMeta(note) {
    const t = Util.t;
    Util.$("meta-created").textContent = t("created", { d: Util.formatDate(note.created, true) });
    Util.$("meta-edited").textContent = t("edited", { d: Util.formatDate(note.updated, true) });
    Util.$("meta-words").textContent = I18n.plural("words", this.wordsOf(note));
  },

  // The open note's word count, from the text counted last time where the
  // note is the same: a word count of a long note after each pause in typing
  // would otherwise cost a read of all of it.
  wordsOf(note) {
    const last = this.counted;
    const count = last && last.note === note
      ? Util.countWordsAfterEdit(last.text, last.count, note.body) : Util.countWords(note.body);
    this.counted = { note, text: note.body, count };
    return count;
  },

  paintPin(note) {
    const button = Util.$("btn-pin");
    const label = note.pinned ? Util.t("unpin") : Util.t("pin");
    button.setAttribute("aria-pressed", note.pinned ? "true" : "false");
    button.setAttribute("aria-label", label);
    button.title = label;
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
      if (Saver.dirty) Saver.saveSoon();
    }
  },

  // Copies the fields into the note, text left in the tag field as a tag.
  // Returns whether the title or text changed.
  sync() {
    TagEditor.commitPending();
    const shown = this.shown;
    if (!shown || shown.note !== this.current() || Doc.readOnly || Trash.isIn(shown.note)) return false;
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
    History.edited(note);
    Saver.markDirty();
    return true;
  },

  // A change of the open note's text made elsewhere (a ticked checkbox, a
  // restored version): the note takes it and the fields show it.
  replaceText(note, title, body) {
    this.sync();
    note.title = title;
    note.body = body;
    note.updated = Date.now();
    Doc.touch(note);
    History.edited(note);
    Saver.markDirty();
    if (note === this.current()) this.refreshFields(note);
    List.scheduleRefresh();
  },

  // The fields show the note's text as it now is, without a new session.
  refreshFields(note) {
    const title = Util.$("note-title");
    const body = Util.$("note-body");
    // The change can be taken back in the field like typing.
    if (title.value !== note.title) FieldUndo.replacing(title);
    if (body.value !== note.body) FieldUndo.replacing(body);
    title.value = note.title;
    body.value = note.body;
    SpellingFit.fit(body);
    this.fitTitle();
    SpellingFit.fit(title);
    this.shown = { note, title: note.title, body: note.body, updated: note.updated,
      fieldTitle: title.value, fieldBody: body.value };
    this.paintMeta(note);
  },

  // The title is one paragraph that wraps: a line break pasted into it is a
  // blank, and the field grows with its text.
  fitTitle() {
    const field = Util.$("note-title");
    if (/[\r\n]/.test(field.value)) {
      const at = field.selectionStart;
      field.value = field.value.replace(/\r\n?|\n/g, " ");
      field.setSelectionRange(at, at);
    }
    field.style.height = "auto";
    if (field.scrollHeight) field.style.height = field.scrollHeight + "px";
  },

  onEdit() {
    const title = this.shown ? this.shown.note.title : null;
    if (!this.sync()) return;
    // The list's row follows the title at once; the rest of the list later.
    const note = this.current();
    if (note && note.title !== title) List.view.paintTitle(note);
    clearTimeout(this.wordTimer);
    this.wordTimer = setTimeout(() => {
      const n = this.current();
      if (n) this.paintMeta(n);
      SpellingFit.refit();
    }, 300);
    List.scheduleRefresh();
  },

  newNote() {
    if (!Doc.isOpen || Doc.readOnly) return;
    this.sync();
    if (List.filter.kind === "trash") List.setFilter({ kind: "all" }, false);
    const now = Date.now();
    const note = { id: Util.newId(), title: "", body: "", created: now, updated: now, pinned: false };
    // A note made while a tag is chosen has that tag.
    if (List.filter.kind === "tag") note.tags = [Tags.existingName(List.filter.key) || List.filter.key];
    Doc.notes.push(note);
    Doc.touch(note);
    if (List.query) List.clearSearch();
    const previous = this.currentId;
    this.currentId = note.id;
    // A new note is written, not read: the editor, whatever view was on.
    Reader.leave();
    List.refresh(true);
    this.show();
    Util.$("note-title").focus();
    Saver.markDirty();
    if (previous !== null) Saver.saveSoon();
  },

  togglePin() {
    const note = this.current();
    if (!note || Doc.readOnly || Trash.isIn(note)) return;
    note.pinned = !note.pinned;
    Doc.touch(note);
    this.paintPin(note);
    List.refresh(true);
    Saver.markDirty();
  },

  // Delete moves the note to Trash (undo brings it back: deletions in a row
  // are taken back together); in Trash it asks whether to delete the note
  // for good.
  deleteNote() {
    const note = this.current();
    if (!note || Doc.readOnly) return;
    if (Trash.isIn(note)) { this.deleteForever(); return; }
    this.sync();
    this.moveOn(note);
    Trash.moveIn(note);
    this.undoNotes = (Toast.kind === "deleted" ? this.undoNotes : []).concat(note);
    this.afterRemoval();
    this.showDeleted();
  },

  showDeleted() {
    const n = this.undoNotes.length;
    Toast.show(n === 1 ? Util.t("deleted") : I18n.plural("deletedMany", n), Util.t("undo"), () => this.undoDelete(),
      this.UNDO_MS, "deleted");
  },

  // Brings back the notes of the toast, and opens the first of them.
  undoDelete() {
    const notes = this.undoNotes.filter((n) => Doc.notes.includes(n) && Trash.isIn(n));
    this.undoNotes = [];
    Toast.hide();
    if (!notes.length || !Doc.isOpen || Doc.readOnly) return;
    for (const note of notes) Trash.restore(note);
    if (List.filter.kind === "trash") List.setFilter({ kind: "all" }, false);
    this.currentId = notes[0].id;
    List.refresh(true);
    this.show();
    Saver.saveSoon();
    Util.$("note-title").focus();
  },

  // Notes deleted for good: no toast promises them back, and no undo
  // history keeps their text.
  goneForGood(notes) {
    FieldUndo.forgetNotes(notes);
    if (!this.undoNotes.length) return;
    const gone = new Set(notes);
    this.undoNotes = this.undoNotes.filter((n) => !gone.has(n));
    if (Toast.kind !== "deleted") return;
    if (this.undoNotes.length) this.showDeleted();
    else Toast.hide();
  },

  // The restored note opens, back among all notes.
  restoreFromTrash() {
    const note = this.current();
    if (!note || Doc.readOnly || !Trash.isIn(note)) return;
    Trash.restore(note);
    List.setFilter({ kind: "all" }, false);
    this.select(note.id, "none");
    List.setSelected(note.id, true);
    Util.$("note-list").focus();
    Saver.saveSoon();
    Toast.show(Util.t("restored"));
  },

  async deleteForever() {
    const note = this.current();
    if (!note || Doc.readOnly || !Trash.isIn(note)) return;
    const ok = await Ask.confirm({ title: Util.t("deleteForeverTitle"), text: Util.t("deleteForeverText"),
      ok: Util.t("deleteForever"), danger: true });
    if (!ok || !Doc.notes.includes(note)) return;
    this.moveOn(note);
    Trash.remove([note]);
    this.goneForGood([note]);
    this.afterRemoval();
  },

  // Opens the note's neighbour in the list, as a list user expects, before
  // the note leaves the list.
  moveOn(note) {
    const at = List.visible.indexOf(note);
    const neighbour = List.visible[at + 1] || List.visible[at - 1] || null;
    this.currentId = neighbour && neighbour !== note ? neighbour.id : null;
  },

  afterRemoval() {
    List.refresh(true);
    this.show();
    // Focus stays in the list while it has rows; otherwise on New note.
    Util.$(List.visible.length ? "note-list" : "btn-new").focus();
    Saver.saveSoon();
  },

  // Forgets the open note and every text of it in the fields.
  clear() {
    clearTimeout(this.wordTimer);
    this.currentId = null;
    this.shown = null;
    this.counted = null;
    this.undoNotes = [];
    History.session = null;
    Util.$("note-title").value = "";
    Util.$("note-body").value = "";
    for (const id of ["meta-created", "meta-edited", "meta-words"]) Util.$(id).textContent = "";
    TagEditor.clear();
    Reader.forget();
  },
};

window.Editor = Editor;
