// Google Keep, from a Takeout zip or its .json files: one JSON file per note
// (its .html twin and Labels.txt say nothing more), text or a checklist,
// labels as tags, pins, archived notes tagged, trashed ones to Trash. Times
// are in microseconds, as numbers or texts, and either may be missing. The
// folder's name is localised, so notes are found by their JSON's shape.
"use strict";

const KeepImport = {
  id: "keep",
  label: "Google Keep",

  looksLikeNote(text) {
    return /"(?:createdTimestampUsec|userEditedTimestampUsec)"\s*:/.test(text)
      && /"(?:textContent|listContent|isTrashed|isArchived|title)"\s*:/.test(text);
  },

  sniff(source) {
    return source.files.some((f) => /\.json$/i.test(f.name) && this.looksLikeNote(f.text.slice(0, 65536)));
  },

  // µs as a number or a text, to ms; "" when absent.
  usec(value) {
    if (value === undefined || value === null || value === "") return "";
    const n = Number(value);
    return isFinite(n) ? n / 1000 : NaN;
  },

  *read(source, context) {
    const out = { held: 0, notes: [], skipped: [], warnings: [], claimed: new Set() };
    const attachments = new Map(); // a file's stem in lower case -> the host's entry of it
    for (const o of source.others) attachments.set(Importers.stem(o.name).toLowerCase(), o);
    for (const file of source.files) {
      if (!/\.json$/i.test(file.name) || !this.looksLikeNote(file.text.slice(0, 65536))) {
        if (/(^|\/)Labels\.txt$/i.test(file.name)) out.claimed.add(file.name);
        continue;
      }
      out.claimed.add(file.name);
      out.held++;
      const note = Importers.json(file.text);
      if (!note || typeof note !== "object" || Array.isArray(note)) { out.skipped.push({ name: file.whole, reason: "bad-json" }); continue; }
      // The .html twin of the note holds the same.
      const twin = Importers.folder(file.name) + Importers.stem(file.name) + ".html";
      if (source.others.some((o) => o.name === twin)) out.claimed.add(twin);
      const lines = [];
      if (typeof note.textContent === "string" && note.textContent) lines.push(note.textContent.replace(/\r\n?/g, "\n"));
      if (Array.isArray(note.listContent)) {
        for (const item of note.listContent) {
          if (item && typeof item === "object") lines.push((item.isChecked === true ? "- [x] " : "- [ ] ") + String(item.text ?? "").replace(/\s*\n\s*/g, " "));
        }
      }
      for (const link of Array.isArray(note.annotations) ? note.annotations : []) {
        if (link && typeof link.url === "string") lines.push(link.title ? "[" + String(link.title).replace(/[[\]]/g, "") + "](" + link.url + ")" : link.url);
      }
      for (const a of Array.isArray(note.attachments) ? note.attachments : []) {
        if (!a || typeof a.filePath !== "string") continue;
        // Takeout may name the file .jpg where the note says .jpeg: match by stem.
        const held = attachments.get(Importers.stem(a.filePath).toLowerCase());
        if (held) out.claimed.add(held.name);
        lines.push(Importers.attachmentLine(context, a.filePath, a.mimetype, held ? held.size : -1));
      }
      const title = typeof note.title === "string" ? note.title : "";
      const created = this.usec(note.createdTimestampUsec);
      const updated = this.usec(note.userEditedTimestampUsec);
      out.notes.push({ name: title || file.whole, fields: {
        title, body: lines.join("\n"), created, updated,
        tags: (Array.isArray(note.labels) ? note.labels : []).map((l) => (l && typeof l.name === "string" ? l.name : "")),
        pinned: note.isPinned === true, archived: note.isArchived === true, trashed: note.isTrashed === true,
        // Keep gives no id: the note's creation and title name it, else its file.
        key: [note.createdTimestampUsec ?? "", title, note.createdTimestampUsec === undefined ? Importers.stem(file.name) : ""].join("|"),
      } });
      yield;
    }
    return out;
  },
};

Importers.register(KeepImport);
window.KeepImport = KeepImport;
