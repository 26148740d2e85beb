// Files in and out, from Settings → Data, a note's menu and a drop on the
// window: export (all notes as Markdown in a zip, a full JSON backup, one
// note as Markdown or plain text), import (files, a folder, or files
// dropped: read by ImportRun) with its summary and one undo for the whole
// of it, and printing a note. The host shows the system's file dialogs and
// writes and reads the files; the page never touches a path.
"use strict";

const Files = {
  UNDO_MS: 15000,
  MAX_FILE_BYTES: 50 * 1024 * 1024,

  busy: false,
  lastImport: null, // { notes, as }: the notes the last import added and how each came, until undone or replaced

  init() {
    const on = (id, handler) => Util.$(id).addEventListener("click", handler);
    on("btn-export-markdown", () => this.exportAll("markdown-zip"));
    on("btn-export-json", () => this.exportAll("json"));
    on("btn-import", () => this.importChosen("importFiles"));
    on("btn-import-folder", () => this.importChosen("importFolder"));
    Util.$("set-notebook-tag").addEventListener("change", (event) => this.setNotebookTag(event.target.checked));
    on("btn-note-menu", () => this.toggleMenu());
    on("menu-export-md", () => this.exportNote("markdown"));
    on("menu-export-txt", () => this.exportNote("text"));
    on("menu-print", () => this.print());
    on("import-undo", () => { Util.$("import-dialog").close(); this.undoImport(); });
    Util.$("note-menu").addEventListener("keydown", (event) => this.onMenuKey(event));
    document.addEventListener("pointerdown", (event) => {
      if (!event.target.closest("#note-menu, #btn-note-menu")) this.closeMenu(false);
    });
    // A drop never navigates the view: files are the page's to import, and
    // anything else dropped outside a text field goes nowhere. WebKitGTK hands
    // the page files from another program as URIs it can't read: the host
    // reads the files of that drop.
    const types = (event) => (event.dataTransfer ? [...event.dataTransfer.types] : []);
    const files = (event) => types(event).includes("Files");
    const uris = (event) => types(event).includes("text/uri-list");
    const intoField = (event) => !!(event.target.closest && event.target.closest("input, textarea, [contenteditable]"));
    for (const type of ["dragenter", "dragover"]) {
      document.addEventListener(type, (event) => {
        if (files(event) || uris(event)) {
          event.preventDefault();
          event.dataTransfer.dropEffect = this.canImport() ? "copy" : "none";
        } else if (!intoField(event)) {
          event.preventDefault();
          if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
        }
      });
    }
    document.addEventListener("drop", (event) => {
      // Links dropped into a text field are text; local files' URIs come hidden.
      const list = uris(event) ? event.dataTransfer.getData("text/uri-list") : "";
      const local = uris(event) && (!list.trim() || this.fileUris(list).length > 0);
      if (files(event)) { event.preventDefault(); this.dropped(event.dataTransfer); }
      else if (local) { event.preventDefault(); this.droppedElsewhere(); }
      else if (!intoField(event)) event.preventDefault();
    });
    window.addEventListener("afterprint", () => { Util.$("print-view").textContent = ""; });
  },

  canImport() { return Lock.unlocked && !Doc.readOnly; },

  today() { return new Date().toISOString().slice(0, 10); },

  // Tells how an export went: the file's name, or why not (a cancel says nothing).
  report(result) {
    if (result.success) Toast.show(Util.t("exported", { f: result.name }));
    else if (!result.cancelled) Toast.show(Util.t("exportFailed", { e: Host.errorText(result) }));
  },

  async exportAll(kind) {
    if (!Lock.unlocked || this.busy) return;
    Editor.sync();
    if (kind === "markdown-zip" && !Doc.notes.some((n) => !Trash.isIn(n))) {
      Toast.show(Util.t("nothingToExport"));
      return;
    }
    if (kind === "json") {
      const ok = await Ask.confirm({ title: Util.t("backupTitle"), text: Util.t("backupWarning"), ok: Util.t("backupOk") });
      if (!ok) return;
    }
    const name = (kind === "json" ? Util.t("backupFileName") : Util.t("notesFileName")) + " " + this.today();
    // Versions coded against the text as it is exported, as a save codes
    // them: the save that would have may still wait behind one under way.
    History.beforeSave();
    await this.send(kind, name, Doc.toSave(Doc.entries()));
  },

  async exportNote(kind) {
    this.closeMenu(true);
    const note = Editor.current();
    if (!note || this.busy) return;
    Editor.sync();
    await this.send(kind, Sorting.shownTitle(note) || Util.t("untitled"), note);
  },

  async send(kind, name, content) {
    this.busy = true;
    try {
      this.report(await Host.callLong("exportFile", kind, name, content));
    } finally {
      this.busy = false;
    }
  },

  // The Open dialog ("importFiles") or the folder dialog ("importFolder").
  async importChosen(method) {
    if (!this.canImport()) return;
    if (this.busy) { if (ImportRun.running()) Toast.show(Util.t("importBusy")); return; }
    this.busy = true;
    try {
      const start = await Host.callLong(method);
      if (start.cancelled) return;
      await this.take(start);
    } finally {
      this.busy = false;
    }
  },

  // Files dropped on the window: read here, unpacked and checked by the host
  // as if chosen in the Open dialog. A file too large to send whole is read
  // by the host from the disk when it knows where the drop came from.
  async dropped(transfer) {
    const list = transfer && transfer.files ? [...transfer.files] : [];
    if (!list.length) return;
    if (!this.canImport()) { if (Lock.unlocked) Toast.show(Util.t("readOnlyHint")); return; }
    if (this.busy) { if (ImportRun.running()) Toast.show(Util.t("importBusy")); return; }
    const tooLarge = list.find((f) => f.size > this.MAX_FILE_BYTES);
    this.busy = true;
    try {
      if (tooLarge) {
        const start = await Host.callLong("importDropped");
        if (start.success) { await this.take(start); return; }
        Toast.show(Util.t("importFailed", { e: Util.t("fileTooLarge", { f: Util.shownName(tooLarge.name) }) }));
        return;
      }
      const files = [];
      for (const file of list) files.push({ name: file.name, data: this.base64url(new Uint8Array(await file.arrayBuffer())) });
      await this.take(await Host.callLong("readDroppedFiles", files));
    } catch (e) {
      Toast.show(Util.t("importFailed", { e: String(e && e.message ? e.message : e) }));
    } finally {
      this.busy = false;
    }
  },

  fileUris(list) {
    return String(list || "").split(/\r?\n/).map((line) => line.trim()).filter((line) => /^file:/i.test(line));
  },

  async droppedElsewhere() {
    if (!this.canImport()) { if (Lock.unlocked) Toast.show(Util.t("readOnlyHint")); return; }
    if (this.busy) { if (ImportRun.running()) Toast.show(Util.t("importBusy")); return; }
    this.busy = true;
    try {
      await this.take(await Host.callLong("importDropped"));
    } finally {
      this.busy = false;
    }
  },

  base64url(bytes) {
    let text = "";
    for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    return btoa(text).replace(/\+/g, "-").replace(/\//g, "_");
  },

  // The import the host has started is read to its end (ImportRun), its
  // notes added as they come; then the list shows them and the summary says
  // what came in.
  async take(start) {
    // The page is the user's while the import runs: Settings gives way to its progress.
    if (start.success) Settings.closeDialogs();
    const done = await ImportRun.run(start);
    if (!done || !Lock.unlocked || Doc.readOnly) return;
    const { plan, skipped } = done;
    if (plan.added.length) {
      this.lastImport = { notes: plan.added, as: plan.as };
      Saver.markDirty();
      // The save, the list, its sidebar, the first note and the summary
      // each in a task of its own, with a frame drawn between them: the
      // engine lays out and paints what one step changed before the next
      // begins, so that no two of them and their drawing make one long
      // pause. The last slice ran in the task before. The save goes first:
      // the host seals the notes while the page draws the rest. A save on
      // the way is answered first, or this one's sending would come in the
      // middle of a later step.
      while (Saver.inFlight) await Saver.inFlight;
      if (!(await ImportRun.frame())) return;
      Saver.saveNow();
      if (!(await ImportRun.frame())) return;
      if (List.query) List.clearSearch();
      const first = plan.added.find((n) => !Trash.isIn(n));
      if (List.filter.kind !== "all") List.setFilter({ kind: "all" }, false);
      List.refresh(true, false);
      if (!(await ImportRun.frame())) return;
      Sidebar.paint();
      if (!(await ImportRun.frame())) return;
      if (first) {
        Editor.select(first.id, "none");  // and shows it chosen in the list just drawn
        if (!(await ImportRun.frame())) return;
      }
    }
    Settings.closeDialogs();
    this.summary(plan, skipped);
  },

  // Evernote's notebook as a tag (on unless turned off), kept in the
  // document's settings; an import under way follows it.
  setNotebookTag(on) {
    if (!Lock.unlocked || Doc.readOnly) return;
    Settings.change("import_notebook_tag", on);
    ImportRun.notebookTagChanged(on);
  },

  summary(plan, skipped) {
    const t = Util.t;
    const parts = [I18n.plural("importAdded", plan.added.length)];
    if (plan.copies) parts.push(I18n.plural("importCopies", plan.copies));
    Util.$("import-text").textContent = parts.join(" ");
    this.accounts(plan.accounts || []);
    const list = Util.$("import-skipped");
    list.textContent = "";
    for (const item of skipped) {
      const li = document.createElement("li");
      const why = item.count ? I18n.plural("skipSameNotes", item.count) : t("skip_" + item.reason);
      // Isolated, so a right-to-left name leaves the reason where it is.
      const name = document.createElement("bdi");
      name.textContent = Util.shownName(item.name);
      li.append(name, ": " + why);
      list.appendChild(li);
    }
    Util.show("import-skipped-head", skipped.length > 0);
    Util.show("import-undo", plan.added.length > 0);
    Settings.openDialog("import-dialog");
    Util.$("import-ok").focus();
    if (plan.added.length) {
      Util.$("import-dialog").addEventListener("close", () => {
        if (this.lastImport && this.lastImport.notes === plan.added) Toast.show(I18n.plural("importAdded", plan.added.length), t("undo"), () => this.undoImport(), this.UNDO_MS);
      }, { once: true });
    }
  },

  // Each source of another app, with every note it holds accounted for: how
  // many, how many came in, were here already or were left out (each named
  // with the reason), the warnings, and the attachments not kept.
  accounts(accounts) {
    const list = Util.$("import-accounts");
    list.textContent = "";
    const named = (item, why) => {
      const li = document.createElement("li");
      const name = document.createElement("bdi");
      name.textContent = Util.shownName(item.name);
      li.append(name, ": " + why);
      return li;
    };
    const t = Util.t;
    for (const a of accounts) {
      const format = Importers.formats.find((f) => f.id === a.format);
      const li = document.createElement("li");
      const head = document.createElement("p");
      const name = document.createElement("bdi");
      name.textContent = Util.shownName(a.name);
      const counts = [I18n.plural("importHeld", a.held), I18n.plural("importAccountAdded", a.added)];
      if (a.already) counts.push(I18n.plural("importAlready", a.already));
      // The notes left out: every note held came in, was here or was left
      // out; the files beside them that no note uses are named below, but
      // are no notes.
      const left = Math.max(0, a.held - a.added - a.already);
      if (left) counts.push(I18n.plural("importLeft", left));
      head.append(name, " (" + (format ? format.label : a.format) + "): " + counts.join(", ") + ".");
      li.appendChild(head);
      if (a.attachments) {
        const note = document.createElement("p");
        note.className = "small";
        note.textContent = I18n.plural("importAttachments", a.attachments);
        li.appendChild(note);
      }
      const details = document.createElement("ul");
      details.className = "small";
      for (const s of a.skipped) {
        details.appendChild(named(s, (s.count ? I18n.plural("importNoteCount", s.count) + " — " : "") + t("skip_" + s.reason, { e: s.detail || "" })));
      }
      for (const w of a.warnings) details.appendChild(named(w, t("warn_" + w.reason)));
      if (details.childElementCount) li.appendChild(details);
      list.appendChild(li);
    }
  },

  // An import under way is marked in the document's settings, saved with
  // its notes: should the page or the app be lost before it ends, the next
  // unlock says that only part of it came in, rather than leave the notes
  // it had saved there unexplained.
  UNFINISHED_MS: 20000,
  markImport(count) {
    if (!Doc.isOpen || Doc.readOnly) return;
    Doc.settings.import_unfinished = { notes: count };
    Doc.touchSettings();
  },

  unmarkImport() {
    if (!Doc.isOpen || !Doc.settings || !("import_unfinished" in Doc.settings)) return;
    delete Doc.settings.import_unfinished;
    Doc.touchSettings();
    Saver.markDirty();
  },

  // At unlock: an import the last session did not see to its end.
  tellUnfinishedImport() {
    const mark = Doc.settings.import_unfinished;
    if (mark === undefined || Doc.readOnly) return;
    const count = mark && Number.isInteger(mark.notes) && mark.notes > 0 ? mark.notes : 0;
    this.unmarkImport();
    Toast.show(I18n.plural("importUnfinished", count), "", null, this.UNFINISHED_MS);
  },

  // Forgets the last import, its summary (names of files and notes) and a
  // print; an import under way stops.
  forget() {
    ImportRun.halt();
    this.lastImport = null;
    for (const id of ["import-text", "import-accounts", "import-skipped", "print-view"]) Util.$(id).textContent = "";
  },

  // What the user may change in a note: its text, tags and pin.
  editable(n) { return { title: n.title, body: n.body, tags: n.tags, pinned: n.pinned }; },

  // Takes back every note the last import added, as one step, and nothing
  // else; when some of them were edited since, only after asking.
  async undoImport() {
    const last = this.lastImport;
    if (!last || !Doc.isOpen) return;
    Editor.sync();
    const present = new Set(Doc.notes);
    const gone = last.notes.filter((n) => present.has(n));
    const edited = gone.filter((n) => this.editedSince(n, last.as.get(n))).length;
    if (edited) {
      const ok = await Ask.confirm({ title: Util.t("undoImportTitle"), text: I18n.plural("undoImportEdited", edited),
        ok: Util.t("undoImport"), danger: true });
      if (!ok || this.lastImport !== last || !Doc.isOpen) return;
    }
    this.lastImport = null;
    this.takeBack(gone);
    Toast.show(Util.t("importUndone"));
  },

  // Whether a note was changed since an import added it as `was` (editable's).
  editedSince(note, was) {
    return note.title !== was.title || note.body !== was.body || note.tags !== was.tags || note.pinned !== was.pinned;
  },

  // Removes notes an import added, for good, and shows what is left.
  takeBack(gone) {
    if (!gone.length || !Doc.isOpen) return;
    Trash.remove(gone);
    Editor.goneForGood(gone);
    if (gone.some((n) => n.id === Editor.currentId)) Editor.currentId = null;
    const first = List.sorted()[0];
    if (Editor.currentId === null && first) Editor.currentId = first.id;
    List.refresh(true);
    Editor.show();
    Saver.saveSoon();
  },

  toggleMenu() {
    const menu = Util.$("note-menu");
    if (!menu.hidden) { this.closeMenu(true); return; }
    const note = Editor.current();
    if (!note) return;
    menu.hidden = false;
    Util.$("btn-note-menu").setAttribute("aria-expanded", "true");
    menu.querySelector("button").focus();
  },

  closeMenu(focusButton) {
    const menu = Util.$("note-menu");
    if (menu.hidden) return;
    menu.hidden = true;
    Util.$("btn-note-menu").setAttribute("aria-expanded", "false");
    if (focusButton) Util.$("btn-note-menu").focus();
  },

  onMenuKey(event) {
    const items = [...Util.$("note-menu").querySelectorAll("button")];
    const at = items.indexOf(document.activeElement);
    if (event.key === "Escape") { event.preventDefault(); event.stopPropagation(); this.closeMenu(true); }
    else if (event.key === "ArrowDown") { event.preventDefault(); items[(at + 1) % items.length].focus(); }
    else if (event.key === "ArrowUp") { event.preventDefault(); items[(at - 1 + items.length) % items.length].focus(); }
    else if (event.key === "Tab") this.closeMenu(false);
  },

  // The system's print dialog, with only the note on the page: its title, its
  // dates, its tags and its text (rendered, when the reading view is on).
  print() {
    this.closeMenu(false);
    const note = Editor.current();
    if (!note) return;
    if (Reader.on && !Markdown.ready()) { Markdown.load().then(() => this.print(), () => {}); return; }
    Editor.sync();
    const view = Util.$("print-view");
    view.textContent = "";
    const add = (tag, className, text) => {
      const el = document.createElement(tag);
      if (className) el.className = className;
      if (text !== undefined) el.textContent = text;
      view.appendChild(el);
      return el;
    };
    add("h1", "print-title", Sorting.shownTitle(note) || Util.t("untitled"));
    add("p", "print-meta", Util.t("created", { d: Util.formatDate(note.created, true) }) + " · "
      + Util.t("edited", { d: Util.formatDate(note.updated, true) }));
    const tags = Tags.of(note);
    if (tags.length) add("p", "print-tags", tags.map((t) => "#" + Tags.clean(t)).join("  "));
    if (Reader.on) {
      const body = add("div", "print-body note-view");
      const cursor = Markdown.cursor(note.body);
      for (let piece = cursor.next(); piece; piece = cursor.next()) body.appendChild(piece);
    } else {
      add("div", "print-body print-text", note.body);
    }
    window.print();
  },
};

window.Files = Files;
