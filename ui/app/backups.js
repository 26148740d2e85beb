// Settings → Data → Backups: the last backup, how many there are and their
// size, a backup now, and the list. A backup opens read-only in the same list
// and editor as the notes, under a banner: a note can be copied back (as a new
// note) or the whole backup restored, after a backup of the notes as they are.
"use strict";

const BackupView = {
  viewing: null, // { name, time, notes (their JSON as in the backup), stash (the notes' own state) }
  UNDO_MS: 15000,

  init() {
    const on = (id, handler) => Util.$(id).addEventListener("click", handler);
    on("btn-backup-now", () => this.backUpNow());
    on("btn-backup-folder", () => this.chooseFolder());
    on("btn-backup-folder-forget", () => this.forgetFolder());
    on("backup-list", (event) => {
      const button = event.target.closest("button[data-backup]");
      if (button) this.open(button.dataset.backup, Number(button.dataset.time));
    });
    on("btn-backup-copy", () => this.copyNote());
    on("btn-backup-restore", () => this.restoreAll());
    on("btn-backup-close", () => this.close());
  },

  sizeText(bytes) {
    if (bytes < 1024) return Util.t("sizeBytes", { n: bytes });
    if (bytes < 1024 * 1024) return Util.t("sizeKb", { n: Math.round(bytes / 1024) });
    return Util.t("sizeMb", { n: (bytes / (1024 * 1024)).toFixed(1) });
  },

  reasonText(reason) { return Util.t("backupReason_" + reason); },

  async refresh() {
    const status = Util.$("backup-status");
    const failure = Util.$("backup-failure");
    const list = Util.$("backup-list");
    if (!Backups.available()) { Util.show("backups-part", false); return; }
    Util.show("backups-part", true);
    const result = await Host.call("listBackups");
    list.textContent = "";
    if (!result.success) {
      status.textContent = "";
      failure.textContent = Util.t("backupsUnreadable", { e: Host.errorText(result) });
      Util.show("backup-failure", true);
      return;
    }
    const t = Util.t;
    status.textContent = (result.last
      ? t("backupLast", { d: Util.formatDate(result.last.time, true), r: this.reasonText(result.last.reason) })
      : t("backupNone")) + " " + I18n.plural("backupCount", result.count, { s: this.sizeText(result.bytes) });
    failure.textContent = result.failure
      ? t("backupFailedAt", { d: Util.formatDate(result.failure.time, true), e: result.failure.error }) : "";
    Util.show("backup-failure", Boolean(result.failure));
    const second = result.second;
    Util.$("backup-second-state").textContent = !second ? t("backupFolderNone")
      : second.missing ? t("backupFolderMissing", { f: second.name })
      : second.error ? t("backupFolderFailed", { f: second.name, e: second.error }) : t("backupFolderUsed", { f: second.name });
    Util.$("backup-second-state").classList.toggle("form-error", Boolean(second && (second.missing || second.error)));
    Util.show("btn-backup-folder-forget", Boolean(second));
    for (const backup of result.backups) {
      const item = document.createElement("li");
      item.className = "backup-item";
      const when = document.createElement("span");
      when.className = "backup-time";
      when.textContent = backup.time ? Util.formatDate(backup.time, true) : backup.name;
      const why = document.createElement("span");
      why.className = "backup-reason muted";
      why.textContent = backup.damaged ? t("backupDamaged") : this.reasonText(backup.reason);
      const size = document.createElement("span");
      size.className = "backup-size muted";
      size.textContent = this.sizeText(backup.size);
      item.append(when, why, size);
      if (!backup.damaged) {
        const open = document.createElement("button");
        open.className = "btn small";
        open.type = "button";
        open.textContent = t("backupOpen");
        open.dataset.backup = backup.name;
        open.dataset.time = String(backup.time);
        open.setAttribute("aria-label", t("backupOpenLabel", { d: when.textContent }));
        item.append(open);
      }
      list.append(item);
    }
  },

  // The folder is chosen in the system's dialog, which the host shows: the
  // page never names a path.
  async chooseFolder() {
    if (typeof window.host.chooseBackupFolder !== "function") return;
    const result = await Host.callLong("chooseBackupFolder");
    if (!result.success && !result.cancelled) Toast.show(Util.t("backupFolderRefused", { e: Host.errorText(result) }));
    await this.refresh();
  },

  async forgetFolder() {
    await Host.call("forgetBackupFolder");
    await this.refresh();
    Util.$("btn-backup-folder").focus();
  },

  async backUpNow() {
    const button = Util.$("btn-backup-now");
    button.disabled = true;
    await Saver.saveAll();
    const result = await Backups.take("by-hand");
    button.disabled = false;
    Toast.show(result.success ? Util.t("backupDone") : Util.t("backupFailed", { e: Host.errorText(result) }));
    await this.refresh();
  },

  // Opens a backup read-only: with the current PIN, else the one the user gives.
  async open(name, time) {
    if (!Lock.unlocked) return;
    if (this.viewing) this.close();
    // The backup's notes take the editor's place: the editing session ends
    // here, while its note is still among the notes, and its version is saved.
    Editor.sync();
    History.cut();
    if (!(await Saver.saveAll())) { Toast.show(Util.t("backupOpenUnsaved")); return; }
    let result = await Host.call("openBackup", name, Doc.pin);
    if (!result.success && result.error === "Invalid PIN or corrupted data") {
      const pin = await Ask.text({ title: Util.t("backupPinTitle"), text: Util.t("backupPinText"), ok: Util.t("backupOpen"),
        secret: true });
      if (pin === null) return;
      result = await Host.call("openBackup", name, pin);
    }
    if (!result.success || !result.data || !Lock.unlocked) {
      if (Lock.unlocked) {
        const error = Host.errorText(result);
        Toast.show(error === "Invalid PIN or corrupted data" ? Util.t("invalidPin") : Util.t("backupOpenFailed", { e: error }));
      }
      return;
    }
    const data = result.data;
    if (!(await History.ready(data))) {
      if (Lock.unlocked) Toast.show(Util.t("backupOpenFailed", { e: Util.t("libraryFailed") }));
      return;
    }
    if (!Lock.unlocked) return;
    const notes = JSON.stringify(Array.isArray(data.notes) ? data.notes : []);
    const stash = { data: Doc.data, notes: Doc.notes, kept: Doc.kept, pin: Doc.pin, base: Doc.base, changed: Doc.changed,
      settingsChanged: Doc.settingsChanged, currentId: Editor.currentId, filter: List.filter };
    // Shown with the settings of now: the language and theme stay as they are.
    data.settings = JSON.parse(JSON.stringify(Doc.settings));
    Doc.open(data, Doc.pin);
    Doc.readOnly = true;
    Doc.base = null;
    this.viewing = { name, time, notes, stash };
    Settings.closeDialogs();
    Util.$("backup-banner-text").textContent = Util.t("backupBanner", { d: Util.formatDate(time, true) });
    Util.show("backup-banner", true);
    this.showNotes(null);
    Util.$("btn-backup-close").focus();
  },

  // Back to the notes as they were before the backup was opened.
  close() {
    const viewing = this.viewing;
    if (!viewing) return;
    this.viewing = null;
    const s = viewing.stash;
    Object.assign(Doc, { data: s.data, notes: s.notes, kept: s.kept, pin: s.pin, base: s.base, changed: s.changed,
      settingsChanged: s.settingsChanged, readOnly: false });
    Util.show("backup-banner", false);
    List.filter = s.filter;
    this.showNotes(s.currentId);
  },

  // The page locked: the backup shown goes with the notes.
  forget() {
    this.viewing = null;
    Util.show("backup-banner", false);
  },

  showNotes(currentId) {
    Util.show("read-only-banner", false);
    List.clearSearch();
    if (currentId === null || !Doc.noteById(currentId)) {
      List.filter = { kind: "all" };
      const first = List.sorted()[0];
      currentId = first ? first.id : null;
    }
    Editor.currentId = currentId;
    List.refresh(true);
    Editor.show();
  },

  // The note shown, as a new note among the current ones: never over one.
  copyNote() {
    const note = Editor.current();
    if (!this.viewing || !note) return;
    const copy = JSON.parse(JSON.stringify(note));
    copy.id = Util.newId();
    delete copy.deleted;
    this.close();
    Doc.notes.push(copy);
    Doc.touch(copy);
    Editor.currentId = copy.id;
    List.refresh(true);
    Editor.show();
    Saver.markDirty();
    Saver.saveSoon();
    Toast.show(Util.t("backupNoteCopied"));
  },

  // What restoring the backup does to the notes, by id.
  differences(current, restored) {
    const byId = new Map();
    for (const note of current) if (note && typeof note === "object" && typeof note.id === "string") byId.set(note.id, note);
    let added = 0;
    let changed = 0;
    const seen = new Set();
    for (const note of restored) {
      const id = note && typeof note === "object" ? note.id : undefined;
      const mine = typeof id === "string" ? byId.get(id) : undefined;
      if (!mine) { added++; continue; }
      seen.add(id);
      if (JSON.stringify(mine) !== JSON.stringify(note)) changed++;
    }
    return { added, removed: byId.size - seen.size, changed };
  },

  async restoreAll() {
    const viewing = this.viewing;
    if (!viewing) return;
    const restored = JSON.parse(viewing.notes);
    const d = this.differences(viewing.stash.notes, restored);
    const t = Util.t;
    const ok = await Ask.confirm({ title: t("restoreAllTitle"),
      text: t("restoreAllText", { d: Util.formatDate(viewing.time, true), a: d.added, r: d.removed, c: d.changed }),
      ok: t("restoreAll"), danger: true });
    if (!ok || this.viewing !== viewing) return;
    // Of the notes as they are now: what undoes the restore, whatever happens to the page.
    const taken = await Backups.take("before-restore");
    if (!taken.success) {
      const anyway = await Ask.confirm({ title: t("restoreNoBackupTitle"),
        text: t("restoreNoBackupText", { e: Host.errorText(taken) }), ok: t("restoreAnyway"), danger: true });
      if (!anyway || this.viewing !== viewing) return;
    }
    this.close();
    const before = JSON.stringify(Doc.toSave(Doc.entries()).notes);
    this.replaceNotes(restored);
    Toast.show(t("restoredAll"), t("undo"), () => this.replaceNotes(JSON.parse(before), true), this.UNDO_MS);
    // The way back is the next thing a keyboard reaches (the button that asked is gone).
    Util.$("toast-action").focus();
  },

  // The notes replaced whole, saved under the current PIN; the settings stay.
  replaceNotes(notes, undone) {
    if (!Lock.unlocked) return;
    const data = Doc.toSave(Doc.entries());
    data.notes = notes;
    Doc.open(data, Doc.pin);
    Doc.forgetBase();
    this.showNotes(null);
    Saver.markDirty();
    Saver.saveSoon();
    if (undone) Toast.show(Util.t("restoreUndone"));
  },
};

window.BackupView = BackupView;
