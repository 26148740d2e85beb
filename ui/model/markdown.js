// Note text to a safe document fragment, for the reading view: Markdown by
// markdown-it with raw HTML refused (HTML in a note shows as text), then
// DOMPurify with a short list of elements as defence in depth. A line break
// in the text is a line break on screen, as notes are written line by line.
// Only http and https links are live (the host opens nothing else: a mailto
// address shows as text); an image shows as its alt text, a link to its
// address when that is one. Task items
// `- [ ]` / `- [x]` become checkboxes that know the line and column of their
// mark; only what the parser reads as one does (an escaped `\[ ]` is text).
// markdown-it and DOMPurify come with the first use (ui/library.js): render()
// and cursor() need ready(), which load() brings about.
"use strict";

const Markdown = {
  LINK: /^(?:https?:|mailto:)/i,
  TASK_TEXT: /^\[([ xX])\](?=\s|$)/,
  TAGS: ["a", "p", "br", "hr", "h1", "h2", "h3", "h4", "h5", "h6", "em", "strong", "s", "del",
    "blockquote", "ul", "ol", "li", "code", "pre", "table", "thead", "tbody", "tr", "th", "td", "input", "span"],
  ATTRS: ["href", "title", "start", "class", "type", "checked", "disabled", "data-line", "data-col", "data-from", "data-to"],
  LIVE: /^https?:/i,
  // The blocks that get dir="auto", so a right-to-left line reads from the right.
  BLOCKS: "p, li, h1, h2, h3, h4, h5, h6, blockquote, th, td, pre",

  PIECE_LINES: 200,

  md: null,

  ready() { return Library.ready("markdown"); },
  load() { return Library.load("markdown"); },

  parser() {
    if (this.md) return this.md;
    const md = window.markdownit({ html: false, linkify: true, typographer: false, breaks: true });
    md.validateLink = (url) => this.LINK.test(url.trim());
    // `![alt](url)`: its alt text, as a link to the address; nothing loads.
    md.renderer.rules.image = (tokens, index, options, env, self) => {
      const token = tokens[index];
      const alt = self.renderInlineAsText(token.children, options, env);
      const src = token.attrGet("src") || "";
      return '<a href="' + md.utils.escapeHtml(src) + '">' + md.utils.escapeHtml(alt || src) + "</a>";
    };
    // Each top-level block says on which line of the note it starts and
    // before which it ends, so the reading view can open where the text
    // field was, and back, inside a block of many lines too.
    // A fence writes its attributes on its <code>: these go on the block,
    // which the view looks for among its children.
    const fence = md.renderer.rules.fence;
    md.renderer.rules.fence = (tokens, index, options, env, self) => {
      const token = tokens[index];
      const from = token.attrGet("data-from");
      if (from === null) return fence(tokens, index, options, env, self);
      const to = token.attrGet("data-to");
      token.attrs = token.attrs.filter(([name]) => name !== "data-from" && name !== "data-to");
      return fence(tokens, index, options, env, self).replace(/^<pre/, '<pre data-from="' + from + '" data-to="' + to + '"');
    };
    md.core.ruler.push("orvenda_lines", (state) => {
      for (const token of state.tokens) {
        if (token.level === 0 && token.nesting !== -1 && token.map) {
          token.attrSet("data-from", String(token.map[0] + (state.env.lineOffset || 0)));
          token.attrSet("data-to", String(token.map[1] + (state.env.lineOffset || 0)));
        }
      }
    });
    // Before text_join, which merges an escaped "[" into the text around it.
    md.core.ruler.before("text_join", "orvenda_tasks", (state) => this.markTasks(state));
    md.renderer.rules.task_box = (tokens, index) => {
      const { line, col, checked } = tokens[index].meta;
      return '<input type="checkbox" class="task-box" data-line="' + line + '" data-col="' + col + '"'
        + (checked ? " checked" : "") + ">";
    };
    this.md = md;
    return md;
  },

  // Finds list items whose text starts with [ ] or [x], takes the mark out of
  // the text and puts a checkbox token in its place, with where the mark
  // stands: the paragraph's first line ends with what its text's first line
  // holds. Table cell alignment becomes a class: the page's policy refuses
  // style attributes.
  markTasks(state) {
    const tokens = state.tokens;
    let lines = null;
    for (let i = 0; i < tokens.length; i++) {
      const token = tokens[i];
      if ((token.type === "th_open" || token.type === "td_open") && token.attrGet("style")) {
        const align = /text-align:(\w+)/.exec(token.attrGet("style"));
        token.attrs = align ? [["class", "align-" + align[1]]] : null;
        continue;
      }
      if (token.type !== "inline" || i < 2 || tokens[i - 1].type !== "paragraph_open"
        || tokens[i - 2].type !== "list_item_open" || !token.map) continue;
      const first = token.children[0];
      const mark = first && first.type === "text" ? this.TASK_TEXT.exec(first.content) : null;
      if (!mark) continue;
      lines = lines || state.src.split("\n");
      const line = lines[token.map[0]] || "";
      const col = line.lastIndexOf(token.content.split("\n")[0]);
      if (col < 0 || !this.TASK_TEXT.test(line.slice(col))) continue;
      first.content = first.content.slice(mark[0].length).replace(/^[ \t]/, "");
      const box = new state.Token("task_box", "input", 0);
      box.meta = { line: token.map[0] + (state.env.lineOffset || 0), col, checked: mark[1] !== " " };
      token.children.unshift(box);
      tokens[i - 2].attrJoin("class", "task-item");
    }
  },

  // A cursor over the text in pieces of whole top-level blocks: next() gives
  // the next piece as a fragment, or null at the end. A long note shows its
  // top at once and the rest as it comes. A text with reference definitions
  // (`[name]: url`, which may stand anywhere) is done in one piece.
  cursor(text) {
    const lines = text.replace(/\r\n?/g, "\n").split("\n");
    const whole = /^ {0,3}\[[^\]]+\]:/m.test(text);
    let line = 0;
    return {
      next: () => {
        if (line >= lines.length) return null;
        const end = whole ? lines.length : this.pieceEnd(lines, line);
        const fragment = this.render(lines.slice(line, end).join("\n"), line);
        line = end;
        return fragment;
      },
    };
  },

  // Where the piece from `start` ends: before the last top-level block that
  // starts within PIECE_LINES lines (it may run on), as markdown-it's block
  // parser sees them. A block longer than that makes the piece longer.
  pieceEnd(lines, start) {
    const md = this.parser();
    for (let size = this.PIECE_LINES; ; size *= 2) {
      const end = Math.min(lines.length, start + size);
      if (end === lines.length) return end;
      const tokens = [];
      const state = new md.block.State(lines.slice(start, end).join("\n"), md, {}, tokens);
      md.block.tokenize(state, 0, state.lineMax);
      let last = 0;
      for (const token of tokens) if (token.level === 0 && token.map && token.nesting !== -1) last = token.map[0];
      if (last > 0) return start + last;
    }
  },

  // The text as a fragment that holds no script, handler, style or remote
  // resource whatever the text says. lineOffset: the text's first line in the note.
  render(text, lineOffset) {
    const html = this.parser().render(text, { lineOffset: lineOffset || 0 });
    const fragment = DOMPurify.sanitize(html, {
      ALLOWED_TAGS: this.TAGS,
      ALLOWED_ATTR: this.ATTRS,
      ALLOW_DATA_ATTR: false,
      // Values with a scheme must be http(s) or mailto; values without one
      // (a checkbox's type, a line number) pass, as in DOMPurify's default.
      ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
      RETURN_DOM_FRAGMENT: true,
    });
    for (const link of fragment.querySelectorAll("a")) {
      const href = link.getAttribute("href");
      if (href === null || !this.LIVE.test(href)) {
        // Text, not a link that opens nothing; the address stays in its title.
        if (href !== null && this.LINK.test(href)) link.title = href;
        link.removeAttribute("href");
        continue;
      }
      // Never the page itself: the host hands a new window's http(s) address to the system browser.
      link.target = "_blank";
      link.rel = "noopener noreferrer";
      link.title = href;
    }
    for (const box of fragment.querySelectorAll("input")) {
      if (box.type !== "checkbox" || !box.classList.contains("task-box")) box.remove();
    }
    for (const block of fragment.querySelectorAll(this.BLOCKS)) block.dir = "auto";
    return fragment;
  },

  // The text with the task mark at a line and column turned on or off; null
  // when no mark stands there (the text changed under the view).
  toggleTask(text, line, col, checked) {
    const lines = text.split(/(\r\n|\n|\r)/); // separators kept at odd places
    const at = line * 2;
    if (at >= lines.length || !(col >= 0) || !/^\[[ xX]\]/.test(lines[at].slice(col))) return null;
    lines[at] = lines[at].slice(0, col + 1) + (checked ? "x" : " ") + lines[at].slice(col + 2);
    return lines.join("");
  },
};

window.Markdown = Markdown;
