// Notes from other notes apps: the frame every format plugs into. The host
// reads the files picked (zips unpacked, text checked); here they are grouped
// by where they came from (one archive, or one file picked alone), each group
// is recognised by what it holds, not by its name, and the format that knows
// it turns it into notes and an account: how many notes the source holds,
// how many came in, how many were here already, and each one left out with
// the reason. Every note of a source is counted in exactly one of those.
//
// A format is { id, label, sniff(source), read(source, context) }, registered
// by its own file under importers/ in the order index.html loads them (the
// first whose sniff says yes takes the source). read() answers
// { held, notes: [{ name, fields }], skipped: [{ name, reason }],
//   warnings: [{ name, reason }], claimed: Set of member names it used }.
// fields: { title, body, created, updated, tags, pinned, archived, trashed,
//   key } where key names the note in its app, so that importing the same
//   export again adds nothing.
//
// Attachments are not kept yet: each one becomes a line in its note that
// names it, with its type and size, and the account counts them.
"use strict";

const Importers = {
  formats: [],

  register(format) { this.formats.push(format); },

  // Groups the host's reply by source. A member of an archive is named
  // "archive.zip/inner/path": its source is "archive.zip" and its own name
  // "inner/path"; a file picked alone is its own source.
  sources(files, skipped) {
    const byName = new Map();
    const source = (whole) => {
      const cut = String(whole).indexOf("/");
      const name = cut < 0 ? whole : whole.slice(0, cut);
      let group = byName.get(name);
      if (!group) { group = { name, archive: cut >= 0, files: [], others: [] }; byName.set(name, group); }
      return { group, inner: cut < 0 ? whole : whole.slice(cut + 1) };
    };
    for (const file of files) {
      const { group, inner } = source(file.name);
      group.files.push({ name: inner, whole: file.name, text: typeof file.text === "string" ? file.text : "",
        modified: file.modified || 0, enex: file.enex });
    }
    for (const item of skipped) {
      const { group, inner } = source(item.name);
      group.others.push({ name: inner, whole: item.name, reason: item.reason, size: typeof item.size === "number" ? item.size : -1 });
    }
    return [...byName.values()];
  },

  // The format that recognises a source, or null.
  recognise(source) {
    for (const format of this.formats) {
      try { if (format.sniff(source)) return format; } catch (e) { /* a sniff never decides on a throw */ }
    }
    return null;
  },

  // What the notes of other apps add, without touching the notes here:
  // { added: [notes], accounts: [account], files, skipped } where files and
  // skipped are what no format took (our own files: today's import reads
  // them). An account: { name, format, held, added, already, skipped:
  // [{ name, reason, count? }], warnings: [{ name, reason }], attachments }.
  plan(files, skipped, notes, now) {
    const out = { added: [], accounts: [], files: [], skipped: [] };
    const keys = new Set();
    for (const n of notes) if (n.source && typeof n.source === "object") keys.add(this.keyText(n.source));
    for (const source of this.sources(files, skipped)) {
      const format = this.recognise(source);
      if (!format) {
        for (const f of source.files) out.files.push({ name: f.whole, text: f.text, modified: f.modified, enex: f.enex });
        for (const o of source.others) out.skipped.push(this.hostSkip(o));
        continue;
      }
      const context = { now, attachments: 0, format };
      const read = format.read(source, context);
      const account = { name: source.name, format: format.id, held: read.held, added: 0, already: 0,
        skipped: read.skipped.slice(), warnings: read.warnings.slice(), attachments: context.attachments };
      for (const item of read.notes) {
        const key = { app: format.id, id: String(item.fields.key) };
        const text = this.keyText(key);
        if (keys.has(text)) { account.already++; continue; }
        keys.add(text);
        const note = this.note(item.fields, key, now, (reason) => account.warnings.push({ name: item.name, reason }));
        out.added.push(note);
        account.added++;
      }
      // What the format left in its source is named, never lost silently.
      const claimed = read.claimed || new Set();
      for (const f of source.files) if (!claimed.has(f.name)) account.skipped.push({ name: f.whole, reason: "not-in-format" });
      for (const o of source.others) if (!claimed.has(o.name)) account.skipped.push(this.hostSkip(o));
      out.accounts.push(account);
    }
    return out;
  },

  hostSkip(other) { return { name: other.whole, reason: other.reason }; },

  keyText(key) { return JSON.stringify([String(key.app), String(key.id)]); },

  // A time in ms that a note can hold: a real date between the years 1000
  // and 9999. Anything else is no date.
  MIN_MS: Date.UTC(1000, 0, 1),
  MAX_MS: Date.UTC(9999, 11, 31, 23, 59, 59, 999),
  valid(ms) { return typeof ms === "number" && isFinite(ms) && ms >= this.MIN_MS && ms <= this.MAX_MS; },

  // ms from a text in ISO 8601 (or what Date.parse reads), a number of ms,
  // or undefined/null/"" when there is none: { ms } or { missing } or { bad }.
  parseTime(value) {
    if (value === undefined || value === null || value === "") return { missing: true };
    const ms = typeof value === "number" ? value : Date.parse(String(value).trim());
    return this.valid(ms) ? { ms: Math.floor(ms) } : { bad: true };
  },

  // A note in the page's shape from a format's fields. A missing time takes
  // the other one, or the moment of the import; an impossible one takes the
  // moment of the import and is named in the summary.
  note(fields, key, now, warn) {
    const created = this.parseTime(fields.created);
    const updated = this.parseTime(fields.updated);
    if (created.bad || updated.bad) warn("bad-date");
    const c = created.ms ?? updated.ms ?? now;
    const u = updated.ms ?? created.ms ?? now;
    const note = { id: Util.newId(), title: Util.wellFormed(String(fields.title || "").replace(/\s*\n\s*/g, " ").trim()),
      body: Util.wellFormed(String(fields.body || "")), created: c, updated: Math.max(u, c), pinned: fields.pinned === true };
    const tags = [];
    const names = (fields.tags || []).concat(fields.archived ? [Util.t("importArchivedTag")] : []);
    for (const tag of names) {
      const clean = Tags.clean(String(tag));
      if (clean && !tags.some((t) => Tags.key(t) === Tags.key(clean))) tags.push(Tags.existingName(Tags.key(clean)) || clean);
    }
    if (tags.length) note.tags = tags;
    if (fields.trashed) note.deleted = Math.max(now, note.updated);
    note.source = key;
    return note;
  },

  // The libraries the formats of these files need (names of Library's),
  // loaded when first needed: most imports never need them.
  async prepare(files) {
    const needs = new Set();
    for (const source of this.sources(files, [])) {
      const format = this.recognise(source);
      for (const name of (format && format.needs) || []) needs.add(name);
    }
    for (const name of needs) await Library.load(name);
  },

  // The line that stands for an attachment not kept, counted in the account.
  attachmentLine(context, name, type, size) {
    context.attachments++;
    return this.attachmentText(name, type, size);
  },

  // Its name, type and size.
  attachmentText(name, type, size) {
    const parts = [Util.shownName(String(name || "").split("/").pop()) || "?"];
    if (type) parts.push(String(type));
    parts.push(size >= 0 ? this.sizeText(size) : Util.t("importSizeUnknown"));
    return Util.t("importAttachmentLine", { f: parts.join(", ") });
  },

  sizeText(bytes) {
    if (bytes < 1024) return Util.t("sizeBytes", { n: bytes });
    if (bytes < 1024 * 1024) return Util.t("sizeKb", { n: Math.round(bytes / 1024) });
    return Util.t("sizeMb", { n: (bytes / (1024 * 1024)).toFixed(1) });
  },

  // The JSON of a text, or undefined when it is not JSON.
  json(text) {
    try { return JSON.parse(text); } catch (e) { return undefined; }
  },

  baseName(path) { return String(path).split("/").pop(); },
  stem(path) { return this.baseName(path).replace(/\.[^.]*$/, ""); },
  folder(path) { const at = String(path).lastIndexOf("/"); return at < 0 ? "" : path.slice(0, at + 1); },
};

window.Importers = Importers;
