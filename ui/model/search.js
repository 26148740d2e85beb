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

  warmed: new WeakSet(), // the notes lists whose search texts are made or being made

  // Prepares the notes' search texts in slices between events, so that the
  // first key typed does not wait for 10,000 notes: once the search field is
  // focused, so that a session that never searches holds none of them.
  warm(notes) {
    if (this.warmed.has(notes)) return;
    this.warmed.add(notes);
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

  // Where the words occur in a text, as sorted [start, end) pairs that do
  // not overlap; none when lower case changes the text's length.
  ranges(text, words) {
    if (!words.length || !text) return [];
    const plain = this.normalize(text);
    if (plain.length !== text.length) return [];
    const found = [];
    for (const word of words) {
      for (let at = plain.indexOf(word); at >= 0; at = plain.indexOf(word, at + word.length)) found.push([at, at + word.length]);
    }
    found.sort((a, b) => a[0] - b[0]);
    const merged = [];
    for (const range of found) {
      const last = merged[merged.length - 1];
      if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
      else merged.push(range);
    }
    return merged;
  },

  // Puts a text into an element with the words marked (as text, never markup).
  paint(element, text, words) {
    const ranges = this.ranges(text, words);
    if (!ranges.length) { element.textContent = text; return; }
    element.textContent = "";
    let at = 0;
    for (const [start, end] of ranges) {
      if (start > at) element.append(text.slice(at, start));
      const mark = document.createElement("mark");
      mark.className = "hit";
      mark.textContent = text.slice(start, end);
      element.append(mark);
      at = end;
    }
    if (at < text.length) element.append(text.slice(at));
  },

  // Marks the words in every text of a rendered fragment.
  markIn(root, words) {
    if (!words.length) return;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const texts = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node);
    for (const node of texts) {
      if (!this.ranges(node.data, words).length) continue;
      const span = document.createElement("span");
      this.paint(span, node.data, words);
      node.replaceWith(...span.childNodes);
    }
  },

  forget(note) { this.cache.delete(note); },
  clear() { this.cache = new Map(); },
};

window.Search = Search;
