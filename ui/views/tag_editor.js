// The open note's tags as chips under its title: type a tag and press Enter
// (existing tags are suggested), remove one with its × or with Backspace in
// the empty field (the first Backspace marks the last chip, a second removes
// it); focus then moves to the next chip, or to the field. Text
// left in the field becomes a tag as the title and text are kept: when the
// field loses focus, and with the note's fields (switching notes, locking,
// closing); a blank one is dropped without a word.
"use strict";

const TagEditor = {
  note: null, // the note the chips and the field are for
  armed: null, // the key of the chip a first Backspace marked for removal

  init() {
    const input = Util.$("tag-input");
    input.addEventListener("blur", () => { this.disarm(); this.commitPending(); });
    input.addEventListener("keydown", (event) => this.onKey(event));
    input.addEventListener("input", () => { this.disarm(); Util.$("tag-error").textContent = ""; });
    input.addEventListener("focus", () => this.suggest());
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

  // The suggestions: every tag in use that the note does not have yet.
  suggest() {
    const note = Editor.current();
    const list = Util.$("tag-suggestions");
    list.textContent = "";
    if (!note) return;
    for (const { key, name } of Tags.counts()) {
      if (Tags.has(note, key)) continue;
      const option = document.createElement("option");
      option.value = name;
      list.appendChild(option);
    }
  },

  onKey(event) {
    const input = event.target;
    if (event.key !== "Backspace") this.disarm();
    if (event.key === "Enter") {
      event.preventDefault();
      this.add(input.value);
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
    this.suggest();
    FieldUndo.reset(Util.$("tag-input"));
    Sidebar.paint();
    List.refresh(false);
  },

  clear() {
    this.disarm();
    this.note = null;
    Util.$("tag-chips").textContent = "";
    Util.$("tag-suggestions").textContent = "";
    Util.$("tag-input").value = "";
  },
};

window.TagEditor = TagEditor;
