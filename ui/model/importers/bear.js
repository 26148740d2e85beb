// Bear's backups (.bear2bk) and other text bundles: a folder per note,
// "<title>.textbundle/", with text.md (or text.markdown), info.json (Bear's
// dates and flags) and assets/. Bear keeps tags only inline, in the text:
// "#tag", "#a/b", "#two words#" (a closing hash); they stay in the text and
// come in as tags too. Only here are inline tags read: elsewhere "#" is as
// often a heading, an issue number or part of a link.
"use strict";

const BearImport = {
  id: "bear",
  label: "Bear",

  bundle(name) {
    const m = /^(.*?\.textbundle\/)(.*)$/i.exec(name);
    return m ? { folder: m[1], rest: m[2] } : null;
  },

  sniff(source) {
    return source.files.some((f) => { const b = this.bundle(f.name); return b && /^(?:text\.(?:md|markdown)|info\.json)$/i.test(b.rest); });
  },

  // The tags written in a text: a "#" at the start or after white space, not
  // followed by a blank (a heading) or another "#". A closing "#" takes the
  // words before it; else the tag ends at white space or punctuation.
  tagsIn(text) {
    const tags = [];
    const outsideCode = text.replace(/```[\s\S]*?```/g, " ").replace(/`[^`\n]*`/g, " ");
    const re = /(^|\s)#(?![\s#])([^#\n]*?[^\s#])#(?=\s|$)|(^|\s)#([^\s#!"$%&'()*+,.:;<=>?@[\\\]^`{|}~，。、；：！？]+)/gu;
    for (let m = re.exec(outsideCode); m; m = re.exec(outsideCode)) {
      const tag = (m[2] ?? m[4]).replace(/\/+$/, "");
      if (tag && !/^\d+$/.test(tag)) tags.push(tag);
    }
    return tags;
  },

  flag(value) { return value === 1 || value === true || value === "1"; },

  *read(source, context) {
    const out = { held: 0, notes: [], skipped: [], warnings: [], claimed: new Set() };
    const bundles = new Map();
    const entry = (folder) => {
      if (!bundles.has(folder)) bundles.set(folder, { text: null, info: null, assets: [] });
      return bundles.get(folder);
    };
    for (const f of source.files) {
      const b = this.bundle(f.name);
      if (!b) { if (/(^|\/)tags\.json$/i.test(f.name)) out.claimed.add(f.name); continue; }
      out.claimed.add(f.name);
      if (/^text\.(?:md|markdown|txt)$/i.test(b.rest)) entry(b.folder).text = f;
      else if (/^info\.json$/i.test(b.rest)) entry(b.folder).info = f;
      else entry(b.folder).assets.push({ name: f.name, size: f.text.length });
    }
    for (const o of source.others) {
      const b = this.bundle(o.name);
      if (!b) continue;
      out.claimed.add(o.name);
      entry(b.folder).assets.push({ name: o.name, size: o.size });
    }
    for (const [folder, bundle] of bundles) {
      out.held++;
      const name = source.name + "/" + folder.slice(0, -1);
      if (!bundle.text) { out.skipped.push({ name, reason: "bear-no-text" }); continue; }
      const info = bundle.info ? Importers.json(bundle.info.text) : {};
      const bear = info && typeof info === "object" && info["net.shinyfrog.bear"] && typeof info["net.shinyfrog.bear"] === "object"
        ? info["net.shinyfrog.bear"] : {};
      const lines = bundle.text.text.replace(/\r\n?/g, "\n").split("\n");
      const at = lines.findIndex((line) => line.trim());
      const title = at < 0 ? folder.replace(/\.textbundle\/$/i, "").split("/").pop() : lines[at].trim().replace(/^#{1,6}\s+/, "");
      let body = at < 0 ? "" : lines.slice(at + 1).join("\n").replace(/^\n+/, "");
      const placeholders = bundle.assets.map((a) => Importers.attachmentLine(context, a.name, "", a.size));
      if (placeholders.length) body = body.replace(/\n*$/, "") + (body ? "\n\n" : "") + placeholders.join("\n");
      out.notes.push({ name: title || name, fields: {
        title, body, created: bear.creationDate, updated: bear.modificationDate || bundle.text.modified || undefined,
        tags: this.tagsIn(bundle.text.text), pinned: this.flag(bear.pinned), archived: this.flag(bear.archived),
        trashed: this.flag(bear.trashed),
        key: typeof bear.uniqueIdentifier === "string" && bear.uniqueIdentifier ? bear.uniqueIdentifier : folder,
      } });
      yield;
    }
    return out;
  },
};

Importers.register(BearImport);
window.BearImport = BearImport;
