// The note list: a listbox that builds rows only for the notes in view, so a
// collection of many thousands scrolls and filters without delay. Note text
// reaches the rows through textContent only.
"use strict";

class NoteList {
  // options: rowHeight, describe(note) -> {title, snippet, date, pinned},
  // onSelect(note, how) where how is "click" or "key", onActivate(note),
  // onDelete(note) for the Delete key.
  constructor(viewport, inner, options) {
    this.viewport = viewport;
    this.inner = inner;
    this.rowHeight = options.rowHeight;
    this.describe = options.describe;
    this.onSelect = options.onSelect;
    this.onActivate = options.onActivate;
    this.onDelete = options.onDelete;
    this.paintText = options.paintText || ((element, text) => { element.textContent = text; });
    this.items = [];
    this.selectedId = null;
    this.rows = new Map(); // index -> row element
    this.overscan = 6;
    this.frame = 0;

    viewport.addEventListener("scroll", () => this.schedule());
    viewport.addEventListener("keydown", (event) => this.onKey(event));
    inner.addEventListener("click", (event) => {
      const row = event.target.closest(".note-row");
      if (!row) return;
      const note = this.items[Number(row.dataset.index)];
      if (note) this.onSelect(note, "click");
    });
    if (typeof ResizeObserver === "function") new ResizeObserver(() => this.schedule()).observe(viewport);
  }

  setItems(items, selectedId) {
    this.items = items;
    this.selectedId = selectedId;
    this.inner.style.height = items.length * this.rowHeight + "px";
    this.clearRows();
    this.render();
  }

  setSelected(id, reveal) {
    this.selectedId = id;
    for (const row of this.rows.values()) this.paintSelection(row);
    const index = this.indexOf(id);
    if (index >= 0 && reveal) this.reveal(index);
    this.paintActive();
  }

  // aria-activedescendant names the selected row only while that row exists
  // (rows out of view are not built).
  paintActive() {
    const index = this.indexOf(this.selectedId);
    if (index >= 0 && this.rows.has(index)) this.viewport.setAttribute("aria-activedescendant", "note-row-" + index);
    else this.viewport.removeAttribute("aria-activedescendant");
  }

  // Redraws the rows in view, e.g. after the current note's title changed.
  refresh() {
    this.clearRows();
    this.render();
  }

  clear() {
    this.items = [];
    this.selectedId = null;
    this.inner.style.height = "0px";
    this.clearRows();
    this.viewport.removeAttribute("aria-activedescendant");
  }

  indexOf(id) {
    if (id === null) return -1;
    return this.items.findIndex((note) => note.id === id);
  }

  reveal(index) {
    const top = index * this.rowHeight;
    const bottom = top + this.rowHeight;
    if (top < this.viewport.scrollTop) this.viewport.scrollTop = top;
    else if (bottom > this.viewport.scrollTop + this.viewport.clientHeight) {
      this.viewport.scrollTop = bottom - this.viewport.clientHeight;
    }
    this.render();
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  clearRows() {
    for (const row of this.rows.values()) row.remove();
    this.rows.clear();
  }

  render() {
    const height = this.viewport.clientHeight || this.rowHeight * 12;
    const first = Math.max(0, Math.floor(this.viewport.scrollTop / this.rowHeight) - this.overscan);
    const last = Math.min(this.items.length - 1,
      Math.ceil((this.viewport.scrollTop + height) / this.rowHeight) + this.overscan);
    for (const [index, row] of this.rows) {
      if (index < first || index > last) {
        row.remove();
        this.rows.delete(index);
      }
    }
    for (let index = first; index <= last; index++) {
      if (!this.rows.has(index)) {
        const row = this.buildRow(index);
        this.rows.set(index, row);
        this.inner.appendChild(row);
      }
    }
    this.paintActive();
  }

  buildRow(index) {
    const note = this.items[index];
    const view = this.describe(note);
    const row = document.createElement("div");
    row.className = "note-row";
    row.id = "note-row-" + index;
    row.setAttribute("role", "option");
    // A reader hears the place in the whole list, not among the rows built.
    row.setAttribute("aria-setsize", String(this.items.length));
    row.setAttribute("aria-posinset", String(index + 1));
    row.dataset.index = String(index);
    row.dataset.id = note.id;
    row.style.transform = "translateY(" + index * this.rowHeight + "px)";
    row.style.height = this.rowHeight + "px";

    const head = document.createElement("div");
    head.className = "row-head";
    if (view.pinned) {
      const pin = document.createElement("span");
      pin.className = "row-pin";
      pin.appendChild(NoteList.pinIcon());
      pin.title = view.pinnedLabel;
      pin.setAttribute("aria-label", view.pinnedLabel);
      head.appendChild(pin);
    }
    const title = document.createElement("span");
    title.className = "row-title" + (view.untitled ? " untitled" : "");
    title.dir = "auto";
    this.paintText(title, view.title);
    head.appendChild(title);
    const date = document.createElement("span");
    date.className = "row-date";
    date.textContent = view.date;
    head.appendChild(date);

    const snippet = document.createElement("div");
    snippet.className = "row-snippet";
    snippet.dir = "auto";
    this.paintText(snippet, view.snippet);

    row.append(head, snippet);
    this.paintSelection(row);
    return row;
  }

  // The pin of the toolbar's Pin button, small.
  static pinIcon() {
    const ns = "http://www.w3.org/2000/svg";
    const svg = document.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("width", "12");
    svg.setAttribute("height", "12");
    svg.setAttribute("aria-hidden", "true");
    for (const d of ["M9 4h6l-1 6 3 3H7l3-3z", "M12 16v5"]) {
      const path = document.createElementNS(ns, "path");
      path.setAttribute("d", d);
      svg.appendChild(path);
    }
    return svg;
  }

  // The row of a note, if built, shows its title as it is now.
  paintTitle(note) {
    for (const row of this.rows.values()) {
      if (row.dataset.id !== note.id) continue;
      const view = this.describe(note);
      const title = row.querySelector(".row-title");
      this.paintText(title, view.title);
      title.classList.toggle("untitled", view.untitled);
    }
  }

  paintSelection(row) {
    const selected = row.dataset.id === this.selectedId;
    row.classList.toggle("selected", selected);
    row.setAttribute("aria-selected", selected ? "true" : "false");
  }

  onKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey || !this.items.length) return;
    const current = this.indexOf(this.selectedId);
    const page = Math.max(1, Math.floor(this.viewport.clientHeight / this.rowHeight) - 1);
    let next = null;
    switch (event.key) {
      case "ArrowDown": next = current < 0 ? 0 : current + 1; break;
      case "ArrowUp": next = current < 0 ? 0 : current - 1; break;
      case "PageDown": next = current + page; break;
      case "PageUp": next = current - page; break;
      case "Home": next = 0; break;
      case "End": next = this.items.length - 1; break;
      case "Enter":
        if (current >= 0) {
          event.preventDefault();
          this.onActivate(this.items[current]);
        }
        return;
      case "Delete":
        if (current >= 0 && this.onDelete) {
          event.preventDefault();
          this.onDelete(this.items[current]);
        }
        return;
      default: return;
    }
    event.preventDefault();
    next = Math.max(0, Math.min(this.items.length - 1, next));
    this.onSelect(this.items[next], "key");
    this.reveal(next);
  }
}

window.NoteList = NoteList;
