// Notes from other notes apps: the frame every format plugs into. The host
// reads what was chosen in parts (zips and folders a member at a time,
// Evernote's exports a few notes at a time); here the files are grouped by
// where they came from (one archive, one folder, or one file picked alone),
// each group is recognised by what it holds, not by its name, and the
// format that knows it turns it into notes and an account: how many notes
// the source holds, how many came in, how many were here already, and each
// one left out with the reason. Every note of a source is counted in exactly
// one of those; the Markdown and text files a format leaves unused are read
// as our own files. A format reads a source once the host says it has ended,
// unless it reads in parts (`streams`: Evernote's notes stand alone), and
// then each part as it comes.
//
// A format is { id, label, sniff(source), *read(source, context), streams?,
// needs? }, registered by its own file under importers/ in the order
// index.html loads them (the first whose sniff says yes takes the source).
// read() is a generator that yields between notes, so that the page can
// convert a large source in slices; it returns
// { held, notes: [{ name, fields }], skipped: [{ name, reason }],
//   warnings: [{ name, reason }], claimed: Set of member names it used }.
// fields: { title, body, created, updated, tags, pinned, archived, trashed,
//   notebook, key } where key names the note in its app, so that importing
//   the same export again adds nothing, and notebook is a tag the user may
//   turn off (Evernote's file name). context: { now, attachments, format,
//   state } (state: the format's own, kept from part to part of one source).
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

  // An import read part by part: begin() with the notes here, then take()
  // each part the host hands over ({ files, skipped, ended }) and finish()
  // at the end; both are generators that yield between notes. The notes
  // come out as they are made (drain()), never touching the notes here.
  // options.own: what no format takes (our own Markdown, text and backups)
  // is read by NoteFiles too; else it is only collected (own.files,
  // own.skipped). options.notebookTag: Evernote's notebook as a tag (on
  // unless false).
  begin(notes, now, options = {}) {
    const keys = new Set();
    for (const n of notes) if (n.source && typeof n.source === "object") keys.add(this.keyText(n.source));
    const spell = Tags.speller(notes);
    // A note from another app's Trash is stamped as one moved to Trash here:
    // no earlier than the newest time the notes here hold, so that a clock
    // standing behind never hastens its purge.
    let trashedAt = now;
    for (const n of notes) {
      for (const time of [n.created, n.updated, n.deleted]) if (typeof time === "number" && isFinite(time) && time > trashedAt) trashedAt = time;
    }
    const session = {
      now, trashedAt, keys, accounts: [], added: [], fresh: [], groups: new Map(), copies: 0, spell,
      own: { files: [], skipped: [] }, planner: null,
      notebookTag: options.notebookTag !== false, notebooks: new Map(),  // note -> its notebook's tag
    };
    // Our own files' notes come out as they are made, like the formats'.
    if (options.own) session.planner = NoteFiles.planner(notes, now, spell, (note) => { session.fresh.push(note); session.added.push(note); });
    const frame = this;
    session.take = function* take(part) {
      const touched = new Set();
      for (const file of part.files || []) {
        const { group, inner } = frame.groupOf(session, file.name);
        group.files.push({ name: inner, whole: file.name, text: typeof file.text === "string" ? file.text : "",
          modified: file.modified || 0, enex: file.enex });
        touched.add(group);
      }
      for (const item of part.skipped || []) {
        const { group, inner } = frame.groupOf(session, item.name);
        group.others.push({ name: inner, whole: item.name, reason: item.reason, size: typeof item.size === "number" ? item.size : -1 });
        touched.add(group);
      }
      for (const group of touched) if (!group.ended) yield* frame.readGroup(session, group, false);
      for (const name of part.ended || []) {
        const group = session.groups.get(name);
        if (!group) continue;
        session.groups.delete(name);  // a later source of the same name is a source of its own
        group.ended = true;
        yield* frame.readGroup(session, group, true);
      }
    };
    session.finish = function* finish() {
      for (const group of [...session.groups.values()]) {
        session.groups.delete(group.name);
        group.ended = true;
        yield* frame.readGroup(session, group, true);
      }
    };
    session.drain = () => session.fresh.splice(0);
    return session;
  },

  // The group of a file by its name: a member of an archive or a folder is
  // named "archive.zip/inner/path" (its source "archive.zip", its own name
  // "inner/path"); a file picked alone is its own source.
  groupOf(session, whole) {
    const cut = String(whole).indexOf("/");
    const name = cut < 0 ? whole : whole.slice(0, cut);
    let group = session.groups.get(name);
    if (!group) {
      group = { name, archive: cut >= 0, files: [], others: [], format: null, account: null, state: {}, ended: false };
      session.groups.set(name, group);
    }
    return { group, inner: cut < 0 ? whole : whole.slice(cut + 1) };
  },

  // What a group holds so far becomes notes: at its end, or as it comes for
  // a format that reads in parts. What no format takes is our own.
  *readGroup(session, group, ended) {
    if (!group.format && (ended || group.files.some((f) => f.enex))) group.format = this.recognise(group);
    const format = group.format;
    if (!format) {
      if (!ended) return;
      const own = group.files.map((f) => ({ name: f.whole, text: f.text, modified: f.modified, enex: f.enex, source: group.name }));
      const skipped = group.others.map((o) => this.hostSkip(o));
      group.files = [];
      group.others = [];
      if (!session.planner) {
        session.own.files.push(...own);
        session.own.skipped.push(...skipped);
        return;
      }
      session.own.skipped.push(...skipped);
      yield* session.planner.add(own);
      return;
    }
    if (!format.streams && !ended) return;
    const source = { name: group.name, archive: group.archive, files: group.files, others: group.others };
    group.files = [];
    group.others = [];
    if (!group.account) {
      group.account = { name: group.name, format: format.id, held: 0, added: 0, already: 0, skipped: [], warnings: [], attachments: 0 };
      session.accounts.push(group.account);
    }
    const account = group.account;
    const context = { now: session.now, attachments: 0, format, state: group.state };
    const read = yield* format.read(source, context);
    account.held += read.held;
    account.attachments += context.attachments;
    account.skipped.push(...read.skipped);
    account.warnings.push(...read.warnings);
    for (const item of read.notes) {
      const key = { app: format.id, id: String(item.fields.key) };
      const text = this.keyText(key);
      if (session.keys.has(text)) { account.already++; continue; }
      session.keys.add(text);
      const note = this.note(item.fields, key, session.now, (reason) => account.warnings.push({ name: item.name, reason }),
        { notebookTag: session.notebookTag, spell: session.spell, trashedAt: session.trashedAt });
      session.spell.learn(note);
      if (item.fields.notebook) session.notebooks.set(note, item.fields.notebook);
      if (session.planner) session.planner.know(note);
      session.fresh.push(note);
      session.added.push(note);
      account.added++;
      yield;
    }
    // What the format left in its source is named, never lost silently; its
    // Markdown and text files are notes of their own (a folder of notes with
    // a text bundle or an Evernote export among them is not all that app's).
    const claimed = read.claimed || new Set();
    const own = [];
    for (const f of source.files) {
      if (claimed.has(f.name)) continue;
      if (NoteFiles.TEXT_EXTENSIONS.includes(NoteFiles.extension(f.name))) {
        own.push({ name: f.whole, text: f.text, modified: f.modified, source: group.name });
      } else {
        account.skipped.push({ name: f.whole, reason: "not-in-format" });
      }
    }
    for (const o of source.others) if (!claimed.has(o.name)) account.skipped.push(this.hostSkip(o));
    if (!own.length) return;
    if (session.planner) yield* session.planner.add(own);
    else session.own.files.push(...own);
  },

  // A generator run to its end, all at once: its value.
  run(steps) {
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  },

  // What the notes of other apps add, at once (the files all read), without
  // touching the notes here: { added: [notes], accounts: [account], files,
  // skipped } where files and skipped are what no format took (our own
  // files: NoteFiles reads them). An account: { name, format, held, added,
  // already, skipped: [{ name, reason, count? }], warnings: [{ name, reason
  // }], attachments }.
  plan(files, skipped, notes, now, options = {}) {
    const session = this.begin(notes, now, { notebookTag: options.notebookTag });
    this.run(session.take({ files, skipped }));
    this.run(session.finish());
    return { added: session.added, accounts: session.accounts, files: session.own.files, skipped: session.own.skipped };
  },

  hostSkip(other) { return { name: other.whole, reason: other.reason }; },

  keyText(key) { return JSON.stringify([String(key.app), String(key.id)]); },

  // A time in ms that a note can hold: a real date between the years 1000
  // and 9999. Anything else is no date.
  MIN_MS: Date.UTC(1000, 0, 1),
  MAX_MS: Date.UTC(9999, 11, 31, 23, 59, 59, 999),
  valid(ms) { return typeof ms === "number" && isFinite(ms) && ms >= this.MIN_MS && ms <= this.MAX_MS; },

  // ms from a text in ISO 8601 (or a date with its month named, as in
  // "Tue, 01 Jan 2019 10:00:00 GMT"), a number of ms, or undefined/null/""
  // when there is none: { ms } or { missing } or { bad }.
  parseTime(value) {
    if (value === undefined || value === null || value === "") return { missing: true };
    const ms = typeof value === "number" ? value : this.textTime(String(value).trim());
    return this.valid(ms) ? { ms: Math.floor(ms) } : { bad: true };
  },

  // The engine's Date.parse guesses at what is no date ("0" and "-1" are
  // read as 2000 and 2001, "2024-02-30" as the 1st of March): an ISO date
  // must name a real day and time, and any other text a month and a year.
  ISO_TIME: /^([+-]\d{6}|\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?\s*(?:Z|[+-]\d{2}:?\d{2})?)?$/i,
  textTime(text) {
    const iso = this.ISO_TIME.exec(text);
    if (!iso) return /[a-z]{3}/i.test(text) && /\d{4}/.test(text) ? Date.parse(text) : NaN;
    const [year, month, day, hour, minute, second] = iso.slice(1).map((part) => Number(part || 0));
    const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
    const days = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
    if (!days || day < 1 || day > days || hour > 23 || minute > 59 || second > 59) return NaN;
    return Date.parse(text.replace(" ", "T"));
  },

  // A note in the page's shape from a format's fields. A missing time takes
  // the other one, or the moment of the import; an impossible one takes the
  // moment of the import and is named in the summary. options: notebookTag
  // (the notebook is a tag unless false), spell (the spellings of tags in
  // use: Tags.speller's), trashedAt (the earliest a note from Trash is
  // stamped as deleted: the moment of the import unless told).
  note(fields, key, now, warn, options = {}) {
    const spell = options.spell || ((k) => Tags.existingName(k));
    const created = this.parseTime(fields.created);
    const updated = this.parseTime(fields.updated);
    if (created.bad || updated.bad) warn("bad-date");
    const c = created.ms ?? updated.ms ?? now;
    const u = updated.ms ?? created.ms ?? now;
    const note = { id: Util.newId(), title: Util.wellFormed(String(fields.title || "").replace(/\s*\n\s*/g, " ").trim()),
      body: Util.wellFormed(String(fields.body || "")), created: c, updated: Math.max(u, c), pinned: fields.pinned === true };
    const tags = [];
    const names = (fields.tags || []).concat(fields.archived ? [Util.t("importArchivedTag")] : [],
      options.notebookTag !== false && fields.notebook ? [fields.notebook] : []);
    for (const tag of names) {
      const clean = Tags.clean(String(tag));
      if (clean && !tags.some((t) => Tags.key(t) === Tags.key(clean))) tags.push(spell(Tags.key(clean)) || clean);
    }
    if (tags.length) note.tags = tags;
    if (fields.trashed) note.deleted = Math.max(options.trashedAt ?? now, note.updated);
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
