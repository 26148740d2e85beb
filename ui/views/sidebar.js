// The sidebar's views: All notes, each tag with its count, and Trash; and the
// head of the list for the chosen one (its name, the order, renaming or
// deleting a tag, emptying Trash). The tags are one Tab stop, with the arrow
// keys, Home and End inside it (a roving tabindex): the stop is the tag last
// focused there, else the chosen one, else the first.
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
    const tags = Util.$("tag-views");
    tags.addEventListener("keydown", (event) => this.onTagKey(event));
    tags.addEventListener("focusin", (event) => {
      if (event.target.classList.contains("tag-view")) this.setTagStop(event.target);
    });
  },

  onTagKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const items = [...Util.$("tag-views").querySelectorAll(".tag-view")];
    const at = items.indexOf(document.activeElement);
    if (at < 0) return;
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: items.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const item = items[Math.max(0, Math.min(items.length - 1, to))];
    item.focus();
  },

  setTagStop(stop) {
    for (const item of Util.$("tag-views").querySelectorAll(".tag-view")) item.tabIndex = item === stop ? 0 : -1;
  },

  // The tags' one stop: the focused tag, the one keeping the stop, the chosen one, the first.
  paintTagStop() {
    const items = [...Util.$("tag-views").querySelectorAll(".tag-view")];
    const stop = items.find((i) => i === document.activeElement) || items.find((i) => i.tabIndex === 0)
      || items.find((i) => i.hasAttribute("aria-current")) || items[0];
    if (stop) this.setTagStop(stop);
  },

  paint() {
    if (!Doc.isOpen) return;
    const filter = List.filter;
    const counts = Tags.counts();
    const inTrash = Trash.count();
    Util.$("count-all").textContent = Util.number(Doc.notes.length - inTrash);
    Util.$("count-trash").textContent = inTrash ? Util.number(inTrash) : "";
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
    this.paintTagStop();
    this.paintHead(counts, inTrash);
  },

  paintTags(counts) {
    const box = Util.$("tag-views");
    box.textContent = "";
    for (const { key, name, count } of counts) {
      const item = document.createElement("button");
      item.type = "button";
      item.className = "view-item tag-view";
      item.tabIndex = -1;
      item.dataset.view = "tag";
      item.dataset.key = key;
      const label = document.createElement("span");
      label.className = "view-name";
      label.textContent = name;
      const number = document.createElement("span");
      number.className = "view-count";
      number.textContent = Util.number(count);
      item.append(label, number);
      box.appendChild(item);
    }
  },

  paintHead(counts, inTrash = Trash.count()) {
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
    Util.$("btn-trash-empty").disabled = inTrash === 0;
    Util.$("sort-select").value = Sorting.current();
    Util.show("sort-select", filter.kind !== "trash"); // Trash lists by date of deletion
  },

  // Forgets the view's name (a tag's) and the counts.
  forget() {
    this.shape = "";
    for (const id of ["view-title", "count-all", "count-trash"]) Util.$(id).textContent = "";
    Util.$("tag-views").textContent = "";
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
      // Renaming into a tag in use merges the two: said before it is done.
      hint: (value) => {
        const other = Tags.key(value);
        const existing = other && other !== key ? Tags.existingName(other) : null;
        return existing ? Util.t("mergeTagHint", { t: name, o: existing }) : "";
      },
    });
    if (text === null || List.filter.key !== key) return;
    const newKey = Tags.key(text);
    const merged = newKey !== key && Tags.existingName(newKey);
    let error = "";
    const changes = Tags.track(Tags.notesWith(key), () => { error = Tags.rename(key, text); });
    if (error) return;
    const to = Tags.existingName(newKey) || Tags.clean(text);
    this.showTag({ kind: "tag", key: newKey });
    Toast.show(Util.t(merged ? "tagsMerged" : "tagRenamed", { t: name, o: to }), Util.t("undo"),
      () => this.undoTags(changes, { kind: "tag", key }), Editor.UNDO_MS, "tags");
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
    const changes = Tags.track(Tags.notesWith(key), () => Tags.removeEverywhere(key));
    this.showTag({ kind: "all" });
    Toast.show(Util.t("tagDeleted", { t: name }), Util.t("undo"), () => this.undoTags(changes, { kind: "tag", key }),
      Editor.UNDO_MS, "tags");
  },

  showTag(filter) {
    List.setFilter(filter, false);
    Editor.show();
    Saver.saveSoon();
  },

  // Takes back a rename, a merge or a deletion of a tag, and shows the tag again.
  undoTags(changes, filter) {
    Toast.hide();
    if (!Doc.isOpen || !Tags.putBack(changes)) return;
    this.showTag(filter);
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
    const gone = Trash.notes();
    Trash.remove(gone);
    Editor.goneForGood(gone);
    Editor.currentId = null;
    List.refresh(true);
    Editor.show();
    Util.$("btn-new").focus();
    Saver.saveSoon();
  },
};

window.Sidebar = Sidebar;
