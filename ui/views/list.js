// The note list in the sidebar: the chosen view (all notes, a tag, Trash),
// its order, search as you type within it, and the empty states. Notes in
// Trash show only in the Trash view.
"use strict";

const List = {
  REFRESH_MS: 400,
  // A key after a pause searches at once; keys that follow it within this
  // pause search once they stop. One search takes 12-24 ms among 10,000
  // notes, so a burst of keys never waits for a search per key.
  SEARCH_DELAY_MS: 50,

  query: "",
  filter: { kind: "all" },  // or { kind: "tag", key } or { kind: "trash" }
  visible: [],       // notes shown, in order
  total: 0,          // notes in the view before the search
  timer: 0,
  searchTimer: 0,
  lastSearchKey: -Infinity,  // when the search field last changed
  view: null,        // the NoteList widget

  // A short window (its minimum is 500 px high) gets lower rows, so that the
  // list still shows five notes; the style sheet packs the rest to match.
  SHORT: "(max-height: 640px)",
  rowHeight() { return window.matchMedia && window.matchMedia(this.SHORT).matches ? 44 : 64; },

  init() {
    if (window.matchMedia) {
      const short = window.matchMedia(this.SHORT);
      const change = () => {
        this.view.rowHeight = this.rowHeight();
        if (Doc.isOpen) this.refresh(true);
      };
      if (short.addEventListener) short.addEventListener("change", change);
    }
    this.view = new NoteList(Util.$("note-list"), Util.$("note-list-inner"), {
      rowHeight: this.rowHeight(),
      describe: (note) => this.describe(note),
      onSelect: (note, how) => Editor.select(note.id, how === "click" ? "none" : "keep"),
      onActivate: () => Util.$(Reader.on ? "note-view" : "note-body").focus(),
      onDelete: () => Editor.deleteNote(),
      // Search hits marked in the rows.
      paintText: (element, text) => Search.paint(element, text, this.query ? Search.words(this.query) : []),
    });
    Util.$("search").addEventListener("focus", () => { if (Doc.isOpen) Search.warm(Doc.notes); });
    Util.$("search").addEventListener("input", () => this.onSearchInput());
    Util.$("search").addEventListener("keydown", (event) => {
      if (event.key === "Escape") { event.preventDefault(); this.leaveSearch(); }
      else if (event.key === "ArrowDown" || event.key === "Enter") { event.preventDefault(); this.enterResults(); }
    });
  },

  describe(note) {
    const title = note.title.trim();
    const start = Util.cut(note.body, 240);
    let snippet = start.replace(/\s+/g, " ").trim();
    if (!title && snippet) snippet = start.split("\n").slice(1).join(" ").replace(/\s+/g, " ").trim();
    const shown = Sorting.shownTitle(note);
    const inTrash = this.filter.kind === "trash";
    return {
      title: shown || Util.t("untitled"),
      untitled: !shown,
      snippet,
      date: inTrash ? Util.t("deletedOn", { d: Util.formatDate(note.deleted, false) }) : Util.formatDate(note.updated, false),
      pinned: note.pinned && !inTrash,
      pinnedLabel: Util.t("pinned"),
    };
  },

  // The notes of the chosen view, before the search.
  inView() {
    const f = this.filter;
    if (f.kind === "trash") return Doc.notes.filter((n) => Trash.isIn(n));
    if (f.kind === "tag") return Doc.notes.filter((n) => !Trash.isIn(n) && Tags.has(n, f.key));
    return Doc.notes.filter((n) => !Trash.isIn(n));
  },

  sorted() { return this.filter.kind === "trash"
    ? this.inView().sort((a, b) => b.deleted - a.deleted) : Sorting.sort(this.inView()); },

  // Rebuilds the list from the document, the view and the search. A search
  // leaves the sidebar's counts alone (sidebar false): they don't change.
  refresh(reveal, sidebar = true) {
    clearTimeout(this.timer);
    this.timer = 0;
    if (!Doc.isOpen) return;
    const words = Search.words(this.query);
    const all = this.sorted();
    this.total = all.length;
    this.visible = words.length ? all.filter((n) => Search.matches(n, words)) : all;
    this.view.setItems(this.visible, Editor.currentId);
    if (reveal) this.view.setSelected(Editor.currentId, true);
    const empty = this.visible.length === 0;
    Util.show("list-empty", empty);
    Util.$("note-list").classList.toggle("is-empty", empty);
    if (empty) this.paintEmpty(words.length > 0);
    Util.$("list-count").textContent = words.length && !empty
      ? Util.t("count", { n: this.visible.length, total: this.total }) : "";
    if (sidebar) Sidebar.paint();
  },

  paintEmpty(searching) {
    const t = Util.t;
    let title = t("emptyNoNotes");
    let hint = t("emptyNoNotesHint");
    if (searching) { title = t("emptyNoMatch"); hint = t("emptyNoMatchHint", { q: this.query.trim() }); }
    else if (Doc.readOnly) { title = t("readOnlyTitle"); hint = t("readOnlyHint"); }
    else if (this.filter.kind === "trash") { title = t("emptyTrashView"); hint = t("trashKeepsHint"); }
    else if (this.filter.kind === "tag") { title = t("emptyTagView"); hint = t("emptyTagHint"); }
    Util.$("list-empty-title").textContent = title;
    Util.$("list-empty-hint").textContent = hint;
  },

  // Chooses a view. The open note stays open if the view has it; otherwise
  // the view's first note opens.
  setFilter(filter, focusList) {
    Editor.sync();
    this.filter = filter;
    this.refresh(false);
    Util.$("note-list").scrollTop = 0;
    const current = Editor.current();
    if (!current || !this.visible.includes(current)) {
      Editor.select(this.visible.length ? this.visible[0].id : null, "none");
    }
    this.view.setSelected(Editor.currentId, true);
    if (focusList && this.visible.length) Util.$("note-list").focus();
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
    this.searchTimer = 0;
    this.query = "";
    Util.$("search").value = "";
  },

  clear() {
    clearTimeout(this.timer);
    this.clearSearch();
    this.filter = { kind: "all" };
    this.visible = [];
    Search.clear();
    this.view.clear();
    for (const id of ["list-empty-title", "list-empty-hint", "list-count"]) Util.$(id).textContent = "";
  },

  onSearchInput() {
    const now = performance.now();
    const burst = now - this.lastSearchKey < this.SEARCH_DELAY_MS;
    this.lastSearchKey = now;
    clearTimeout(this.searchTimer);
    this.searchTimer = 0;
    if (!burst) { this.search(); return; }
    this.searchTimer = setTimeout(() => this.search(), this.SEARCH_DELAY_MS);
  },

  search() {
    clearTimeout(this.searchTimer);
    this.searchTimer = 0;
    this.query = Util.$("search").value;
    this.refresh(false, false);
    Util.$("note-list").scrollTop = 0;
    this.view.render();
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
    this.searchTimer = 0;
    this.query = Util.$("search").value;
    this.refresh(false, false);
    if (!this.visible.length) return;
    Util.$("note-list").focus();
    if (!this.visible.some((n) => n.id === Editor.currentId)) Editor.select(this.visible[0].id, "none");
  },
};

window.List = List;
