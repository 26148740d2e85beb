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

  // The text with every unpaired surrogate (a broken paste) replaced by U+FFFD:
  // the host takes only well-formed text, and one bad note must not block saving.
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

  formatDate(ms, withTime) {
    if (typeof ms !== "number" || !isFinite(ms)) return "";
    const date = new Date(ms);
    const locale = I18n.lang === "en" ? "en-GB" : "ru-RU";
    const today = new Date();
    const sameDay = date.toDateString() === today.toDateString();
    if (!withTime && sameDay) return date.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
    const options = { day: "numeric", month: "short" };
    if (date.getFullYear() !== today.getFullYear()) options.year = "numeric";
    if (withTime) { options.hour = "2-digit"; options.minute = "2-digit"; }
    return date.toLocaleString(locale, options);
  },

  countWords(text) {
    let count = 0;
    let inWord = false;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      const space = code === 32 || (code >= 9 && code <= 13) || code === 160 || code === 0x2028 || code === 0x3000;
      if (space) inWord = false;
      else if (!inWord) { inWord = true; count++; }
    }
    return count;
  },
};

window.Util = Util;
