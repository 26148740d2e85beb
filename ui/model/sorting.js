// The orders of the list: by last edited (the default), by created, or by
// title; pinned notes first in each. The choice is kept in settings.sort.
"use strict";

const Sorting = {
  ORDERS: ["edited", "created", "title"],
  DEFAULT: "edited",
  collators: new Map(),

  current() {
    const chosen = Doc.isOpen ? Doc.settings.sort : undefined;
    return this.ORDERS.includes(chosen) ? chosen : this.DEFAULT;
  },

  // The title a row shows: the title, or else the first line of the text.
  shownTitle(note) {
    const title = note.title.trim();
    return title || Util.cut(note.body, 120).split("\n")[0].trim();
  },

  collator() {
    const lang = I18n.lang;
    if (!this.collators.has(lang)) {
      this.collators.set(lang, new Intl.Collator(lang, { sensitivity: "base", numeric: true }));
    }
    return this.collators.get(lang);
  },

  // A new sorted array of the notes.
  sort(notes, order) {
    const how = order || this.current();
    if (how === "title") {
      // Keys first: the shown title is worked out once per note, not per comparison.
      const compare = this.collator().compare;
      const keyed = notes.map((note) => ({ note, key: this.shownTitle(note) }));
      keyed.sort((a, b) => (b.note.pinned - a.note.pinned)
        || (!a.key - !b.key) || compare(a.key, b.key) || (b.note.updated - a.note.updated));
      return keyed.map((k) => k.note);
    }
    const field = how === "created" ? "created" : "updated";
    return notes.slice().sort((a, b) => (b.pinned - a.pinned) || (b[field] - a[field]));
  },

  choose(order) {
    if (!Lock.unlocked || !this.ORDERS.includes(order) || order === this.current()) return;
    Doc.settings.sort = order;
    Doc.touchSettings();
    Saver.markDirty();
    List.refresh(true);
  },
};

window.Sorting = Sorting;
