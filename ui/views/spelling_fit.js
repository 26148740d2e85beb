// Which of the note's fields check spelling. At each key that begins or ends
// a word WebKitGTK checks the spelling of the whole sentence around it, at a
// cost of about the sentence's length times the field's: at the end of 250 KB
// of 2,000-character lines with no sentence end in them each such key took
// 1.7 s, with lines of minified JSON of 10,000 characters 6 s, and in one
// line of 200,000 characters over a minute. Beside that each such key costs
// a share of the field's length whatever its sentences: 0.1 to 0.4 s at the
// end of 250 KB, 1.5 s at the end of 1,000,000 characters of indented JSON
// (0.8 s unchecked). A field whose text has a sentence over the budget, or
// that is longer than any note people write, goes without spelling (data,
// logs, words without full stops); prose, whose sentences end, keeps it
// however long its paragraphs.
"use strict";

const SpellingFit = {
  // Sentence length times text length: about 0.4 s a key at the worst place.
  // A text of up to 10,000 characters always keeps spelling.
  BUDGET: 1e8,
  // About 80,000 words: at this length each such key takes 0.35 to 0.6 s in
  // a log or JSON, 0.2 s in prose.
  MAX_LENGTH: 500000,

  FIELDS: ["note-title", "note-body"],

  // Where the engine ends a sentence: at a line end, after "!" or "?" and
  // blanks, after "." and blanks before a capital or a letter of a script
  // without case (not before a small letter, nor inside 1.5 or a.b). Where
  // unsure the sentence goes on, so that none is taken for shorter than the
  // engine takes it.
  ENDS: /\r\n?|\n|\.[\p{Pe}\p{Pf}\p{Pi}"']*[^\S\r\n]+(?=[\p{Lu}\p{Lt}\p{Lo}])|[!?\u3002\uff01\uff1f][\p{Pe}\p{Pf}\p{Pi}"']*[^\S\r\n]*(?=[\p{L}\p{N}])/gu,

  // The longest sentence a field's text of `length` characters may have.
  longest(length) { return Math.floor(this.BUDGET / Math.max(length, 1)); },

  // Whether `text`, a part of a field's text of `length` characters, has no
  // sentence too long to check.
  fits(text, length = text.length) {
    if (length > this.MAX_LENGTH) return false;
    const max = this.longest(length);
    if (text.length <= max) return true;
    const ends = new RegExp(this.ENDS);
    let start = 0;
    for (let end; (end = ends.exec(text)); start = ends.lastIndex) {
      if (end.index - start > max) return false;
    }
    return text.length - start <= max;
  },

  // Spelling as the setting says, unless the field's text is too long to
  // check. Called once the text is set: turned on while a long text is still
  // in the focused field, spelling costs the engine a pass over that text
  // (0.5 to 0.9 s with 250 KB), where the new one may be short.
  fit(field) {
    field.spellcheck = Settings.spellingChoice() !== "off" && this.fits(field.value);
  },

  // After an edit in a field that checks spelling. A key changes the line at
  // the caret only, which is looked at alone (keys in a long text stay
  // cheap); a paste, a drop or a replacement may bring long lines anywhere.
  afterInput(field, event) {
    if (!field.spellcheck) return;
    const type = (event && event.inputType) || "";
    const key = (type === "insertText" && (event.data || "").length <= 1) || type === "insertLineBreak" ||
      type === "insertCompositionText" || type.startsWith("delete");
    if (!key) { this.fit(field); return; }
    const text = field.value;  // a field's value has "\n" line ends only
    const at = field.selectionStart;
    const start = text.lastIndexOf("\n", at - 1) + 1;
    const next = text.indexOf("\n", at);
    const end = next < 0 ? text.length : next;
    const long = end - start > this.longest(text.length);
    if (text.length > this.MAX_LENGTH || (long && !this.fits(text.slice(start, end), text.length))) field.spellcheck = false;
  },

  // After a pause in typing: a field whose long lines went gets spelling back.
  refit() {
    if (Settings.spellingChoice() === "off") return;
    for (const id of this.FIELDS) if (!Util.$(id).spellcheck) this.fit(Util.$(id));
  },
};

window.SpellingFit = SpellingFit;
