// Small helpers every part of the page uses: elements, texts, dates, word
// counts, ids, and the hints kept between runs (language and theme only).
"use strict";

const Util = {
  $: (id) => document.getElementById(id),

  show(id, on) { Util.$(id).hidden = !on; },

  t: (key, values) => I18n.t(key, values),

  newId() {
    if (window.crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    return Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
  },

  storeHint(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* storage may be off for file pages */ }
  },

  readHint(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  },

  // The text with every unpaired surrogate (a broken paste, half a pair cut
  // off) replaced by U+FFFD: the host takes only well-formed text, and one bad
  // text must not block saving. Where the engine has no toWellFormed, by hand.
  wellFormed(text) {
    if (typeof text.isWellFormed === "function") return text.isWellFormed() ? text : text.toWellFormed();
    let out = "";
    let run = 0;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      if (code < 0xD800 || code > 0xDFFF) continue;
      const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
      if (code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) { i++; continue; }
      out += text.slice(run, i) + "\uFFFD";
      run = i + 1;
    }
    return run === 0 ? text : out + text.slice(run);
  },

  isWellFormed(text) {
    return typeof text.isWellFormed === "function" ? text.isWellFormed() : Util.wellFormed(text) === text;
  },

  // Whether every text in a JSON value, member names too, is well-formed. It
  // allocates nothing: a document of 40 MB is looked through in tens of ms.
  isWellFormedValue(value) {
    if (typeof value === "string") return Util.isWellFormed(value);
    if (value === null || typeof value !== "object") return true;
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) if (!Util.isWellFormedValue(value[i])) return false;
      return true;
    }
    for (const key in value) if (!Util.isWellFormed(key) || !Util.isWellFormedValue(value[key])) return false;
    return true;
  },

  // A JSON value with every text in it well-formed, member names too: the
  // value itself when it already is, else a mended copy.
  wellFormedValue(value) {
    if (Util.isWellFormedValue(value)) return value;
    if (typeof value === "string") return Util.wellFormed(value);
    if (Array.isArray(value)) return value.map((item) => Util.wellFormedValue(item));
    const out = {};
    for (const key of Object.keys(value)) out[Util.wellFormed(key)] = Util.wellFormedValue(value[key]);
    return out;
  },

  // A name to show (a file's): without the controls that reorder text, so
  // "invoice\u202Efdp.exe" can't pass for "invoiceexe.pdf".
  shownName(name) { return String(name).replace(/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g, ""); },

  graphemes: null,

  // The text cut to at most `max` UTF-16 units, never inside a character:
  // between graphemes where the engine can tell them (and a first grapheme
  // is shorter than `max`), else between code points.
  cut(text, max) {
    if (text.length <= max) return text;
    if (typeof Intl === "object" && typeof Intl.Segmenter === "function") {
      Util.graphemes = Util.graphemes || new Intl.Segmenter(undefined, { granularity: "grapheme" });
      // A boundary at `max` depends on the code point there, which may take
      // two units, and on nothing after it.
      let end = 0;
      for (const { index } of Util.graphemes.segment(text.slice(0, max + 2))) if (index <= max) end = index;
      if (end > 0) return text.slice(0, end);
    }
    const last = text.charCodeAt(max - 1);
    return text.slice(0, last >= 0xD800 && last <= 0xDBFF ? max - 1 : max);
  },

  // The page's Intl formatters, each made when first needed and kept: the
  // engine's toLocaleString() builds a new one, and its ICU tables, per call.
  formatters: new Map(),
  formatter(kind, locale, options) {
    const key = kind + " " + locale + " " + JSON.stringify(options);
    let made = this.formatters.get(key);
    if (!made) this.formatters.set(key, made = new Intl[kind](locale, options));
    return made;
  },

  formatDate(ms, withTime, withSeconds) {
    if (typeof ms !== "number" || !isFinite(ms)) return "";
    const date = new Date(ms);
    const locale = I18n.lang === "en" ? "en-GB" : "ru-RU";
    const today = new Date();
    const sameDay = date.toDateString() === today.toDateString();
    if (!withTime && sameDay) return this.formatter("DateTimeFormat", locale, { hour: "2-digit", minute: "2-digit" }).format(date);
    const options = { day: "numeric", month: "short" };
    if (date.getFullYear() !== today.getFullYear()) options.year = "numeric";
    if (withTime) { options.hour = "2-digit"; options.minute = "2-digit"; }
    if (withSeconds) options.second = "2-digit";
    return this.formatter("DateTimeFormat", locale, options).format(date);
  },

  // Words of a text: runs between blanks that hold a letter or a digit, so
  // Markdown's marks (#, -, *, >, |, ```) don't count, nor a task's [x].
  WORD_MARK: /^\[[ xX]?\]$/,
  BLANK: /[\s\u00A0\u2028\u3000]/,
  BLANKS: /[\s\u00A0\u2028\u3000]+/,
  countWords(text) {
    let count = 0;
    for (const run of text.split(Util.BLANKS)) {
      if (run && /[\p{L}\p{N}]/u.test(run) && !Util.WORD_MARK.test(run)) count++;
    }
    return count;
  },

  // The words of `after`, a text counted before as `before` (`count` words):
  // only the stretch where the two differ is counted again, widened to the
  // blanks around it so that no word is cut. Typing in a long note then costs
  // what was typed, not the whole text.
  countWordsAfterEdit(before, count, after) {
    const shorter = Math.min(before.length, after.length);
    let start = 0;
    while (start < shorter && before.charCodeAt(start) === after.charCodeAt(start)) start++;
    let end = 0;  // the length of the common end, not overlapping the common start
    while (end < shorter - start && before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)) end++;
    const blank = Util.BLANK;
    while (start > 0 && !blank.test(before[start - 1])) start--;
    while (end > 0 && !blank.test(before[before.length - end])) end--;
    return count - Util.countWords(before.slice(start, before.length - end)) + Util.countWords(after.slice(start, after.length - end));
  },

  // A number as the page's language writes it: 10 000, 10,000.
  number(n) {
    return typeof n === "number" && Number.isFinite(n)
      ? this.formatter("NumberFormat", I18n.lang === "en" ? "en-GB" : "ru-RU").format(n) : String(n);
  },
};

window.Util = Util;
