// Simplenote, from its export zip (source/notes.json; users re-zip it with
// a folder more, so the path's end is matched) or that JSON file alone. A
// note has no title of its own: the first line is the title, whatever
// follows. Line ends are CRLF; tags and pins come only when set; trashed
// notes go to Trash. The .txt copies beside the JSON hold nothing more.
"use strict";

const SimplenoteImport = {
  id: "simplenote",
  label: "Simplenote",

  notesFile(source) {
    return source.files.find((f) => /(^|\/)notes\.json$/i.test(f.name) && /"activeNotes"\s*:/.test(f.text.slice(0, 4096)))
      || (!source.archive && source.files.length === 1 && /^\s*\{\s*"(?:activeNotes|trashedNotes)"\s*:/.test(source.files[0].text.slice(0, 4096))
        ? source.files[0] : null);
  },

  sniff(source) { return Boolean(this.notesFile(source)); },

  *read(source) {
    const out = { held: 0, notes: [], skipped: [], warnings: [], claimed: new Set() };
    const file = this.notesFile(source);
    out.claimed.add(file.name);
    // The per-note text files repeat the JSON.
    for (const f of source.files) if (/\.txt$/i.test(f.name)) out.claimed.add(f.name);
    const all = Importers.json(file.text);
    if (!all || typeof all !== "object") { out.skipped.push({ name: file.whole, reason: "bad-json" }); return out; }
    const lists = [[all.activeNotes, false], [all.trashedNotes, true]];
    for (const [list, trashed] of lists) {
      for (const n of Array.isArray(list) ? list : []) {
        out.held++;
        if (!n || typeof n !== "object" || typeof n.content !== "string") { out.skipped.push({ name: file.whole, reason: "bad-note" }); continue; }
        const text = n.content.replace(/\r\n?/g, "\n");
        const lines = text.split("\n");
        const title = lines[0].trim();
        const body = lines.slice(1).join("\n").replace(/^\n+/, "");
        if (!title && !body.trim()) { out.skipped.push({ name: String(n.id || file.whole), reason: "empty" }); continue; }
        out.notes.push({ name: title || String(n.id), fields: {
          title, body, created: n.creationDate, updated: n.lastModified,
          tags: Array.isArray(n.tags) ? n.tags : [], pinned: n.pinned === true, trashed,
          key: typeof n.id === "string" && n.id ? n.id : JSON.stringify([n.creationDate, text]),
        } });
        yield;
      }
    }
    return out;
  },
};

Importers.register(SimplenoteImport);
window.SimplenoteImport = SimplenoteImport;
