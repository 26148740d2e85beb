// The sidebar's views: All notes, each tag with its count, and Trash; and the
// head of the list for the chosen one (its name, the order, renaming or
// deleting a tag, emptying Trash).
"use strict";

const Sidebar = {
  shape: "",  // the tag list last drawn

  init() {
    Util.$("views").addEventListener("click", (event) => {
      const item = event.target.closest("[data-view]");
      if (!item) return;
      const filter = item.dataset.view === "tag" ? { kind: "tag", key: item.dataset.key } : { kind: item.dataset.view };
      List.setFilter(filter, true);
    });
    Util.$("sort-select").addEventListener("change", (event) => Sorting.choose(event.target.value));
    Util.$("btn-tag-rename").addEventListener("click", () => this.renameTag());
    Util.$("btn-tag-delete").addEventListener("click", () => this.deleteTag());
    Util.$("btn-trash-empty").addEventListener("click", () => this.emptyTrash());
  },

  paint() {
    if (!Doc.isOpen) return;
    const filter = List.filter;
    const counts = Tags.counts();
    const inTrash = Trash.notes().length;
    Util.$("count-all").textContent = String(Doc.notes.length - inTrash);
    Util.$("count-trash").textContent = inTrash ? String(inTrash) : "";
    // Rebuilt only when the tags or their counts changed: a button that has
    // the focus stays.
    const shape = JSON.stringify(counts);
    if (shape !== this.shape) { this.shape = shape; this.paintTags(counts); }
    Util.show("tags-head", counts.length > 0);
    for (const item of Util.$("views").querySelectorAll("[data-view]")) {
      const chosen = item.dataset.view === filter.kind && (filter.kind !== "tag" || item.dataset.key === filter.key);
      if (chosen) item.setAttribute("aria-current", "true");
      else item.removeAttribute("aria-current");
    }
    this.paintHead(counts);
  },

  paintTags(counts) {
    const box = Util.$("tag-views");
    box.textContent = "";
    for (const { key, name, count } of counts) {
      const item = document.createElement("button");
      item.type = "button";
      item.className = "view-item tag-view";
      item.dataset.view = "tag";
      item.dataset.key = key;
      const label = document.createElement("span");
      label.className = "view-name";
      label.textContent = name;
      const number = document.createElement("span");
      number.className = "view-count";
      number.textContent = String(count);
      item.append(label, number);
      box.appendChild(item);
    }
  },

  paintHead(counts) {
    const filter = List.filter;
    const t = Util.t;
    let title = t("allNotes");
    if (filter.kind === "trash") title = t("trash");
    else if (filter.kind === "tag") {
      const entry = (counts || Tags.counts()).find((c) => c.key === filter.key);
      title = "#" + (entry ? entry.name : filter.key);
    }
    Util.$("view-title").textContent = title;
    Util.show("tag-actions", filter.kind === "tag");
    Util.show("trash-actions", filter.kind === "trash");
    Util.$("btn-trash-empty").disabled = Trash.notes().length === 0;
    Util.$("sort-select").value = Sorting.current();
    Util.show("sort-select", filter.kind !== "trash"); // Trash lists by date of deletion
  },

  // How many notes a change of the tag touches, Trash included, said in full.
  reach(key, textKey, name) {
    const notes = Tags.notesWith(key);
    const inTrash = notes.filter((n) => Trash.isIn(n)).length;
    const text = I18n.plural(textKey, notes.length, { t: name });
    return inTrash ? text + " " + Util.t("inTrashCount", { n: inTrash }) : text;
  },

  async renameTag() {
    const key = List.filter.key;
    const name = Tags.existingName(key) || key;
    const text = await Ask.text({
      title: Util.t("renameTagTitle"),
      text: this.reach(key, "renameTagText", name),
      value: name,
      ok: Util.t("rename"),
      check: (value) => (Tags.clean(value) ? "" : Util.t("tagEmpty")),
    });
    if (text === null || List.filter.key !== key) return;
    if (Tags.rename(key, text)) return;
    List.setFilter({ kind: "tag", key: Tags.key(text) }, false);
    Editor.show();
    Saver.saveSoon();
  },

  async deleteTag() {
    const key = List.filter.key;
    const name = Tags.existingName(key) || key;
    const ok = await Ask.confirm({
      title: Util.t("deleteTagTitle", { t: name }),
      text: this.reach(key, "deleteTagText", name),
      ok: Util.t("deleteTag"),
      danger: true,
    });
    if (!ok || List.filter.key !== key) return;
    Tags.removeEverywhere(key);
    List.setFilter({ kind: "all" }, false);
    Editor.show();
    Saver.saveSoon();
  },

  async emptyTrash() {
    const notes = Trash.notes();
    if (!notes.length) return;
    const ok = await Ask.confirm({
      title: Util.t("emptyTrashTitle"),
      text: I18n.plural("emptyTrashText", notes.length),
      ok: Util.t("emptyTrash"),
      danger: true,
    });
    if (!ok) return;
    Backups.before("before-empty-trash");
    Trash.remove(Trash.notes());
    Editor.currentId = null;
    List.refresh(true);
    Editor.show();
    Util.$("btn-new").focus();
    Saver.saveSoon();
  },
};

window.Sidebar = Sidebar;
