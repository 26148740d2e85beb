// The notes document while it is open: { settings, notes, ...members of later
// versions }, and the PIN it is sealed under. The one place that holds it;
// the views read it here and change it through Saver.markDirty().
//
// What this version can't show is kept as it came and saved back untouched:
// entries of `notes` that are not objects keep their places, and a document
// whose `notes` is not a list opens read-only and is never saved over.
"use strict";

const Doc = {
  AUTO_LOCK_CHOICES: [0, 1, 5, 15, 60],
  DEFAULT_AUTO_LOCK: 5,

  data: null,       // the document, null while locked
  notes: [],        // the notes the page shows and edits (objects of data.notes)
  kept: [],         // [{ index, value }]: entries of data.notes that are not notes
  pin: null,        // the PIN the store is sealed under
  readOnly: false,

  get isOpen() { return this.data !== null; },
  get settings() { return this.data.settings; },

  open(data, pin) {
    const out = data && typeof data === "object" && !Array.isArray(data) ? data : {};
    if (!out.settings || typeof out.settings !== "object" || Array.isArray(out.settings)) out.settings = {};
    const s = out.settings;
    if (s.lang !== "ru" && s.lang !== "en") s.lang = "ru";
    if (!["light", "dark", "system"].includes(s.theme)) s.theme = "light";
    s.has_pin = s.has_pin === true;
    if (!this.AUTO_LOCK_CHOICES.includes(s.auto_lock_minutes)) s.auto_lock_minutes = s.has_pin ? this.DEFAULT_AUTO_LOCK : 0;

    if (out.notes === undefined) out.notes = [];
    this.readOnly = !Array.isArray(out.notes);
    this.kept = [];
    this.notes = [];
    if (!this.readOnly) {
      const seen = new Set();
      const now = Date.now();
      out.notes.forEach((n, index) => {
        if (!n || typeof n !== "object" || Array.isArray(n)) {
          this.kept.push({ index, value: n });
          return;
        }
        if (typeof n.id !== "string" || !n.id || seen.has(n.id)) n.id = Util.newId();
        seen.add(n.id);
        if (typeof n.title !== "string") n.title = n.title == null ? "" : String(n.title);
        if (typeof n.body !== "string") n.body = n.body == null ? "" : String(n.body);
        if (typeof n.created !== "number") n.created = typeof n.updated === "number" ? n.updated : now;
        if (typeof n.updated !== "number") n.updated = n.created;
        n.pinned = n.pinned === true;
        this.notes.push(n);
      });
    }
    this.data = out;
    this.pin = pin;
  },

  close() {
    this.data = null;
    this.notes = [];
    this.kept = [];
    this.pin = null;
    this.readOnly = false;
  },

  noteById(id) {
    if (!this.data || id === null) return null;
    return this.notes.find((n) => n.id === id) || null;
  },

  // The document as it is saved: the notes, with the kept entries back in
  // their places, inside the members as they came.
  toSave() {
    let notes = this.notes;
    if (this.kept.length) {
      notes = notes.slice();
      for (const { index, value } of this.kept) notes.splice(Math.min(index, notes.length), 0, value);
    }
    const out = {};
    for (const key of Object.keys(this.data)) out[key] = key === "notes" ? notes : this.data[key];
    return out;
  },
};

window.Doc = Doc;
