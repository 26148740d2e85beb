// Trash: a deleted note keeps its place and its tags, with the time it was
// deleted in `deleted`; it can be restored or deleted for good. Notes in
// Trash for more than 30 days are removed at unlock.
"use strict";

const Trash = {
  KEEP_DAYS: 30,
  DAY_MS: 86400000,

  isIn(note) { return typeof note.deleted === "number" && isFinite(note.deleted); },

  notes() { return Doc.notes.filter((n) => this.isIn(n)); },

  moveIn(note) {
    note.deleted = Date.now();
    Doc.touch(note);
    Saver.markDirty();
  },

  // Back where it was: its place in the document and its edited time are unchanged.
  restore(note) {
    delete note.deleted;
    Doc.touch(note);
    Saver.markDirty();
  },

  // Removes notes from the document for good. Nothing is left to touch: the
  // change of the list itself is what a save sends.
  remove(notes) {
    if (!notes.length) return;
    const gone = new Set(notes);
    Doc.notes = Doc.notes.filter((n) => !gone.has(n));
    for (const note of notes) Search.forget(note);
    Saver.markDirty();
  },

  // Notes deleted more than KEEP_DAYS ago. Returns how many went.
  purge(now) {
    const limit = (now || Date.now()) - this.KEEP_DAYS * this.DAY_MS;
    const old = Doc.notes.filter((n) => this.isIn(n) && n.deleted < limit);
    if (old.length) Backups.before("before-purge");
    this.remove(old);
    return old.length;
  },
};

window.Trash = Trash;
