// The open note's tags as chips under its title: type a tag and press Enter
// (tags in use are suggested in a list of the page's own, a combobox: ↓ and
// ↑ choose one, Enter takes it, Esc closes the list and keeps the text; the
// list opens on typing or ↓, never on merely tabbing in), remove one with its × or with Backspace in
// the empty field (the first Backspace marks the last chip, a second removes
// it); focus then moves to the next chip, or to the field. Text
// left in the field becomes a tag as the title and text are kept: when the
// field loses focus, and with the note's fields (switching notes, locking,
// closing); a blank one is dropped without a word.
"use strict";

const TagEditor = {
  note: null, // the note the chips and the field are for
  armed: null, // the key of the chip a first Backspace marked for removal
  options: [],  // the suggestions shown: tag names
  active: -1,   // the highlighted suggestion, or -1 for the typed text

  init() {
    const input = Util.$("tag-input");
    input.addEventListener("blur", () => { this.disarm(); this.closeList(); this.commitPending(); });
    input.addEventListener("keydown", (event) => this.onKey(event));
    input.addEventListener("input", () => {
      this.disarm();
      Util.$("tag-error").textContent = "";
      this.suggest(false);
    });
    const list = Util.$("tag-suggestions");
    list.addEventListener("mousedown", (event) => event.preventDefault()); // the field keeps the focus
    list.addEventListener("click", (event) => {
      const option = event.target.closest("[data-index]");
      if (option) this.add(this.options[Number(option.dataset.index)]);
    });
    Util.$("tag-chips").addEventListener("click", (event) => {
      const button = event.target.closest("button[data-key]");
      if (button) this.remove(button.dataset.key);
    });
  },

  // Draws the note's chips. Chips already drawn that stay keep their
  // elements, so a focused × keeps the focus and a removal moves nothing else.
  paint(note) {
    this.disarm();
    this.note = note;
    const list = Util.$("tag-chips");
    const locked = Doc.readOnly || Trash.isIn(note);
    const wanted = Tags.of(note).map((tag) => {
      const name = Tags.clean(tag);
      return { key: Tags.key(tag), name, shape: JSON.stringify([name, locked, I18n.lang]) };
    });
    let at = 0;
    for (const item of [...list.children]) {
      if (at < wanted.length && item.dataset.shape === wanted[at].shape) at++;
      else item.remove();
    }
    for (; at < wanted.length; at++) list.appendChild(this.chip(wanted[at], locked));
    Util.show("tag-input", !locked);
    Util.$("tag-input").value = "";
    this.closeList();
    Util.$("tag-error").textContent = "";
  },

  chip({ key, name, shape }, locked) {
    const item = document.createElement("li");
    item.className = "tag-chip";
    item.dataset.shape = shape;
    const label = document.createElement("span");
    label.textContent = name;
    item.appendChild(label);
    if (!locked) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "chip-remove";
      button.dataset.key = key;
      button.textContent = "×";
      button.setAttribute("aria-label", Util.t("removeTag", { t: name }));
      button.title = button.getAttribute("aria-label");
      item.appendChild(button);
    }
    return item;
  },

  // The suggestions: the tags in use that the note does not have yet and
  // that match the typed text (all of them on ↓ in the empty field).
  suggest(all) {
    const input = Util.$("tag-input");
    const note = Editor.current();
    const query = input.value;
    this.options = [];
    if (note && (all || query.trim())) {
      for (const { key, name } of Tags.counts()) {
        if (!Tags.has(note, key) && Tags.matches(name, query)) this.options.push(name);
      }
    }
    this.active = -1;
    const list = Util.$("tag-suggestions");
    list.textContent = "";
    this.options.forEach((name, index) => {
      const option = document.createElement("li");
      option.id = "tag-option-" + index;
      option.className = "tag-option";
      option.setAttribute("role", "option");
      option.setAttribute("aria-selected", "false");
      option.dataset.index = String(index);
      option.textContent = name;
      list.appendChild(option);
    });
    const open = this.options.length > 0;
    list.hidden = !open;
    input.setAttribute("aria-expanded", String(open));
    input.removeAttribute("aria-activedescendant");
  },

  isOpen() { return !Util.$("tag-suggestions").hidden; },

  highlight(index) {
    this.active = index;
    const input = Util.$("tag-input");
    for (const option of Util.$("tag-suggestions").children) {
      const on = Number(option.dataset.index) === index;
      option.setAttribute("aria-selected", String(on));
      if (on) option.scrollIntoView({ block: "nearest" });
    }
    if (index >= 0) input.setAttribute("aria-activedescendant", "tag-option-" + index);
    else input.removeAttribute("aria-activedescendant");
  },

  closeList() {
    this.options = [];
    this.active = -1;
    const list = Util.$("tag-suggestions");
    list.textContent = "";
    list.hidden = true;
    const input = Util.$("tag-input");
    input.setAttribute("aria-expanded", "false");
    input.removeAttribute("aria-activedescendant");
  },

  onKey(event) {
    const input = event.target;
    if (event.isComposing) return; // the input method's own keys
    if (event.key !== "Backspace") this.disarm();
    const open = this.isOpen();
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      event.preventDefault();
      if (!open) { if (event.key === "ArrowDown") this.suggest(true); return; }
      const last = this.options.length - 1;
      if (event.key === "ArrowDown") this.highlight(this.active >= last ? 0 : this.active + 1);
      else this.highlight(this.active <= 0 ? (this.active === 0 ? -1 : last) : this.active - 1);
    } else if (event.key === "Enter") {
      event.preventDefault();
      this.add(open && this.active >= 0 ? this.options[this.active] : input.value);
    } else if (event.key === "Escape" && open) {
      // Closes the suggestions; the text stays.
      event.preventDefault();
      this.closeList();
    } else if (event.key === "Tab") {
      this.closeList();
    } else if (event.key === "Backspace" && input.value === "") {
      // The first Backspace marks the last chip, a second one removes it: a
      // typo cleared with one key too many takes no tag with it.
      event.preventDefault();
      const note = Editor.current();
      const tags = note ? Tags.of(note) : [];
      if (event.repeat || !tags.length) return;
      const last = Tags.key(tags[tags.length - 1]);
      if (this.armed === last) this.remove(last);
      else this.arm(last);
    } else if (event.key === "Escape" && input.value) {
      event.preventDefault();
      FieldUndo.replacing(input); // Ctrl+Z brings the text back
      input.value = "";
    }
  },

  arm(key) {
    this.disarm();
    this.armed = key;
    const chip = Util.$("tag-chips").lastElementChild;
    if (chip) chip.classList.add("armed");
    Util.$("tag-input").setAttribute("aria-description", Util.t("tagArmed", { t: chip ? chip.querySelector("span").textContent : key }));
  },

  disarm() {
    if (this.armed === null) return;
    this.armed = null;
    for (const chip of Util.$("tag-chips").querySelectorAll(".armed")) chip.classList.remove("armed");
    Util.$("tag-input").removeAttribute("aria-description");
  },

  add(text) {
    const note = Editor.current();
    if (!note || Doc.readOnly || Trash.isIn(note)) return;
    const error = Tags.add(note, text);
    if (error) { Util.$("tag-error").textContent = Util.t(error); return; }
    this.changed(note);
    Util.$("tag-input").focus();
  },

  remove(key) {
    const note = Editor.current();
    if (!note || Doc.readOnly || Trash.isIn(note)) return;
    const tags = Tags.of(note);
    const at = tags.findIndex((tag) => Tags.key(tag) === key);
    if (at < 0) return;
    const name = Tags.clean(tags[at]);
    const changes = Tags.track([note], () => Tags.remove(note, key));
    this.changed(note);
    const next = Util.$("tag-chips").querySelectorAll("button.chip-remove")[at];
    (next || Util.$("tag-input")).focus();
    Toast.show(Util.t("tagRemoved", { t: name }), Util.t("undo"), () => this.undoRemove(note, changes), Editor.UNDO_MS, "tags");
  },

  undoRemove(note, changes) {
    Toast.hide();
    if (!Doc.isOpen || !Tags.putBack(changes)) return;
    Sidebar.paint();
    List.refresh(false);
    if (note === Editor.current()) {
      this.paint(note);
      Util.$("tag-input").focus();
    }
    Saver.saveSoon();
  },

  // The text left in the field, as a tag of the note it was typed for.
  commitPending() {
    const input = Util.$("tag-input");
    if (!input.value) return;
    const note = this.note;
    if (!input.value.trim() || !note || Doc.readOnly || Trash.isIn(note) || !Doc.notes.includes(note)) {
      input.value = "";
      return;
    }
    if (!Tags.add(note, input.value)) this.changed(note);
  },

  changed(note) {
    this.paint(note);
    FieldUndo.reset(Util.$("tag-input"));
    Sidebar.paint();
    List.refresh(false);
  },

  clear() {
    this.disarm();
    this.note = null;
    Util.$("tag-chips").textContent = "";
    this.closeList();
    Util.$("tag-input").value = "";
  },
};

window.TagEditor = TagEditor;
