// Search as you type: every word of the query must occur somewhere in the
// note's title or text, in any order. Case, ё/е and the kind or number of
// spaces between words don't matter.
"use strict";

const Search = {
  cache: new Map(), // note -> { title, body, text }

  // Lower case, ё as е, every run of white space (non-breaking ones too) as one blank.
  normalize(text) {
    return text.toLowerCase().replace(/ё/g, "е").replace(/\s+/g, " ");
  },

  words(query) {
    return this.normalize(query).split(" ").filter(Boolean);
  },

  textOf(note) {
    let entry = this.cache.get(note);
    if (!entry || entry.title !== note.title || entry.body !== note.body) {
      entry = { title: note.title, body: note.body, text: this.normalize(note.title + "\n" + note.body) };
      this.cache.set(note, entry);
    }
    return entry.text;
  },

  matches(note, words) {
    const text = this.textOf(note);
    for (const word of words) if (!text.includes(word)) return false;
    return true;
  },

  forget(note) { this.cache.delete(note); },
  clear() { this.cache = new Map(); },
};

window.Search = Search;
