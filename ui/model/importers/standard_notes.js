// Standard Notes, from a decrypted backup file or the zip that holds it (the
// per-item files beside it repeat the backup). Notes, and tags through the
// tags' references (nested through a reference to the parent tag, or the
// older dotted titles, kept as written). Flags sit in `content` or in the
// older appData; the user's own edit time is preferred. An encrypted backup
// can't be read here: refused, with the reason. A note of the rich editor
// holds its editor's JSON: its plain text comes in, with a warning.
"use strict";

const StandardNotesImport = {
  id: "standardnotes",
  label: "Standard Notes",
  APP: "org.standardnotes.sn",

  backupFile(source) {
    return source.files.find((f) => /\.(?:txt|json)$/i.test(f.name)
      && /^\s*\{[\s\S]*"items"\s*:\s*\[/.test(f.text.slice(0, 4096)) && /"content_type"\s*:/.test(f.text.slice(0, 65536)));
  },

  sniff(source) { return Boolean(this.backupFile(source)); },

  encrypted(backup) {
    if (backup.keyParams || backup.auth_params) return true;
    return backup.items.some((item) => item && typeof item.content === "string" && /^00\d:/.test(item.content));
  },

  // The plain text of a rich-editor note: its text nodes, a line per block.
  superText(json) {
    const doc = Importers.json(json);
    if (!doc || typeof doc !== "object" || !doc.root) return null;
    const lines = [];
    const walk = (node, line) => {
      if (!node || typeof node !== "object") return line;
      if (typeof node.text === "string") return line + node.text;
      if (node.type === "linebreak") return line + "\n";
      const kids = Array.isArray(node.children) ? node.children : [];
      const inline = node.type === "link" || node.type === "autolink";
      if (inline) { for (const kid of kids) line = walk(kid, line); return line; }
      let own = node.type === "listitem" ? (node.checked === true ? "- [x] " : node.checked === false ? "- [ ] " : "- ") : "";
      let block = false;
      for (const kid of kids) {
        if (kid && Array.isArray(kid.children) && kid.type !== "link" && kid.type !== "autolink") {
          if (own) { lines.push(own); own = ""; }
          walk(kid, "");
          block = true;
        } else {
          own = walk(kid, own);
        }
      }
      if (own || (!block && node !== doc.root)) lines.push(own);
      return line;
    };
    walk(doc.root, "");
    return lines.join("\n");
  },

  *read(source) {
    const out = { held: 0, notes: [], skipped: [], warnings: [], claimed: new Set() };
    const file = this.backupFile(source);
    for (const f of source.files) out.claimed.add(f.name);
    for (const o of source.others) out.claimed.add(o.name);
    const backup = Importers.json(file.text);
    if (!backup || !Array.isArray(backup.items)) { out.skipped.push({ name: file.whole, reason: "bad-json" }); return out; }
    const live = backup.items.filter((i) => i && typeof i === "object" && i.deleted !== true);
    const noteItems = live.filter((i) => i.content_type === "Note");
    out.held = noteItems.length;
    if (this.encrypted(backup)) {
      if (noteItems.length) out.skipped.push({ name: file.whole, reason: "sn-encrypted", count: noteItems.length });
      else out.skipped.push({ name: file.whole, reason: "sn-encrypted" });
      return out;
    }
    // Tags: their names, parents, and the notes they point to.
    const tags = new Map();
    for (const t of live) {
      if (t.content_type !== "Tag" || !t.content || typeof t.content !== "object") continue;
      const refs = Array.isArray(t.content.references) ? t.content.references : [];
      const parent = refs.find((r) => r && r.content_type === "Tag" && (!r.reference_type || r.reference_type === "TagToParentTag"));
      tags.set(t.uuid, { title: String(t.content.title || ""), parent: parent ? parent.uuid : null,
        notes: refs.filter((r) => r && r.content_type === "Note").map((r) => r.uuid) });
    }
    const path = (uuid) => {
      const names = [];
      const seen = new Set();
      for (let at = tags.get(uuid); at && !seen.has(at); at = tags.get(at.parent)) { seen.add(at); names.unshift(at.title); }
      return names.filter(Boolean).join("/");
    };
    const tagsOf = new Map();
    for (const [uuid, tag] of tags) {
      const name = path(uuid);
      if (!name) continue;
      for (const note of tag.notes) {
        if (!tagsOf.has(note)) tagsOf.set(note, []);
        tagsOf.get(note).push(name);
      }
    }
    for (const item of noteItems) {
      const c = item.content;
      if (!c || typeof c !== "object") { out.skipped.push({ name: String(item.uuid || file.whole), reason: "bad-note" }); continue; }
      const app = c.appData && typeof c.appData === "object" && c.appData[this.APP] && typeof c.appData[this.APP] === "object"
        ? c.appData[this.APP] : {};
      const flag = (name) => c[name] === true || app[name] === true;
      const title = typeof c.title === "string" ? c.title : "";
      let body = typeof c.text === "string" ? c.text : "";
      if (c.noteType === "super" || (c.editorIdentifier === undefined && /^\s*\{\s*"root"\s*:/.test(body))) {
        const plain = this.superText(body);
        if (plain !== null) { body = plain; out.warnings.push({ name: title || String(item.uuid), reason: "sn-super" }); }
      }
      out.notes.push({ name: title || String(item.uuid), fields: {
        title, body: body.replace(/\r\n?/g, "\n"), created: item.created_at,
        updated: app.client_updated_at || item.updated_at,
        tags: tagsOf.get(item.uuid) || [], pinned: flag("pinned"), archived: flag("archived"), trashed: flag("trashed"),
        key: String(item.uuid),
      } });
      yield;
    }
    return out;
  },
};

Importers.register(StandardNotesImport);
window.StandardNotesImport = StandardNotesImport;
