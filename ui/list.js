// The note list in the sidebar: order (pinned first, then the most recently
// edited), search as you type, and the empty states.
"use strict";

const List = {
  REFRESH_MS: 400,
  SEARCH_DELAY_MS: 120,

  query: "",
  visible: [],       // notes shown, in order
  timer: 0,
  searchTimer: 0,
  searchCache: new Map(), // id -> { title, body, text }
  view: null,        // the NoteList widget

  init() {
    this.view = new NoteList(Util.$("note-list"), Util.$("note-list-inner"), {
      rowHeight: 64,
      describe: (note) => this.describe(note),
      onSelect: (note, how) => Editor.select(note.id, how === "click" ? "none" : "keep"),
      onActivate: () => Util.$("note-body").focus(),
    });
  },

  describe(note) {
    const title = note.title.trim();
    let snippet = note.body.slice(0, 240).replace(/\s+/g, " ").trim();
    if (!title && snippet) snippet = note.body.slice(0, 240).split("\n").slice(1).join(" ").replace(/\s+/g, " ").trim();
    const firstLine = note.body.slice(0, 120).split("\n")[0].trim();
    return {
      title: title || firstLine || Util.t("untitled"),
      untitled: !title && !firstLine,
      snippet,
      date: Util.formatDate(note.updated, false),
      pinned: note.pinned,
      pinnedLabel: Util.t("pinned"),
    };
  },

  searchText(note) {
    let entry = this.searchCache.get(note.id);
    if (!entry || entry.title !== note.title || entry.body !== note.body) {
      entry = { title: note.title, body: note.body, text: (note.title + "\n" + note.body).toLowerCase() };
      this.searchCache.set(note.id, entry);
    }
    return entry.text;
  },

  sorted() {
    const notes = Doc.notes.slice();
    notes.sort((a, b) => (b.pinned - a.pinned) || (b.updated - a.updated));
    return notes;
  },

  // Rebuilds the list from the document and the search.
  refresh(reveal) {
    clearTimeout(this.timer);
    this.timer = 0;
    if (!Doc.isOpen) return;
    const needle = this.query.trim().toLowerCase();
    const all = this.sorted();
    this.visible = needle ? all.filter((n) => this.searchText(n).includes(needle)) : all;
    this.view.setItems(this.visible, Editor.currentId);
    if (reveal) this.view.setSelected(Editor.currentId, true);
    const empty = this.visible.length === 0;
    Util.show("list-empty", empty);
    Util.$("note-list").classList.toggle("is-empty", empty);
    if (empty) {
      const t = Util.t;
      Util.$("list-empty-title").textContent = needle ? t("emptyNoMatch") : Doc.readOnly ? t("readOnlyTitle") : t("emptyNoNotes");
      Util.$("list-empty-hint").textContent = needle ? t("emptyNoMatchHint", { q: this.query.trim() })
        : Doc.readOnly ? t("readOnlyHint") : t("emptyNoNotesHint");
    }
    Util.$("list-count").textContent = needle && !empty ? Util.t("count", { n: this.visible.length, total: Doc.notes.length }) : "";
  },

  scheduleRefresh() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.refresh(false), this.REFRESH_MS);
  },

  // A refresh that was put off (while typing) happens now.
  flushRefresh(reveal) { if (this.timer) this.refresh(reveal); },

  setSelected(id, reveal) { this.view.setSelected(id, reveal); },

  clearSearch() {
    clearTimeout(this.searchTimer);
    this.query = "";
    Util.$("search").value = "";
  },

  clear() {
    clearTimeout(this.timer);
    this.clearSearch();
    this.visible = [];
    this.searchCache.clear();
    this.view.clear();
    for (const id of ["list-empty-title", "list-empty-hint", "list-count"]) Util.$(id).textContent = "";
  },

  onSearchInput() {
    clearTimeout(this.searchTimer);
    this.searchTimer = setTimeout(() => {
      this.query = Util.$("search").value;
      this.refresh(false);
      Util.$("note-list").scrollTop = 0;
      this.view.render();
    }, this.SEARCH_DELAY_MS);
  },

  leaveSearch() {
    const had = this.query;
    this.clearSearch();
    if (had) this.refresh(true);
    if (this.visible.length) Util.$("note-list").focus();
    else Util.$("btn-new").focus();
  },

  // Enter or Arrow Down in the search field: the results, at once.
  enterResults() {
    clearTimeout(this.searchTimer);
    this.query = Util.$("search").value;
    this.refresh(false);
    if (!this.visible.length) return;
    Util.$("note-list").focus();
    if (!this.visible.some((n) => n.id === Editor.currentId)) Editor.select(this.visible[0].id, "none");
  },
};

window.List = List;
