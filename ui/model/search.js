// Search as you type: every word of the query must occur somewhere in the
// note's title or text, in any order. Case, ё/е and the kind or number of
// spaces between words don't matter.
"use strict";

const Search = {
  cache: new Map(), // note -> { title, body, text }

  // Lower case, ё as е. White space needs no care: the words of a query
  // hold none, so spaces in the text never decide a match.
  normalize(text) {
    const lower = text.toLowerCase();
    return lower.includes("ё") ? lower.replace(/ё/g, "е") : lower;
  },

  // The query's words; any white space (non-breaking too) separates them.
  words(query) {
    return this.normalize(query).split(/\s+/).filter(Boolean);
  },

  // Prepares the notes' search texts in slices between events, so that the
  // first key typed does not wait for 10,000 notes.
  warm(notes) {
    let at = 0;
    const slice = () => {
      if (!Doc.isOpen || Doc.notes !== notes) return;
      const end = Math.min(notes.length, at + 500);
      for (; at < end; at++) this.textOf(notes[at]);
      if (at < notes.length) setTimeout(slice, 0);
    };
    setTimeout(slice, 0);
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
