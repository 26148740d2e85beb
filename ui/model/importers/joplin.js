// Joplin's export (.jex): a tar, sometimes with a leading folder, of items
// named "<32 hex>.md" and their resources under "resources/". An item is its
// title line, a blank line, its body, a blank line, then "key: value" lines
// (read from the end up to the first blank line; new lines in values written
// as "\n"). type_: 1 a note, 2 a notebook, 4 a resource, 5 a tag, 6 a note's
// tag. Notes come with their times (the user's own before the sync's),
// their tags, and their notebook as a tag, nested ones as "a/b"; an HTML
// note goes through Evernote's converter, a to-do becomes a task item, an
// encrypted item is left out and named, and a resource linked in a body
// (":/<id>") becomes an attachment's line.
"use strict";

const JoplinImport = {
  id: "joplin",
  label: "Joplin",
  needs: ["turndown"],
  TYPES: { note: 1, folder: 2, resource: 4, tag: 5, noteTag: 6 },

  itemId(name) {
    const m = /(?:^|\/)([0-9a-f]{32})\.md$/.exec(name);
    return m ? m[1] : null;
  },

  resourceId(name) {
    const m = /(?:^|\/)resources\/([0-9a-f]{32})(?:\.[^/]*)?$/.exec(name);
    return m ? m[1] : null;
  },

  // The item a file holds: { title, body, props }, or null when it is none.
  item(text) {
    const lines = text.replace(/\r\n?/g, "\n").split("\n");
    let end = lines.length;
    while (end > 0 && lines[end - 1] === "") end--;
    const props = {};
    let at = end;
    for (; at > 0 && lines[at - 1] !== ""; at--) {
      const m = /^([A-Za-z_][\w]*): ?(.*)$/.exec(lines[at - 1]);
      if (!m) return null;
      props[m[1]] = m[2].replace(/\\n/g, "\n").replace(/\\r/g, "\r");
    }
    if (!("type_" in props) || !/^[0-9a-f]{32}$/.test(props.id || "")) return null;
    const head = at > 0 ? lines.slice(0, at - 1) : [];
    return { title: head.length ? head[0] : "", body: head.slice(2).join("\n"), props };
  },

  sniff(source) {
    return source.files.some((f) => this.itemId(f.name) && /(?:^|\n)type_: ?\d+\s*$/.test(f.text.slice(-4096))
      && this.item(f.text) !== null);
  },

  flag(value) { return value !== undefined && value !== "" && value !== "0"; },

  // A body's links to resources as attachments' lines, its links to notes as their words.
  links(body, resources, notes, context) {
    return body.replace(/(!?)\[([^\]\n]*)\]\(:\/([0-9a-f]{32})(?:\s+"[^"\n]*")?\)/g, (whole, image, label, id) => {
      const resource = resources.get(id);
      if (resource) {
        const name = resource.title || resource.props.filename || id + (resource.props.file_extension ? "." + resource.props.file_extension : "");
        const size = resource.size >= 0 ? resource.size : Number(resource.props.size);
        return Importers.attachmentLine(context, name, resource.props.mime || "", isFinite(size) ? size : -1);
      }
      const note = notes.get(id);
      if (note) return label || note.title;
      return whole;
    });
  },

  *read(source, context) {
    const out = { held: 0, notes: [], skipped: [], warnings: [], claimed: new Set() };
    const items = [];
    for (const f of source.files) {
      if (!this.itemId(f.name)) continue;
      const item = this.item(f.text);
      if (!item) continue;
      out.claimed.add(f.name);
      items.push({ file: f, ...item });
      yield;
    }
    const sizes = new Map();
    for (const o of source.others) {
      const id = this.resourceId(o.name);
      if (id === null) continue;
      out.claimed.add(o.name);
      sizes.set(id, o.size);
    }
    const T = this.TYPES;
    const of = (type) => items.filter((i) => Number(i.props.type_) === type);
    const encrypted = (i) => this.flag(i.props.encryption_applied);
    const folders = new Map(of(T.folder).filter((i) => !encrypted(i)).map((i) => [i.props.id, i]));
    const tags = new Map(of(T.tag).filter((i) => !encrypted(i)).map((i) => [i.props.id, i]));
    const resources = new Map(of(T.resource).filter((i) => !encrypted(i)).map((i) => [i.props.id,
      { ...i, size: sizes.has(i.props.id) ? sizes.get(i.props.id) : -1 }]));
    const notes = new Map(of(T.note).map((i) => [i.props.id, i]));
    const tagsOf = new Map();
    for (const link of of(T.noteTag)) {
      const tag = tags.get(link.props.tag_id);
      if (!tag || encrypted(link)) continue;
      if (!tagsOf.has(link.props.note_id)) tagsOf.set(link.props.note_id, []);
      tagsOf.get(link.props.note_id).push(tag.title);
    }
    // A notebook's path from the top: "a/b".
    const path = (id) => {
      const names = [];
      const seen = new Set();
      for (let at = folders.get(id); at && !seen.has(at); at = folders.get(at.props.parent_id)) {
        seen.add(at);
        names.unshift(at.title.replace(/\//g, "-"));
      }
      return names.filter(Boolean).join("/");
    };
    for (const i of items) {
      if (Number(i.props.type_) !== T.note && encrypted(i)) out.warnings.push({ name: i.file.whole, reason: "joplin-encrypted-other" });
    }
    for (const note of notes.values()) {
      out.held++;
      if (encrypted(note)) { out.skipped.push({ name: note.file.whole, reason: "joplin-encrypted" }); continue; }
      const p = note.props;
      let body = note.body;
      if (p.markup_language === "2") {
        const converted = EnexImport.html(body, context);
        body = converted.body;
        if (converted.broken) out.warnings.push({ name: note.title || note.file.whole, reason: "enex-as-text" });
      }
      body = this.links(body, resources, notes, context);
      if (this.flag(p.is_todo)) body = (this.flag(p.todo_completed) ? "- [x] " : "- [ ] ") + note.title.replace(/\s*\n\s*/g, " ") + (body.trim() ? "\n\n" + body : "");
      const notebook = path(p.parent_id);
      out.notes.push({ name: note.title || note.file.whole, fields: {
        title: note.title, body,
        created: p.user_created_time || p.created_time, updated: p.user_updated_time || p.updated_time,
        tags: (tagsOf.get(p.id) || []).concat(notebook ? [notebook] : []),
        trashed: this.flag(p.deleted_time),
        key: p.id,
      } });
      yield;
    }
    return out;
  },
};

Importers.register(JoplinImport);
window.JoplinImport = JoplinImport;
