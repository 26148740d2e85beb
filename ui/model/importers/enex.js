// Evernote's export (.enex), which the host streams and hands over as notes
// with their ENML. The ENML becomes Markdown here: parsed in an inert
// document (made by DOMParser, text/html: nothing of it runs or loads), a
// pass first for what no converter knows (the three forms of checkbox,
// attachments, encrypted blocks, Evernote 10's tasks, code blocks), then
// turndown with the GFM plugin (tables without a header row come out as
// tables). A note the converter can't take comes in as the text it holds,
// with a warning.
"use strict";

const EnexImport = {
  id: "evernote",
  label: "Evernote",
  needs: ["turndown"],
  // Each note stands alone: the host hands them over a few at a time.
  streams: true,

  sniff(source) { return source.files.some((f) => f.enex && Array.isArray(f.enex.notes)); },

  // yyyymmddThhmmssZ (UTC) to ms; "" when there is none, NaN when impossible.
  time(text) {
    if (!text) return "";
    const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(String(text).trim());
    if (!m) return NaN;
    const [year, month, day, hour, minute, second] = m.slice(1).map(Number);
    const ms = Date.UTC(year, month - 1, day, hour, minute, second);
    const back = new Date(ms);
    const real = back.getUTCFullYear() === year && back.getUTCMonth() === month - 1 && back.getUTCDate() === day
      && hour < 24 && minute < 60 && second < 60;
    return real ? ms : NaN;
  },

  // A short, stable name for a note's texts, as if joined by U+0000 (two
  // FNV-1a hashes), read in place: a joined copy of each note's ENML would
  // be one more for the collector.
  hash(texts) {
    let a = 0x811c9dc5;
    let b = 0x01000193 ^ 0x5bd1e995;
    for (let t = 0; t < texts.length; t++) {
      if (t > 0) {
        a = Math.imul(a, 0x01000193);
        b = Math.imul(b, 0x5bd1e995) ^ (b >>> 15);
      }
      const text = texts[t];
      for (let i = 0; i < text.length; i++) {
        const c = text.charCodeAt(i);
        a = Math.imul(a ^ c, 0x01000193);
        b = Math.imul(b ^ c, 0x5bd1e995) ^ (b >>> 15);
      }
    }
    return (a >>> 0).toString(16).padStart(8, "0") + (b >>> 0).toString(16).padStart(8, "0");
  },

  converter: null,

  service() {
    if (this.converter) return this.converter;
    const service = new TurndownService({ headingStyle: "atx", bulletListMarker: "-", codeBlockStyle: "fenced", emDelimiter: "*" });
    // Ours: the pass before turned every checkbox into an input, and put
    // empty <wbr> elements, which the converter does not drop as blank (they
    // are void), in place of attachments, encrypted blocks and tasks: their
    // lines go as they are. One rule for both, as every rule's filter is
    // asked of every element.
    service.addRule("enMarks", {
      filter: (node) => {
        const name = node.nodeName;
        return name === "WBR" ? node.hasAttribute("data-en-lines") || node.hasAttribute("data-en-media")
          : name === "INPUT" && node.getAttribute("type") === "checkbox";
      },
      replacement: (content, node) => {
        if (node.nodeName === "INPUT") {
          const box = node.hasAttribute("checked") ? "[x] " : "[ ] ";
          return node.closest("li") ? box : "- " + box;
        }
        if (node.hasAttribute("data-en-media")) {
          const text = this.mediaText(node);
          return node.closest("li, td, th, p, span, a") ? text : "\n\n" + text + "\n\n";
        }
        return node.hasAttribute("data-en-inline") ? node.getAttribute("data-en-lines") : "\n\n" + node.getAttribute("data-en-lines") + "\n\n";
      },
    });
    service.use(turndownPluginGfm.gfm);
    // The elements no rule takes, most of a note (its divs, spans and
    // fonts), get the converter's default at once, before it asks each of
    // its two dozen rules; but for the two a rule may want: a div that opens
    // with a <pre> (a highlighted code block) and an element with a role (a
    // checkbox).
    service.addRule("enPlain", {
      filter: (node) => {
        const name = node.nodeName;
        return (name === "DIV" || name === "SPAN" || name === "FONT" || name === "U") && !node.hasAttribute("role")
          && !(name === "DIV" && node.firstChild && node.firstChild.nodeName === "PRE");
      },
      replacement: (content, node, options) => options.defaultReplacement(content, node, options),
    });
    // Most text holds nothing Markdown would read as its own: that goes as it
    // is, without the converter's thirteen replacements (it does the same
    // when one of them could apply).
    const escape = service.escape;
    service.escape = function (text) { return EnexImport.PLAIN.test(text) ? text : escape.call(this, text); };
    this.byName(service);
    this.converter = service;
    return service;
  },

  // The converter asks each of its rules in turn of every element, until one
  // takes it, and each rule named by element names makes a lower-case copy
  // of the element's name to compare (a few hundred copies a note, for the
  // collector). Asked first, this rule asks only the rules that could
  // take an element of that name (those that name it, and those that look),
  // in the converter's own order, then what it keeps and removes, and hands
  // the element to the one that takes it: the same rule as before, found
  // once per name. Added last, as the converter asks the last added first.
  byName(service) {
    const rules = service.rules;
    const asked = rules.array.slice();
    const named = new Map();
    const candidates = (name) => {
      let list = named.get(name);
      if (list) return list;
      const lower = name.toLowerCase();
      list = asked.filter((rule) => typeof rule.filter === "function"
        || (Array.isArray(rule.filter) ? rule.filter.includes(lower) : rule.filter === lower));
      named.set(name, list);
      return list;
    };
    const kept = rules._keep.concat(rules._remove);
    const takes = (rule, node, options) => (typeof rule.filter === "function" ? rule.filter.call(rule, node, options)
      : Array.isArray(rule.filter) ? rule.filter.includes(node.nodeName.toLowerCase()) : rule.filter === node.nodeName.toLowerCase());
    service.addRule("enByName", {
      filter: (node, options) => {
        for (const rule of candidates(node.nodeName)) {
          if (typeof rule.filter !== "function" || rule.filter.call(rule, node, options)) { node.enRule = rule; return true; }
        }
        for (const rule of kept) if (takes(rule, node, options)) { node.enRule = rule; return true; }
        node.enRule = rules.defaultRule;
        return true;
      },
      replacement: (content, node, options) => node.enRule.replacement(content, node, options),
    });
  },

  // Text turndown's escaping leaves as it is: none of \ * ` [ ] _ anywhere,
  // and no -, +, =, #, ~, > or "1. " at its start.
  PLAIN: /^(?![-+=#~>]|\d+\. )[^\\*`[\]_]*$/,

  // The inert document every note of Evernote's (or HTML of another app's)
  // is parsed into in turn, its whole content replaced: a document of its
  // own for each note cost a third of the parse again, and more to collect.
  // Two, so that a page that names itself HTML is parsed as DOMParser would
  // parse it (no quirks), and anything else, ENML with its own doctype
  // among it, in quirks mode, as there.
  inert: null,
  document(html) {
    if (!this.inert) {
      this.inert = { quirks: new DOMParser().parseFromString("", "text/html"),
        standard: new DOMParser().parseFromString("<!DOCTYPE html>", "text/html") };
    }
    const doc = /^\s*(?:<\?xml[^>]*>\s*)?<!doctype\s+html\s*>/i.test(html) ? this.inert.standard : this.inert.quirks;
    doc.documentElement.innerHTML = html;
    if (!doc.body) doc.documentElement.append(doc.createElement("body"));  // nothing to parse
    return doc;
  },

  // A checkbox of each kind in a document, cloned where one goes: quicker
  // than making an input and its attributes each time.
  boxes(doc) {
    if (!doc.enBoxes) {
      const open = doc.createElement("input");
      open.setAttribute("type", "checkbox");
      const checked = open.cloneNode(false);
      checked.setAttribute("checked", "");
      doc.enBoxes = { open, checked };
    }
    return doc.enBoxes;
  },

  // Evernote's markers in a style: "--en-todo:true" and the like, each pattern made once.
  markers: new Map(),
  marked(el, name) {
    let pattern = this.markers.get(name);
    if (!pattern) this.markers.set(name, pattern = new RegExp("(?:^|;)\\s*" + name + "\\s*:\\s*true", "i"));
    return pattern.test(el.getAttribute("data-en-style") || "");
  },

  // What a note's HTML may hold, in any case, for the passes below: made
  // once (a lower-case copy of each note's text was one more for the collector).
  SEEN: {
    unsafe: /<(?:script|style|noscript|template|iframe|object|embed)\b/i,
    list: /<[uo]l\b/gi,
    todo: /<en-todo/i,
    media: /<en-media/i,
    crypt: /<en-crypt/i,
    nbsp: /&nbsp;|&#160;|&#xa0;|\u00A0/i,
  },

  // The ENML of a note made ready for the converter: { root, after }. Each
  // pass over the document runs only when the note's text holds what it
  // looks for: most notes hold no checkbox, task or attachment.
  prepare(note, context) {
    // An HTML parser takes <en-media/> as an open tag and nests what follows in it.
    // Style attributes are renamed: only Evernote's markers in them are read,
    // and the page's policy would refuse them as inline styles. Event
    // handlers too: never run, and never even offered to run.
    // An attachment, <en-media .../> as Evernote writes it, becomes an empty
    // void element with its attributes as it is parsed (the converter writes
    // its line): making one in its place cost more than the rest of the pass.
    const html = String(note.content || "").replace(/<(en-media|en-todo|en-crypt)\b([^>]*?)\/\s*>/gi,
      (tag, name, rest) => (name.toLowerCase() === "en-media" ? "<wbr data-en-media" + rest + ">" : "<" + name + rest + "></" + name + ">"))
      .replace(/<[A-Za-z][^>]*\s(?:style|on\w+)\s*=[^>]*>/gi,
        (tag) => tag.replace(/(\s)style(\s*=)/gi, "$1data-en-style$2").replace(/(\s)on(\w+\s*=)/gi, "$1data-en-on$2"));
    const has = (text) => html.includes(text);
    const doc = this.document(html);
    const top = doc.body.firstElementChild;
    const root = (top && top.nodeName === "EN-NOTE" ? top : doc.querySelector("en-note")) || doc.body;
    const resources = Array.isArray(note.resources) ? note.resources : [];
    const used = new Set();
    const style = (el, name) => this.marked(el, name);
    // A line the converter writes as it is: an empty element it does not
    // drop as blank (a void one, the lightest there is).
    const lines = (text, inline) => {
      const el = doc.createElement("wbr");
      el.setAttribute("data-en-lines", text);
      if (inline) el.setAttribute("data-en-inline", "");
      return el;
    };
    const boxes = this.boxes(doc);
    const checkbox = (checked) => (checked ? boxes.checked : boxes.open).cloneNode(false);
    // Scripts and styles are no text of the note.
    const holds = (pattern) => pattern.test(html);
    if (holds(this.SEEN.unsafe)) {
      for (const el of root.querySelectorAll("script, style, noscript, template, iframe, object, embed")) el.remove();
    }
    // None, one or more.
    const list = this.SEEN.list;
    list.lastIndex = 0;
    let lists = 0;
    while (lists < 2 && list.test(html)) lists++;
    list.lastIndex = 0;
    // Evernote nests a list as the sibling of the item it belongs to: put it in that item.
    if (lists > 1) {
      for (const list of root.querySelectorAll("ul > ul, ul > ol, ol > ul, ol > ol")) {
        const item = list.previousElementSibling;
        if (item && item.nodeName === "LI") item.appendChild(list);
      }
    }
    // Each item in one walk: its text in a div of its own is the item's
    // text, and an item of a list styled as a checklist is a task.
    if (lists) {
      const checklists = has("--en-todo");
      const todos = checklists && holds(this.SEEN.todo);
      let list = null;
      let checklist = false;
      for (const li of root.querySelectorAll("li")) {
        const first = li.firstElementChild;
        if (first && (first.nodeName === "DIV" || first.nodeName === "P")
          && !(first.firstElementChild && first.querySelector("div, p, ul, ol, table, pre"))) {
          const only = first.firstChild;
          if (only && !only.nextSibling) li.replaceChild(only, first);
          else first.replaceWith(...first.childNodes);
        }
        if (!checklists) continue;
        const parent = li.parentNode;
        if (parent !== list) { list = parent; checklist = parent.nodeName === "UL" && style(parent, "--en-todo"); }
        if (checklist && !(todos && li.querySelector("en-todo"))) li.prepend(checkbox(style(li, "--en-checked")));
      }
    }
    if (holds(this.SEEN.todo)) {
      for (const todo of root.querySelectorAll("en-todo")) {
        const box = checkbox(todo.getAttribute("checked") === "true");
        todo.replaceWith(box);
        // Out of the bold or italic it opens, so that it starts its line.
        while (box.parentElement && /^(B|I|STRONG|EM|SPAN|U|FONT|S)$/.test(box.parentElement.nodeName) && box.parentElement.firstChild === box) {
          box.parentElement.before(box);
        }
      }
    }
    this.media = { resources, used, byHash: null };
    // One written open and closed, if any: a line in its place.
    if (holds(this.SEEN.media)) {
      for (const media of root.querySelectorAll("en-media")) {
        media.replaceWith(lines(this.mediaText(media), Boolean(media.closest("li, td, th, p, span, a"))));
      }
    }
    if (holds(this.SEEN.crypt)) {
      for (const crypt of root.querySelectorAll("en-crypt")) {
        const hint = crypt.getAttribute("hint");
        crypt.replaceWith(lines(Util.t("importEncryptedBlock", { h: hint ? " (" + hint + ")" : "" })));
      }
    }
    // Evernote 10's tasks sit beside the content; their group's div holds only a "not supported" text.
    const tasks = Array.isArray(note.tasks) ? note.tasks : [];
    const placed = new Set();
    const taskLines = (list) => list.map((t) => (t.status === "completed" ? "- [x] " : "- [ ] ") + String(t.title || "").replace(/\s*\n\s*/g, " ")).join("\n");
    if (has("--en-task-group")) {
      for (const div of root.querySelectorAll("div")) {
        if (!style(div, "--en-task-group")) continue;
        const id = /--en-id\s*:\s*([^;]+)/i.exec(div.getAttribute("data-en-style") || "");
        const group = tasks.filter((t) => id && t.group === id[1].trim());
        group.forEach((t) => placed.add(t));
        div.replaceWith(lines(taskLines(group)));
      }
    }
    if (has("--en-codeblock")) {
      for (const div of root.querySelectorAll("div")) {
        if (!style(div, "--en-codeblock") || !div.isConnected) continue;
        const pre = doc.createElement("pre");
        const code = doc.createElement("code");
        const rows = [...div.children].filter((c) => c.nodeName === "DIV");
        code.textContent = rows.length ? rows.map((r) => r.textContent).join("\n") : div.textContent;
        pre.appendChild(code);
        div.replaceWith(pre);
      }
    }
    // A no-break space is a space, outside code.
    if (holds(this.SEEN.nbsp)) {
      const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.data.includes("\u00A0") && !node.parentElement.closest("pre, code")) node.data = node.data.replace(/\u00A0/g, " ");
      }
    }
    const left = tasks.filter((t) => !placed.has(t));
    context.attachments += resources.length;
    // What goes after the text, once the converter has placed the
    // attachments it met (none, when the text is the note's text alone).
    const after = (placedNone) => {
      const out = left.length ? [taskLines(left)] : [];
      for (const r of resources) if (placedNone || !used.has(r)) out.push(Importers.attachmentText(r.name, r.mime, r.size));
      return out;
    };
    return { root, after };
  },

  // The line of an attachment of the note being converted: its resource by
  // the hash the element names (counted as placed), or the hash when the
  // note has none of that hash.
  mediaText(media) {
    const note = this.media;
    if (!note.byHash) note.byHash = new Map(note.resources.map((r) => [String(r.hash || "").toLowerCase(), r]));
    const hash = String(media.getAttribute("hash") || "").toLowerCase();
    const r = note.byHash.get(hash);
    if (r) note.used.add(r);
    return Importers.attachmentText(r ? r.name : hash.slice(0, 12), (r && r.mime) || media.getAttribute("type") || "", r ? r.size : -1);
  },
  media: null,

  // The converter works on a copy of the element it is given; ours is the
  // inert document's, replaced by the next note's, so it works on that one
  // (the copy left the collector twice the nodes to free, and its pauses
  // during an import a third longer).
  own(root) {
    root.cloneNode = () => root;
    return root;
  },

  // A note's ENML as Markdown; { body, broken } where broken says the
  // converter failed and the body is the text the note holds.
  markdown(note, context) {
    const { root, after: later } = this.prepare(note, context);
    let body;
    let broken = false;
    try {
      body = this.service().turndown(this.own(root));
    } catch (e) {
      // Its text as the pass before left it, not as the converter did.
      body = this.prepare(note, { attachments: 0 }).root.textContent.replace(/\u00A0/g, " ").trim();
      broken = true;
    }
    // The note's text is not kept in the document once converted.
    root.ownerDocument.documentElement.replaceChildren();
    body = this.tidy(body);
    const after = later(broken);
    if (after.length) body = (body ? body + "\n\n" : "") + after.join("\n");
    return { body, broken };
  },

  // The converter's Markdown made plain: one blank after a list marker,
  // no lines of blanks alone, at most one empty line in a row, and a
  // checklist written a checkbox per paragraph as one list. Code is left as it is.
  tidy(markdown) {
    let text;
    if (!markdown.includes("```") && !markdown.includes("~~~") && !/[\r\u2028\u2029]/.test(markdown)) {
      // No code, and no line ends but \n: each line's mending at once over the whole text.
      text = markdown;
      if (text.includes("  ")) text = text.replace(/^([^\S\n]*)(-|\d+\.) {2,}(?=\S)/gm, "$1$2 ").replace(/^([^\S\n]*- \[[ x]\]) {2,}/gm, "$1 ");
      text = text.replace(/^[^\S\n]+$/gm, "");
    } else {
      const out = [];
      let fence = null;
      for (let line of markdown.split("\n")) {
        const mark = /^\s*(```+|~~~+)/.exec(line);
        if (fence) { out.push(line); if (mark && mark[1][0] === fence[0] && mark[1].length >= fence.length) fence = null; continue; }
        if (mark) { fence = mark[1]; out.push(line); continue; }
        line = line.replace(/^(\s*)(-|\d+\.) {2,}(?=\S)/, "$1$2 ").replace(/^(\s*- \[[ x]\]) {2,}/, "$1 ");
        out.push(/^\s+$/.test(line) ? "" : line);
      }
      text = out.join("\n");
    }
    if (text.includes("\n\n\n")) text = text.replace(/\n{3,}/g, "\n\n");
    if (text.includes("\n\n") && text.includes("- [")) text = text.replace(/^(\s*- \[[ x]\] .*)\n\n(?=\s*- \[[ x]\] )/gm, "$1\n");
    return text.trim();
  },

  // HTML from another app (Joplin's HTML notes) through the same converter.
  html(html, context) { return this.markdown({ content: html, resources: [], tasks: [] }, context); },

  *read(source, context) {
    const out = { held: 0, notes: [], skipped: [], warnings: [], claimed: new Set() };
    for (const file of source.files) {
      if (!file.enex || !Array.isArray(file.enex.notes)) continue;
      out.claimed.add(file.name);
      // Evernote exports one notebook per file: its name (a tag, unless turned off).
      const notebook = Importers.stem(file.name);
      // No id in the file: its title, time and text name a note, and
      // identical notes are told apart by their order, counted over the
      // file's parts.
      const seen = context.state[file.name] || (context.state[file.name] = new Map());
      for (const n of file.enex.notes) {
        out.held++;
        const title = String(n.title || "");
        const { body, broken } = this.markdown(n, context);
        if (broken) out.warnings.push({ name: title || file.whole, reason: "enex-as-text" });
        const base = this.hash([title, n.created === undefined || n.created === null ? "" : String(n.created),
          n.content === undefined || n.content === null ? "" : String(n.content)]);
        const count = (seen.get(base) || 0) + 1;
        seen.set(base, count);
        out.notes.push({ name: title || file.whole, fields: {
          title, body, created: this.time(n.created), updated: this.time(n.updated),
          tags: Array.isArray(n.tags) ? n.tags : [], notebook,
          key: base + "#" + count,
        } });
        yield;
      }
      if (file.enex.error) out.skipped.push({ name: file.whole, reason: "enex-cut", detail: file.enex.error });
    }
    return out;
  },
};

Importers.register(EnexImport);
window.EnexImport = EnexImport;
