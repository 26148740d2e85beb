// The History panel: the open note's earlier versions by time, newest first.
// A version opens read-only with its differences from the current text marked
// line by line (jsdiff); Restore makes it the current text.
"use strict";

const HistoryPanel = {
  note: null,
  versions: [],   // newest first
  chosen: -1,

  init() {
    Util.$("btn-history").addEventListener("click", () => this.open());
    Util.$("history-list").addEventListener("click", (event) => {
      const item = event.target.closest("[data-index]");
      if (item) this.choose(Number(item.dataset.index));
    });
    Util.$("history-list").addEventListener("keydown", (event) => {
      const step = { ArrowDown: 1, ArrowUp: -1 }[event.key];
      if (!step || !this.versions.length) return;
      event.preventDefault();
      this.choose(Math.max(0, Math.min(this.versions.length - 1, this.chosen + step)));
      Util.$("history-list").querySelector('[aria-selected="true"]').focus();
    });
    Util.$("history-restore").addEventListener("click", () => this.restore());
    Util.$("history-dialog").addEventListener("close", () => {
      this.note = null;
      Util.$("history-diff").textContent = "";
    });
  },

  open() {
    const note = Editor.current();
    if (!note || Trash.isIn(note)) return;
    Editor.sync();
    this.note = note;
    this.versions = History.of(note).slice().reverse();
    const list = Util.$("history-list");
    list.textContent = "";
    const labels = History.labels(this.versions);
    this.versions.forEach((version, index) => {
      const item = document.createElement("li");
      item.className = "history-item";
      item.setAttribute("role", "option");
      item.tabIndex = -1;
      item.dataset.index = String(index);
      const when = document.createElement("span");
      when.className = "history-when";
      when.textContent = labels[index];
      const size = document.createElement("span");
      size.className = "history-size muted";
      size.textContent = I18n.plural("words", Util.countWords(version.title + " " + version.body));
      item.append(when, size);
      list.appendChild(item);
    });
    Util.show("history-empty", this.versions.length === 0);
    Util.show("history-view", this.versions.length > 0);
    Util.$("history-restore").disabled = true;
    Util.show("history-restore", this.versions.length > 0); // nothing to restore in the empty state
    Settings.openDialog("history-dialog");
    if (this.versions.length) {
      this.choose(0);
      list.querySelector('[aria-selected="true"]').focus();
    }
  },

  choose(index) {
    this.chosen = index;
    for (const item of Util.$("history-list").children) {
      const on = Number(item.dataset.index) === index;
      item.setAttribute("aria-selected", on ? "true" : "false");
      item.tabIndex = on ? 0 : -1;
    }
    const version = this.versions[index];
    Util.$("history-title").textContent = version.title || Util.t("untitled");
    this.paintDiff(version, this.note);
    Util.$("history-restore").disabled = Doc.readOnly || History.sameAsNow(this.note, version);
  },

  // The version's text, each line marked: kept, only in this version, or
  // only in the current text; a title that differs first, as its own two lines.
  paintDiff(version, note) {
    const out = Util.$("history-diff");
    out.textContent = "";
    if (!Library.ready("diff")) { // jsdiff comes with the first use: painted once it is here
      const summary = Util.$("history-summary");
      summary.textContent = "";
      Library.load("diff").then(() => {
        if (this.note === note && this.versions[this.chosen] === version) this.paintDiff(version, note);
      }, () => { summary.textContent = Util.t("libraryFailed"); });
      return;
    }
    const before = version.body;
    const now = note.body;
    // A bound on the time: two long, wholly different texts show as removed and added.
    const parts = Diff.diffLines(before, now, { timeout: 500, ignoreNewlineAtEof: true })
      || [{ removed: true, value: before }, { added: true, value: now }];
    let changes = 0;
    if (version.title !== note.title) {
      const untitled = (title) => title || Util.t("untitled");
      parts.unshift({ removed: true, value: untitled(version.title), title: true },
        { added: true, value: untitled(note.title), title: true });
    }
    for (const part of parts) {
      const kind = part.removed ? "removed" : part.added ? "added" : "same";
      if (kind !== "same") changes++;
      const lines = part.value.replace(/\n$/, "").split("\n");
      for (const text of lines) {
        const line = document.createElement("div");
        line.className = "diff-line diff-" + kind + (part.title ? " diff-title" : "");
        const sign = document.createElement("span");
        sign.className = "diff-sign";
        sign.textContent = kind === "removed" ? "−" : kind === "added" ? "+" : " ";
        sign.setAttribute("aria-label", kind === "same" ? "" : Util.t(kind === "removed" ? "diffRemoved" : "diffAdded"));
        const body = document.createElement("span");
        body.textContent = text;
        line.append(sign, body);
        out.appendChild(line);
      }
    }
    // "The same as now" only when the title and the text both are.
    Util.$("history-summary").textContent = changes ? Util.t("diffLegend") : Util.t("diffSameText");
  },

  // Forgets the versions shown and every text of them.
  forget() {
    this.note = null;
    this.versions = [];
    this.chosen = -1;
    for (const id of ["history-list", "history-title", "history-diff", "history-summary"]) Util.$(id).textContent = "";
  },

  restore() {
    const note = this.note;
    const version = this.versions[this.chosen];
    if (!note || !version || Doc.readOnly || !Doc.notes.includes(note)) return;
    Editor.sync();
    History.restore(note, version);
    Util.$("history-dialog").close();
    if (note === Editor.current()) Editor.refreshFields(note);
    Reader.paint();
    List.refresh(true);
    Saver.saveSoon();
    Toast.show(Util.t("versionRestored"));
  },
};

window.HistoryPanel = HistoryPanel;
