// The reading view: the open note rendered from Markdown in place of the
// text field (toggle button and Ctrl+E). Ticking a checkbox writes the mark
// back into the text and saves; the text stays the note's only form.
"use strict";

const Reader = {
  on: false,
  shownFor: null, // { note, body } last rendered
  pieceTimer: 0,

  init() {
    Util.$("btn-read").addEventListener("click", () => this.toggle());
    Util.$("note-view").addEventListener("change", (event) => {
      const box = event.target;
      if (box.classList && box.classList.contains("task-box")) this.tick(box);
    });
  },

  toggle() {
    if (!Editor.current()) return;
    Editor.sync();
    this.on = !this.on;
    this.paint();
    Util.$(this.on ? "note-view" : "note-body").focus();
  },

  // Shows the field or the rendered note, whichever the toggle says.
  paint() {
    const note = Editor.current();
    const reading = this.on && !!note;
    Util.show("note-view", reading);
    Util.show("note-body", !reading);
    const button = Util.$("btn-read");
    button.setAttribute("aria-pressed", reading ? "true" : "false");
    const label = Util.t(reading ? "editView" : "readView");
    button.setAttribute("aria-label", label);
    button.title = label;
    if (reading) this.render(note);
    else this.forget();
  },

  // Renders the note: at once as far as the view and a screen beyond it
  // reach, the rest piece by piece between events, so a long note opens
  // without a wait.
  render(note) {
    if (this.shownFor && this.shownFor.note === note && this.shownFor.body === note.body) return;
    const view = Util.$("note-view");
    const keepScroll = this.shownFor && this.shownFor.note === note ? view.scrollTop : 0;
    clearTimeout(this.pieceTimer);
    view.replaceChildren();
    const cursor = Markdown.cursor(note.body);
    const job = { note, body: note.body };
    this.shownFor = job;
    const add = () => {
      const piece = cursor.next();
      if (!piece) return false;
      const editable = !Doc.readOnly && !Trash.isIn(note);
      for (const box of piece.querySelectorAll("input.task-box")) box.disabled = !editable;
      view.appendChild(piece);
      return true;
    };
    while (add() && view.scrollHeight < keepScroll + view.clientHeight * 2) { /* the part in view */ }
    view.scrollTop = keepScroll;
    const more = () => {
      if (this.shownFor !== job) return;
      if (add()) this.pieceTimer = setTimeout(more, 0);
    };
    this.pieceTimer = setTimeout(more, 0);
    if (!note.body.trim()) {
      const empty = document.createElement("p");
      empty.className = "muted";
      empty.textContent = Util.t("readEmpty");
      view.replaceChildren(empty);
    }
  },

  tick(box) {
    const note = Editor.current();
    if (!note || Doc.readOnly || Trash.isIn(note)) return;
    const body = Markdown.toggleTask(note.body, Number(box.dataset.line), Number(box.dataset.col), box.checked);
    if (body === null) { this.shownFor = null; this.render(note); return; }
    Editor.replaceText(note, note.title, body);
    // The view already shows the tick, and no line moved: no new rendering,
    // so the box keeps the focus for the next Space.
    this.shownFor = { note, body: note.body };
  },

  forget() {
    clearTimeout(this.pieceTimer);
    this.shownFor = null;
    Util.$("note-view").textContent = "";
  },
};

window.Reader = Reader;
