// A note's older versions packed into one entry of its `versions`:
//
//   ["deflate", check, data]
//
// data: the rows below as JSON, deflated (raw, with the text they are coded
// against as the dictionary: what a version puts back is mostly words the
// note has) and written in Z85, whose characters JSON takes as they are;
// check: a check of that JSON, so that damage is found before a row is read.
// The JSON is [checkOfNewest, row, row, ...], newest first: a row is a coded
// version without its check, [time, titleLength, ...delta], the first with
// its time as it is and each older one with its time as the difference from
// its newer neighbour's (see stamp); or a whole copy as it was. The newest row is coded
// against the dictionary's text and carries the one check of a version
// (of its text): with it and the check of the JSON, every older row, coded
// against its newer neighbour, decodes to exactly its text.
//
// Deflating needs fflate (vendor/fflate.min.js), which the page loads
// through Library before it opens a document that holds a pack.
"use strict";

const VersionPack = {
  TAG: "deflate",
  DICTIONARY_BYTES: 8192, // the end of the text: its words, at a small cost to each save
  Z85: "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#",
  DIGITS: null, // character code → its Z85 digit, or -1
  encoder: new TextEncoder(),
  decoder: new TextDecoder("utf-8", { fatal: true }),

  isPack(e) {
    return Array.isArray(e) && e.length === 3 && e[0] === this.TAG && typeof e[1] === "string" && typeof e[2] === "string";
  },

  available() { return typeof window.fflate === "object" && window.fflate !== null; },

  // The dictionary of a text: the UTF-8 of its end.
  dictionary(text) {
    const bytes = this.encoder.encode(text.length > this.DICTIONARY_BYTES ? text.slice(-this.DICTIONARY_BYTES) : text);
    return bytes.length > this.DICTIONARY_BYTES ? bytes.subarray(bytes.length - this.DICTIONARY_BYTES) : bytes;
  },

  // A pack of coded entries ([time, check, titleLength, ...delta], or whole
  // copies), oldest first, the newest coded against `against` (a text) and
  // each other one against its newer neighbour.
  write(entries, against) {
    const rows = [];
    let newer = null;
    for (let i = entries.length - 1; i >= 0; i--) {
      const e = entries[i];
      if (Array.isArray(e)) {
        rows.push([this.stamp(e[0], newer), ...e.slice(2)]);
        newer = e[0];
      } else {
        rows.push(e);
        newer = e.time;
      }
    }
    const newest = entries[entries.length - 1];
    const json = JSON.stringify([Array.isArray(newest) ? newest[1] : "", ...rows]);
    const data = window.fflate.deflateSync(this.encoder.encode(json), { level: 9, dictionary: this.dictionary(against) });
    return [this.TAG, TextDelta.check(json, rows.length), this.z85(data)];
  },

  // The entries of a pack read with the text it was coded against, oldest
  // first: the newest with its check, the others with "" (checked through
  // the pack); or null when the pack is damaged or was coded against
  // another text (the wrong dictionary inflates to something else).
  read(pack, against) {
    if (!this.isPack(pack) || !this.available()) return null;
    const bytes = this.unz85(pack[2]);
    if (!bytes) return null;
    let json, inner;
    try {
      json = this.decoder.decode(window.fflate.inflateSync(bytes, { dictionary: this.dictionary(against) }));
      inner = JSON.parse(json);
    } catch {
      return null;
    }
    if (!Array.isArray(inner) || inner.length < 2 || typeof inner[0] !== "string"
      || TextDelta.check(json, inner.length - 1) !== pack[1]) return null;
    const out = [];
    let newer = null;
    for (let k = 1; k < inner.length; k++) {
      const row = inner[k];
      if (Array.isArray(row) && row.length >= 2 && (typeof row[0] === "number" || typeof row[0] === "string")) {
        const time = typeof row[0] === "string" ? Number(row[0]) : newer === null ? row[0] : newer - row[0];
        out.push([time, k === 1 ? inner[0] : "", ...row.slice(1)]);
        newer = time;
      } else if (History.isVersion(row)) {
        out.push(row);
        newer = row.time;
      } else {
        return null;
      }
    }
    return out.reverse();
  },

  // A row's time: the first as it is, each other as the difference from its
  // newer neighbour's, or as text where that difference would not give it
  // back exactly (times that are no whole numbers of ms, or past 2^53).
  stamp(time, newer) {
    if (newer === null) return time;
    return newer - (newer - time) === time ? newer - time : String(time);
  },

  // Bytes as Z85 text: a digit for the zero bytes added to fill the last
  // group of four, then five characters a group.
  z85(bytes) {
    const pad = (4 - (bytes.length % 4)) % 4;
    const chars = [String(pad)];
    for (let at = 0; at < bytes.length; at += 4) {
      let value = 0;
      for (let k = 0; k < 4; k++) value = value * 256 + (at + k < bytes.length ? bytes[at + k] : 0);
      const group = new Array(5);
      for (let k = 4; k >= 0; k--) {
        group[k] = this.Z85[value % 85];
        value = Math.floor(value / 85);
      }
      chars.push(group.join(""));
    }
    return chars.join("");
  },

  // Z85 text back to bytes, or null when it is not such text.
  unz85(text) {
    const pad = text.charCodeAt(0) - 48;
    if (!(pad >= 0 && pad <= 3) || (text.length - 1) % 5 !== 0) return null;
    const groups = (text.length - 1) / 5;
    if (pad && !groups) return null;
    if (!this.DIGITS) {
      this.DIGITS = new Int8Array(128).fill(-1);
      for (let d = 0; d < 85; d++) this.DIGITS[this.Z85.charCodeAt(d)] = d;
    }
    const out = new Uint8Array(groups * 4);
    for (let g = 0; g < groups; g++) {
      let value = 0;
      for (let k = 0; k < 5; k++) {
        const code = text.charCodeAt(1 + g * 5 + k);
        const digit = code < 128 ? this.DIGITS[code] : -1;
        if (digit < 0) return null;
        value = value * 85 + digit;
      }
      if (value > 0xffffffff) return null;
      for (let k = 3; k >= 0; k--) {
        out[g * 4 + k] = value % 256;
        value = Math.floor(value / 256);
      }
    }
    return out.subarray(0, out.length - pad);
  },
};

window.VersionPack = VersionPack;
