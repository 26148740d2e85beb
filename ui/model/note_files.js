// Notes from files. A Markdown or text file becomes one note: its title and
// times from the front matter the export writes (see the host's note files),
// or else its first line and the moment of the import. A JSON backup of ours
// is merged: a note whose id is already here is kept when identical and
// added as a copy when it differs, so nothing is ever written over. The
// export itself is made by the host, by the same code as the command line's.
//
// A note is already here, whatever its id, when a note outside Trash equals
// it in everything the Markdown export writes that its file gives: title,
// text, times, tags and pin. So a backup imported after the Markdown of the
// same notes adds nothing, and the other way round. Notes are compared with
// those here before and with those of other files: notes of one file or
// archive all come in, twins included, so an export comes back whole.
"use strict";

const NoteFiles = {
  TEXT_EXTENSIONS: [".md", ".markdown", ".txt"],

  extension(name) {
    const base = String(name).split(/[\\/]/).pop();
    const dot = base.lastIndexOf(".");
    return dot > 0 ? base.slice(dot).toLowerCase() : "";
  },

  // A value of the front matter: JSON as the export writes it, or the plain
  // YAML other apps write (unquoted text, [a, b] lists, 'quoted' text).
  value(raw) {
    const text = raw.trim();
    try { return JSON.parse(text); } catch (e) { /* not JSON: plain YAML */ }
    if (text.startsWith("[") && text.endsWith("]")) {
      return text.slice(1, -1).split(",").map((t) => this.value(t)).filter((t) => t !== "");
    }
    if (text.length > 1 && text.startsWith("'") && text.endsWith("'")) return text.slice(1, -1).replace(/''/g, "'");
    if (text === "true" || text === "false") return text === "true";
    return text;
  },

  // { fields, rest } of a text that opens with a front matter, or null. A
  // block between two "---" lines is one only when each of its lines is a
  // "key: value" line, an item of a list under a key, or blank (with at least
  // one key): anything else there is text of the note, and is kept.
  frontMatter(text) {
    if (!/^---[ \t]*\n/.test(text)) return null;
    const end = text.search(/\n---[ \t]*(\n|$)/);
    if (end < 0) return null;
    const fields = {};
    let list = null; // the key of a YAML list written one "- item" a line
    let keys = 0;
    for (const line of text.slice(text.indexOf("\n") + 1, end).split("\n")) {
      if (!line.trim()) continue;
      const item = list && /^\s*-(?:\s+(.*))?$/.exec(line);
      if (item) { if (item[1] !== undefined) fields[list].push(this.value(item[1])); continue; }
      const pair = /^([A-Za-z_][\w?-]*):(?:[ \t]+(.*))?$/.exec(line);
      if (!pair) return null;
      keys++;
      const key = pair[1].toLowerCase();
      if (pair[2] === undefined || pair[2].trim() === "") { fields[key] = []; list = key; continue; }
      fields[key] = this.value(pair[2]);
      list = null;
    }
    if (!keys) return null;
    const after = text.slice(end + 1);
    const rest = after.slice(after.indexOf("\n") + 1 || after.length);
    return { fields, rest: rest.startsWith("\n") ? rest.slice(1) : rest };
  },

  time(value) {
    if (typeof value === "number" && isFinite(value)) return value;
    if (typeof value !== "string") return null;
    const ms = Date.parse(value);
    return isFinite(ms) ? ms : null;
  },

  // A note from the text of a .md or .txt file (line ends made "\n").
  read(text, name, now, modified) { return this.parse(text, name, now, modified).note; },


  // { note, given }: the note of a file and which of the fields compared
  // beside its title and text (EXPORTED) the file gave.
  // Times and tags under the keys other apps write too (keys read without
  // regard to case); with no time given, the file's own (`modified`, from
  // the host) before the moment of the import.
  // spell: the spellings of tags in use (Tags.speller's), for many files.
  parse(text, name, now, modified, spell = (key) => Tags.existingName(key)) {
    const whole = text.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");
    const front = this.frontMatter(whole);
    const f = front ? front.fields : {};
    let body = front ? front.rest : whole;
    let title = typeof f.title === "string" ? f.title : typeof f.title === "number" ? String(f.title) : null;
    if (title === null) {
      // The first line that holds anything, a Markdown heading's marks dropped.
      const lines = body.split("\n");
      const at = lines.findIndex((line) => line.trim());
      if (at >= 0) {
        title = lines[at].trim().replace(/^#{1,6}\s+/, "");
        body = lines.slice(at + 1).join("\n").replace(/^\n+/, "");
      } else {
        title = String(name).split(/[\\/]/).pop().replace(/\.[^.]*$/, "");
      }
    }
    const created = this.time(f.created) ?? this.time(f.date) ?? this.time(f.created_at);
    const updated = this.time(f.edited) ?? this.time(f.updated) ?? this.time(f.modified) ?? this.time(f.lastmod)
      ?? this.time(f.updated_at);
    const fileTime = typeof modified === "number" && modified > 0 ? modified : null;
    // A front matter that leaves out tags or pin says there are none.
    const given = (front ? ["tags", "pinned"] : []).concat(created === null ? [] : ["created"],
      updated === null ? [] : ["updated"]);
    const note = { id: Util.newId(), title: Util.wellFormed(title.replace(/\n/g, " ")), body: Util.wellFormed(body),
      created: created ?? fileTime ?? now, updated: updated ?? fileTime ?? now, pinned: f.pinned === true };
    const tags = [];
    const givenTags = f.tags ?? f.keywords ?? f.tag;
    const split = (text) => (text.includes(",") ? text.split(",") : text.split(/\s+/));
    for (const tag of Array.isArray(givenTags) ? givenTags : typeof givenTags === "string" ? split(givenTags) : []) {
      const clean = typeof tag === "string" || typeof tag === "number" ? Tags.clean(String(tag)) : "";
      if (clean && !tags.some((t) => Tags.key(t) === Tags.key(clean))) tags.push(spell(Tags.key(clean)) || clean);
    }
    if (tags.length) note.tags = tags;
    return { note, given };
  },

  // What the export writes of a note beside its title and text, as compared.
  EXPORTED: {
    created: (n) => Math.floor(n.created),
    updated: (n) => Math.floor(n.updated),
    tags: (n) => Tags.of(n).map((t) => Tags.key(t)).join("\n"),
    pinned: (n) => n.pinned === true,
  },

  // The files of one archive come from one source: "notes.zip/a.md" and
  // "notes.zip/b.md" from "notes.zip".
  source(name) {
    const at = String(name).toLowerCase().indexOf(".zip/");
    return at < 0 ? name : name.slice(0, at + 4);
  },

  // The same text for the same value, whatever the order of its members.
  canonical(value) {
    if (Array.isArray(value)) return "[" + value.map((v) => this.canonical(v)).join(",") + "]";
    if (value && typeof value === "object") {
      return "{" + Object.keys(value).sort().map((k) => JSON.stringify(k) + ":" + this.canonical(value[k])).join(",") + "}";
    }
    return JSON.stringify(value);
  },

  // A note of a backup in the shape the page keeps notes in, its texts well-formed.
  fromBackup(entry, now) {
    const n = Util.wellFormedValue(entry);
    if (typeof n.id !== "string" || !n.id) n.id = Util.newId();
    if (typeof n.title !== "string") n.title = n.title == null ? "" : String(n.title);
    if (typeof n.body !== "string") n.body = n.body == null ? "" : String(n.body);
    if (typeof n.created !== "number") n.created = typeof n.updated === "number" ? n.updated : now;
    if (typeof n.updated !== "number") n.updated = n.created;
    if (n.pinned !== true && n.pinned !== false) n.pinned = false;
    return n;
  },

  // What an import adds, without touching the notes: { added: [notes],
  // copies: how many of them are copies of notes that differ, skipped:
  // [{ name, reason }] }. `files` are { name, text, source? }, as the host
  // reads them (source: the archive or folder it came from, when not in its
  // name).
  plan(files, notes, now) {
    const planner = this.planner(notes, now);
    const steps = planner.add(files);
    while (!steps.next().done) { /* all at once */ }
    return { added: planner.added, copies: planner.copies, skipped: planner.skipped };
  },

  // The same, a file at a time: { *add(files) (yields between files and
  // between a backup's notes, and returns the notes it added), know(note)
  // (a note another format added meanwhile, to compare with), added, copies,
  // skipped }; each note added is handed to `onAdd` too, as it is made.
  planner(notes, now, spell = Tags.speller(notes), onAdd = () => {}) {
    const byId = new Map(notes.map((n) => [n.id, n]));
    let sameContent = null; // made when a backup comes: the notes here, ids aside
    // The notes outside Trash by title and text, with the source each came
    // from. The notes here and those other formats add are indexed only once
    // a file of ours is compared with them: an import of other apps' exports
    // alone never is, and 20,000 notes' texts cost a long task.
    const live = new Map();
    const index = (note, source, key) => {
      if (Trash.isIn(note)) return;
      const list = live.get(key);
      if (list) list.push({ note, source });
      else live.set(key, [{ note, source }]);
    };
    let unindexed = notes.slice();
    const alreadyHere = (note, given, source, key) => {
      for (const waiting of unindexed) index(waiting, null, this.textKey(waiting));
      unindexed = [];
      return !Trash.isIn(note) && (live.get(key) || [])
        .some((here) => here.source !== source && given.every((f) => this.EXPORTED[f](here.note) === this.EXPORTED[f](note)));
    };
    const out = { added: [], copies: 0, skipped: [] };
    let made = [];
    const add = (note, source, key) => {
      byId.set(note.id, note);
      index(note, source, key);
      if (sameContent) sameContent.add(this.contentKey(note));
      spell.learn(note);
      out.added.push(note);
      made.push(note);
      onAdd(note);
    };
    const known = (note) => {
      if (!sameContent) sameContent = new Set([...byId.values()].map((n) => this.contentKey(n)));
      return sameContent.has(this.contentKey(note));
    };
    out.know = (note) => {
      byId.set(note.id, note);
      unindexed.push(note);
      if (sameContent) sameContent.add(this.contentKey(note));
    };
    const files = this;
    out.add = function* addFiles(list) {
      made = [];
      for (const file of list) {
        const ext = files.extension(file.name);
        const source = file.source || files.source(file.name);
        if (ext === ".json") {
          const all = Object.keys(files.EXPORTED);
          yield* files.merge(file, { byId, known, add: (note) => add(note, source, files.textKey(note)),
            alreadyHere: (note) => alreadyHere(note, all, source, files.textKey(note)) }, out, now);
          continue;
        }
        if (!files.TEXT_EXTENSIONS.includes(ext)) { out.skipped.push({ name: file.name, reason: "not-supported" }); continue; }
        if (!file.text.trim()) { out.skipped.push({ name: file.name, reason: "empty" }); continue; }
        const { note, given } = files.parse(file.text, file.name, now, file.modified, spell);
        const key = files.textKey(note);
        // The same file imported again gives no second note.
        if (alreadyHere(note, given, source, key)) { out.skipped.push({ name: file.name, reason: "same" }); continue; }
        add(note, source, key);
        yield;
      }
      return made;
    };
    return out;
  },

  // Title and text, line ends aside (an imported file's are made "\n").
  textKey(note) {
    return JSON.stringify([note.title, note.body.includes("\r") ? note.body.replace(/\r\n?/g, "\n") : note.body]);
  },

  contentKey(note) {
    const { id, ...rest } = note;
    return this.canonical(rest);
  },

  *merge(file, { byId, known, add, alreadyHere }, out, now) {
    let backup = null;
    try { backup = JSON.parse(file.text); } catch (e) {
      out.skipped.push({ name: file.name, reason: "bad-json" });  // a backup cut short, most likely
      return;
    }
    if (!backup || typeof backup !== "object" || !Array.isArray(backup.notes)) {
      out.skipped.push({ name: file.name, reason: "not-backup" });
      return;
    }
    let same = 0;
    for (const entry of backup.notes) {
      if (!entry || typeof entry !== "object" || Array.isArray(entry)) continue;
      const note = this.fromBackup(entry, now);
      const here = byId.get(note.id);
      // The same note, the copy an earlier import of this backup made, or a
      // note equal in all the export writes (its Markdown imported before).
      if (here && this.canonical(here) === this.canonical(note)) { same++; continue; }
      if ((here && known(note)) || alreadyHere(note)) { same++; continue; }
      if (here) { note.id = Util.newId(); out.copies++; }
      add(note);
      yield;
    }
    if (same) out.skipped.push({ name: file.name, reason: "same", count: same });
  },
};

window.NoteFiles = NoteFiles;
