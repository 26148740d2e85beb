// The notes document while it is open: { settings, notes, ...members of later
// versions }, and the PIN it is sealed under. The one place that holds it;
// the views read it here and report every change they make (touch, touchSettings),
// so that a save sends exactly what changed since the host's copy.
//
// What this version can't show is kept as it came and saved back untouched:
// entries of `notes` that are not objects keep their places, and a document
// whose `notes` is not a list opens read-only and is never saved over. Only
// a text that is not well-formed is mended as the document opens, since the
// host would refuse to save it.
"use strict";

// An entry of `notes` the page can't show, and where it was.
class KeptEntry {
  constructor(index, value) { this.index = index; this.value = value; }
}

const Doc = {
  AUTO_LOCK_CHOICES: [0, 1, 5, 15, 60],
  DEFAULT_AUTO_LOCK: 5,

  data: null,       // the document, null while locked
  notes: [],        // the notes the page shows and edits (objects of data.notes)
  kept: [],         // KeptEntry: entries of data.notes that are not notes
  pin: null,        // the PIN the store is sealed under
  readOnly: false,

  // The host's copy: its version and its notes entries as this page knows them
  // (null: unknown, so the next save sends the whole document), and what has
  // changed since.
  base: null,
  baseEpoch: 0,     // counts the times the host's copy became unknown or new
  changed: new Set(),
  settingsChanged: false,

  get isOpen() { return this.data !== null; },
  get settings() { return this.data.settings; },

  open(data, pin) {
    const out = data && typeof data === "object" && !Array.isArray(data) ? data : {};
    // Members other than the notes and settings travel only in a whole save.
    const mended = new Set();
    for (const key of Object.keys(out)) {
      if (key === "notes" && Array.isArray(out.notes)) continue;
      const value = Util.wellFormedValue(out[key]);
      if (value !== out[key]) mended.add(key);
      out[key] = value;
    }
    if (!out.settings || typeof out.settings !== "object" || Array.isArray(out.settings)) out.settings = {};
    const s = out.settings;
    const settingsAsStored = JSON.stringify(s);
    if (s.lang !== "ru" && s.lang !== "en") s.lang = "ru";
    if (!["light", "dark", "system"].includes(s.theme)) s.theme = "light";
    s.has_pin = s.has_pin === true;
    if (!this.AUTO_LOCK_CHOICES.includes(s.auto_lock_minutes)) s.auto_lock_minutes = s.has_pin ? this.DEFAULT_AUTO_LOCK : 0;

    const hadNotes = out.notes !== undefined;
    if (!hadNotes) out.notes = [];
    this.readOnly = !Array.isArray(out.notes);
    this.kept = [];
    this.notes = [];
    this.changed = new Set();
    if (!this.readOnly) {
      const seen = new Set();
      const now = Date.now();
      out.notes.forEach((entry, index) => {
        const n = Util.wellFormedValue(entry);
        if (!n || typeof n !== "object" || Array.isArray(n)) {
          const kept = new KeptEntry(index, n);
          if (n !== entry) this.changed.add(kept);
          this.kept.push(kept);
          return;
        }
        if (n !== entry) {
          out.notes[index] = n;
          this.changed.add(n);
        }
        // What the page fills in differs from the host's copy: it is sent.
        const fix = (key, value) => { n[key] = value; this.changed.add(n); };
        if (typeof n.id !== "string" || !n.id || seen.has(n.id)) fix("id", Util.newId());
        seen.add(n.id);
        if (typeof n.title !== "string") fix("title", n.title == null ? "" : String(n.title));
        if (typeof n.body !== "string") fix("body", n.body == null ? "" : String(n.body));
        if (typeof n.created !== "number") fix("created", typeof n.updated === "number" ? n.updated : now);
        if (typeof n.updated !== "number") fix("updated", n.created);
        if (n.pinned !== true && n.pinned !== false) fix("pinned", n.pinned === true);
        this.notes.push(n);
      });
    }
    this.data = out;
    this.pin = pin;
    this.baseEpoch++;
    this.settingsChanged = mended.has("settings") || JSON.stringify(s) !== settingsAsStored;
    mended.delete("settings");
    this.base = hadNotes && !mended.size ? { version: "", entries: this.entries() } : null;
  },

  close() {
    this.data = null;
    this.notes = [];
    this.kept = [];
    this.pin = null;
    this.readOnly = false;
    this.forgetBase();
  },

  // The host's copy is no longer known (it was dropped, or a save went astray).
  forgetBase() {
    this.baseEpoch++;
    this.base = null;
    this.changed = new Set();
    this.settingsChanged = false;
  },

  touch(note) { this.changed.add(note); },
  touchSettings() { this.settingsChanged = true; },

  noteById(id) {
    if (!this.data || id === null) return null;
    return this.notes.find((n) => n.id === id) || null;
  },

  // The entries of `notes` as saved: the notes, with the kept entries back in
  // their places.
  entries() {
    if (!this.kept.length) return this.notes.slice();
    const entries = this.notes.slice();
    for (const kept of this.kept) entries.splice(Math.min(kept.index, entries.length), 0, kept);
    return entries;
  },

  // The whole document as it is saved, inside the members as they came.
  toSave(entries) {
    const out = {};
    for (const key of Object.keys(this.data)) {
      out[key] = key === "notes" ? entries.map((e) => (e instanceof KeptEntry ? e.value : e)) : this.data[key];
    }
    return out;
  },

  // What changed since the host's copy, as the host's saveChanges takes it:
  // the notes as ranges of the host's entries and new ones, the settings whole.
  changesSince(base, entries, label) {
    const at = new Map();
    base.entries.forEach((entry, index) => at.set(entry, index));
    const ops = [];
    let run = null;
    for (const entry of entries) {
      const index = at.get(entry);
      if (index !== undefined && !this.changed.has(entry)) {
        if (run && run[1] + run[2] === index) run[2]++;
        else ops.push(run = ["keep", index, 1]);
      } else {
        run = null;
        ops.push(["put", entry instanceof KeptEntry ? entry.value : entry]);
      }
    }
    const changes = { base: base.version, label };
    const same = ops.length === 0 ? base.entries.length === 0
      : ops.length === 1 && ops[0][0] === "keep" && ops[0][1] === 0 && ops[0][2] === base.entries.length;
    if (!same) changes.notes = ops;
    if (this.settingsChanged) changes.members = { settings: this.data.settings };
    return changes;
  },
};

window.Doc = Doc;
window.KeptEntry = KeptEntry;
