// The open note's tags as chips under its title: type a tag and press Enter
// (existing tags are suggested), remove one with its × or with Backspace in
// the empty field.
"use strict";

const TagEditor = {
  init() {
    const input = Util.$("tag-input");
    input.addEventListener("keydown", (event) => this.onKey(event));
    input.addEventListener("input", () => { Util.$("tag-error").textContent = ""; });
    input.addEventListener("focus", () => this.suggest());
    Util.$("tag-chips").addEventListener("click", (event) => {
      const button = event.target.closest("button[data-key]");
      if (button) this.remove(button.dataset.key, false);
    });
  },

  paint(note) {
    const list = Util.$("tag-chips");
    list.textContent = "";
    const locked = Doc.readOnly || Trash.isIn(note);
    for (const tag of Tags.of(note)) {
      const item = document.createElement("li");
      item.className = "tag-chip";
      const name = document.createElement("span");
      name.textContent = Tags.clean(tag);
      item.appendChild(name);
      if (!locked) {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "chip-remove";
        button.dataset.key = Tags.key(tag);
        button.textContent = "×";
        button.setAttribute("aria-label", Util.t("removeTag", { t: Tags.clean(tag) }));
        button.title = button.getAttribute("aria-label");
        item.appendChild(button);
      }
      list.appendChild(item);
    }
    Util.show("tag-input", !locked);
    Util.$("tag-input").value = "";
    Util.$("tag-error").textContent = "";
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
    if (event.key === "Enter") {
      event.preventDefault();
      this.add(input.value);
    } else if (event.key === "Backspace" && input.value === "" && !event.repeat) {
      const note = Editor.current();
      const tags = note ? Tags.of(note) : [];
      if (tags.length) { event.preventDefault(); this.remove(Tags.key(tags[tags.length - 1]), true); }
    } else if (event.key === "Escape" && input.value) {
      event.preventDefault();
      input.value = "";
    }
  },

  add(text) {
    const note = Editor.current();
    if (!note || Doc.readOnly || Trash.isIn(note)) return;
    const error = Tags.add(note, text);
    if (error) { Util.$("tag-error").textContent = Util.t(error); return; }
    this.changed(note);
  },

  remove(key, fromKeyboard) {
    const note = Editor.current();
    if (!note || Doc.readOnly || Trash.isIn(note)) return;
    Tags.remove(note, key);
    this.changed(note);
    if (!fromKeyboard) Util.$("tag-input").focus();
  },

  changed(note) {
    this.paint(note);
    this.suggest();
    Sidebar.paint();
    List.refresh(false);
    Util.$("tag-input").focus();
  },

  clear() {
    Util.$("tag-chips").textContent = "";
    Util.$("tag-suggestions").textContent = "";
    Util.$("tag-input").value = "";
  },
};

window.TagEditor = TagEditor;
