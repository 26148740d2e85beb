// Trash: a deleted note keeps its place and its tags, with the time it was
// deleted in `deleted`; it can be restored or deleted for good. Notes in
// Trash for more than 30 days are removed at unlock.
//
// A wrong clock may delay that purge, never hasten it: a deletion is stamped
// no earlier than the newest time the notes already hold, and the 30 days
// count from the note's own last edit when that is later than its stamp (a
// stamp left by a clock that stood behind).
"use strict";

const Trash = {
  KEEP_DAYS: 30,
  DAY_MS: 86400000,

  isIn(note) { return typeof note.deleted === "number" && isFinite(note.deleted); },

  notes() { return Doc.notes.filter((n) => this.isIn(n)); },

  // How many notes Trash holds, without a list of them.
  count() {
    let count = 0;
    for (const note of Doc.notes) if (this.isIn(note)) count++;
    return count;
  },

  moveIn(note) {
    note.deleted = Math.max(Date.now(), this.newestStamp());
    Doc.touch(note);
    Saver.markDirty();
  },

  // The newest time any note holds: created, edited or deleted.
  newestStamp() {
    let newest = -Infinity;
    for (const n of Doc.notes) {
      for (const time of [n.created, n.updated, n.deleted]) {
        if (typeof time === "number" && time > newest && isFinite(time)) newest = time;
      }
    }
    return newest;
  },

  // Since when a note counts as in Trash: its stamp, or its own later times.
  since(note) {
    let since = note.deleted;
    for (const time of [note.created, note.updated]) {
      if (typeof time === "number" && time > since && isFinite(time)) since = time;
    }
    return since;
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

  // Removes the notes in Trash for more than KEEP_DAYS at `now`. Returns how
  // many went. Every purge goes through here, so this is where a backup of
  // the store is to be taken first.
  purge(now) {
    const limit = now - this.KEEP_DAYS * this.DAY_MS;
    const old = Doc.notes.filter((n) => this.isIn(n) && this.since(n) < limit);
    if (old.length) Backups.before("before-purge");
    this.remove(old);
    return old.length;
  },
};

window.Trash = Trash;
