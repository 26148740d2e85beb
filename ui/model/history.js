// Earlier versions of each note, kept in the note as `versions`: a list of
// { title, body, time } (time: when that text was last edited), oldest first.
//
// An editing session starts when a note is opened in the editor. When it ends
// (another note is opened, the notes are locked, the window closes) the text
// the session started from becomes a version, if the text changed; while one
// edits for long, one more every 10 minutes. So the versions are the texts a
// note had before, never the current one. The title is part of the text: a
// change of the title alone makes a version too. A session that started from
// nothing (a new note) leaves none: an empty version brings nothing back.
//
// Bounds, so the document can't grow without end: at most 20 versions per
// note, and at most 256 K characters of version text per note; the oldest go
// first. The newest version is kept even when it alone is larger, so a large
// note carries at most one earlier copy of itself. Entries of `versions` that
// are not versions this page knows (of a later version of it) stay where they
// are, and count for neither bound.
"use strict";

const History = {
  MAX_VERSIONS: 20,
  MAX_CHARS: 256 * 1024,
  INTERVAL_MS: 10 * 60000,

  session: null, // { note, title, body, updated, since }: the text the session started from

  isVersion(v) {
    return !!v && typeof v === "object" && typeof v.title === "string" && typeof v.body === "string"
      && typeof v.time === "number";
  },

  // The note's versions this page knows, oldest first.
  of(note) {
    return Array.isArray(note.versions) ? note.versions.filter((v) => this.isVersion(v)) : [];
  },

  begin(note) {
    this.session = note
      ? { note, title: note.title, body: note.body, updated: note.updated, since: Date.now() }
      : null;
  },

  // After an edit of the session's note: a version every 10 minutes of editing.
  edited(note) {
    const s = this.session;
    if (!s || s.note !== note || Date.now() - s.since < this.INTERVAL_MS) return;
    this.keepSessionStart();
    this.begin(note);
  },

  // The session ends: its starting text becomes a version if the text changed.
  end() {
    this.keepSessionStart();
    this.session = null;
  },

  // A cut without leaving the note (the window is closing, but may yet stay).
  cut() {
    const note = this.session && this.session.note;
    this.end();
    if (note) this.begin(note);
  },

  keepSessionStart() {
    const s = this.session;
    if (!s || (s.note.title === s.title && s.note.body === s.body)) return;
    if (s.title === "" && s.body === "") return;
    if (!Doc.notes.includes(s.note)) return; // deleted for good meanwhile
    this.add(s.note, { title: s.title, body: s.body, time: s.updated });
  },

  add(note, version) {
    const versions = this.of(note);
    const last = versions[versions.length - 1];
    if (last && last.title === version.title && last.body === version.body) return;
    const entries = Array.isArray(note.versions) ? note.versions.concat([version]) : [version];
    note.versions = this.capped(entries);
    Doc.touch(note);
    Saver.markDirty();
  },

  // Whether a version's title and text are both the note's own now.
  sameAsNow(note, version) {
    return version.title === note.title && version.body === note.body;
  },

  // The labels of versions listed newest first: their times, told apart when
  // two would read the same (to the second, then numbered).
  labels(versions) {
    const minutes = versions.map((v) => Util.formatDate(v.time, true));
    const seconds = versions.map((v, i) => (minutes.filter((m) => m === minutes[i]).length > 1
      ? Util.formatDate(v.time, true, true) : minutes[i]));
    return seconds.map((label, i) => {
      const same = seconds.filter((s) => s === label).length;
      if (same < 2) return label;
      // Numbered from the oldest of them: the newest, listed first, has the highest number.
      const later = seconds.slice(0, i).filter((s) => s === label).length;
      return label + " (" + (same - later) + ")";
    });
  },

  // The entries without the oldest versions past the bounds.
  capped(entries) {
    const versions = entries.filter((v) => this.isVersion(v));
    let drop = Math.max(0, versions.length - this.MAX_VERSIONS);
    let chars = 0;
    for (const v of versions.slice(drop)) chars += v.title.length + v.body.length;
    while (versions.length - drop > 1 && chars > this.MAX_CHARS) {
      chars -= versions[drop].title.length + versions[drop].body.length;
      drop++;
    }
    if (!drop) return entries;
    const gone = new Set(versions.slice(0, drop));
    return entries.filter((v) => !gone.has(v));
  },

  // Makes a version the note's text; the text it had becomes a version itself,
  // so the restore can be undone the same way.
  restore(note, version) {
    if (this.session && this.session.note === note) this.keepSessionStart();
    this.add(note, { title: note.title, body: note.body, time: note.updated });
    note.title = version.title;
    note.body = version.body;
    note.updated = Date.now();
    Doc.touch(note);
    Saver.markDirty();
    this.begin(note);
  },
};

window.History = History;
