// Tags of notes: each note's `tags` is a list of texts. Tags are trimmed,
// compared without regard to case, and an empty one is refused. A note in
// Trash keeps its tags but is not counted under them.
"use strict";

const Tags = {
  MAX_LENGTH: 60,

  // The form a tag is kept in: well-formed, trimmed, inner white space as
  // single blanks, at most MAX_LENGTH units and never cut inside a character.
  clean(text) {
    return Util.cut(Util.wellFormed(String(text)).replace(/\s+/g, " ").trim(), this.MAX_LENGTH).trimEnd();
  },

  keys: new Map(), // tag as written -> key: counting 10,000 notes stays cheap

  key(tag) {
    let key = this.keys.get(tag);
    if (key === undefined) {
      key = this.clean(tag).toLocaleLowerCase();
      if (this.keys.size > 10000) this.keys.clear();
      this.keys.set(tag, key);
    }
    return key;
  },

  forget() { this.keys.clear(); },

  of(note) {
    return Array.isArray(note.tags) ? note.tags.filter((t) => typeof t === "string" && this.key(t)) : [];
  },

  has(note, key) {
    if (!Array.isArray(note.tags)) return false;
    for (const tag of note.tags) if (typeof tag === "string" && tag && this.key(tag) === key) return true;
    return false;
  },

  // Every tag of the notes outside Trash: [{ key, name, count }] by name. The
  // spelling shown is the one met first.
  counts() {
    const byKey = new Map();
    for (const note of Doc.notes) {
      if (Trash.isIn(note) || !Array.isArray(note.tags)) continue;
      // The tags that of() would give, without a new list per note.
      for (const tag of note.tags) {
        if (typeof tag !== "string") continue;
        const key = this.key(tag);
        if (!key) continue;
        const entry = byKey.get(key);
        if (entry) entry.count++;
        else byKey.set(key, { key, name: this.clean(tag), count: 1 });
      }
    }
    const compare = Sorting.collator().compare;
    return [...byKey.values()].sort((a, b) => compare(a.name, b.name));
  },

  // Whether a tag, or one of its words, begins with the typed text: in every
  // script and without regard to case or accents ("по" finds "Покупки").
  matches(name, query) {
    const typed = this.clean(query);
    if (!typed) return true;
    const compare = this.searchCollator().compare;
    for (let at = 0; at + typed.length <= name.length; at++) {
      if (at > 0 && !/[\s\-_/.,:;#+&(]/.test(name[at - 1])) continue;
      if (compare(name.slice(at, at + typed.length), typed) === 0) return true;
    }
    return false;
  },

  collators: {},
  searchCollator() {
    const lang = I18n.lang;
    if (!this.collators[lang]) this.collators[lang] = new Intl.Collator(lang, { sensitivity: "base", usage: "search" });
    return this.collators[lang];
  },

  // The spelling already in use for this tag, if any.
  existingName(key) {
    for (const note of Doc.notes) {
      for (const tag of this.of(note)) if (this.key(tag) === key) return this.clean(tag);
    }
    return null;
  },

  // The spellings in use, looked up once for many notes (an import of
  // thousands): a function of a key giving what existingName would, or null;
  // its learn(note) takes in the tags of a note added since.
  speller(notes) {
    const names = new Map();
    const learn = (note) => {
      for (const tag of this.of(note)) {
        const key = this.key(tag);
        if (!names.has(key)) names.set(key, this.clean(tag));
      }
    };
    for (const note of notes) learn(note);
    const spell = (key) => names.get(key) ?? null;
    spell.learn = learn;
    return spell;
  },

  // Adds a tag to a note. Returns an error key, or "" when added (or already there).
  add(note, text) {
    const name = this.clean(text);
    if (!name) return "tagEmpty";
    const key = this.key(name);
    if (this.has(note, key)) return "";
    note.tags = this.of(note).concat(this.existingName(key) || name);
    Doc.touch(note);
    Saver.markDirty();
    return "";
  },

  remove(note, key) {
    if (!this.has(note, key)) return;
    note.tags = this.of(note).filter((t) => this.key(t) !== key);
    Doc.touch(note);
    Saver.markDirty();
  },

  // Every note with the tag, Trash included: a restored note keeps its tags as they now are.
  notesWith(key) { return Doc.notes.filter((note) => this.has(note, key)); },

  // Renames a tag in every note that has it; into a tag that exists already, the two merge.
  rename(key, text) {
    const name = this.clean(text);
    if (!name) return "tagEmpty";
    const newKey = this.key(name);
    const spelling = newKey === key ? name : this.existingName(newKey) || name;
    for (const note of this.notesWith(key)) {
      const out = [];
      for (const tag of this.of(note)) {
        const k = this.key(tag);
        const next = k === key || k === newKey ? spelling : tag;
        if (!out.some((t) => this.key(t) === this.key(next))) out.push(next);
      }
      note.tags = out;
      Doc.touch(note);
    }
    Saver.markDirty();
    return "";
  },

  // Runs a change of tags and returns what it did to each note, so that it
  // can be taken back: [{ note, before, after }] (a note's list is replaced
  // on every change, never changed in place).
  track(notes, change) {
    const before = notes.map((note) => [note, note.tags]);
    change();
    return before.filter(([note, tags]) => note.tags !== tags).map(([note, tags]) => ({ note, before: tags, after: note.tags }));
  },

  // Takes a tracked change back, in the notes whose tags are still as it left them.
  putBack(changes) {
    let any = false;
    for (const { note, before, after } of changes) {
      if (note.tags !== after || !Doc.notes.includes(note)) continue;
      if (before === undefined) delete note.tags;
      else note.tags = before;
      Doc.touch(note);
      any = true;
    }
    if (any) Saver.markDirty();
    return any;
  },

  removeEverywhere(key) {
    for (const note of this.notesWith(key)) {
      note.tags = this.of(note).filter((t) => this.key(t) !== key);
      Doc.touch(note);
    }
    Saver.markDirty();
  },
};

window.Tags = Tags;
