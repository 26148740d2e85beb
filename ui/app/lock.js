// Start, unlock, lock and auto-lock. Locking saves first, then asks the host
// to forget the PIN and the notes too, and leaves no note text in the page.
// Auto-lock hides the notes even when saving fails: the unsaved changes then
// stay in memory only, are retried with a growing pause, and are there again
// after unlocking.
"use strict";

const Lock = {
  IDLE_CHECK_MS: 5000,

  locked: true,
  keptUnsaved: false,   // locked, but holding changes that could not be saved yet
  failedUnlocks: 0,
  unlockBlockedUntil: 0,
  waitTimer: 0,
  lastActivity: Date.now(),

  get unlocked() { return Doc.isOpen && !this.locked; },

  showScreen(name) {
    Util.show("boot-screen", name === "boot");
    Util.show("lock-screen", name === "lock");
    Util.show("app", name === "app");
  },

  async start() {
    Doc.close();
    this.locked = true;
    this.keptUnsaved = false;
    Settings.apply();
    this.showScreen("boot");
    const meta = await Host.call("checkMeta");
    if (meta.has_pin === true) {
      this.show();
      return;
    }
    const result = await Host.call("unlock", "");
    if (result.success && result.data) this.enter(result.data, "", result.unsaved === true);
    else this.show(Util.t("openFailed") + ": " + Host.errorText(result));
  },

  // `unsaved`: the host handed back notes it could not write yet (kept since
  // the page was lost); the page saves them as it saves its own edits.
  enter(data, pin, unsaved = false) {
    if (this.keptUnsaved) {
      // Newer than what the store holds, and than the host's copy now.
      Doc.pin = pin;
      Doc.forgetBase();
    } else {
      Doc.open(data, pin);
    }
    this.keptUnsaved = false;
    this.locked = false;
    this.failedUnlocks = 0;
    if (!Saver.dirty) Saver.reset();
    if (unsaved) Saver.markDirty();
    // Notes in Trash for more than 30 days go now.
    if (!Doc.readOnly && Trash.purge(Date.now())) Saver.markDirty();
    List.clearSearch();
    List.filter = { kind: "all" };
    Settings.apply();
    this.showScreen("app");
    Util.$("lock-pin").value = "";
    Util.$("lock-error").textContent = "";
    Util.show("read-only-banner", Doc.readOnly);
    const first = List.sorted()[0];
    Editor.currentId = first ? first.id : null;
    List.refresh(true);
    Editor.show();
    Search.warm(Doc.notes);
    if (Saver.dirty) Saver.setStatus(Saver.failures ? "failed" : "pending");
    else Saver.setStatus("saved");
    this.touch();
    if (first) Util.$("note-list").focus();
    else Util.$("btn-new").focus();
  },

  show(message) {
    Settings.apply();
    this.showScreen("lock");
    Util.$("lock-error").textContent = message || "";
    Util.show("lock-unsaved", this.keptUnsaved);
    Util.$("lock-pin").value = "";
    Util.$("lock-pin").focus();
    this.paintWait();
  },

  paintWait() {
    clearTimeout(this.waitTimer);
    const left = this.unlockBlockedUntil - Date.now();
    const button = Util.$("lock-submit");
    if (left > 0) {
      button.disabled = true;
      Util.$("lock-hint").textContent = Util.t("retryIn", { s: Math.ceil(left / 1000) });
      this.waitTimer = setTimeout(() => this.paintWait(), Math.min(left, 250));
    } else {
      button.disabled = false;
      Util.$("lock-hint").textContent = Util.t("lockHint");
    }
  },

  async submitUnlock(event) {
    event.preventDefault();
    if (Date.now() < this.unlockBlockedUntil) return;
    const typed = Util.$("lock-pin").value;
    const button = Util.$("lock-submit");
    button.disabled = true;
    button.textContent = Util.t("unlocking");
    const result = await Host.call("unlock", typed);
    button.textContent = Util.t("unlock");
    if (result.success && result.data) {
      this.unlockBlockedUntil = 0;
      button.disabled = false;
      this.enter(result.data, typed, result.unsaved === true);
      return;
    }
    this.failedUnlocks++;
    // A growing pause between tries: 1 s, 2 s, 4 s … up to 30 s.
    this.unlockBlockedUntil = Date.now() + Math.min(30000, 1000 * 2 ** (this.failedUnlocks - 1));
    const error = Host.errorText(result);
    Util.$("lock-error").textContent = error === "Invalid PIN or corrupted data" ? Util.t("invalidPin") : error;
    Util.$("lock-pin").select();
    this.paintWait();
  },

  // Saves, then forgets every note text. A lock asked for by the user refuses
  // (and says why) when the save fails; auto-lock hides the notes anyway.
  async lock(auto) {
    if (!this.unlocked) return false;
    if (!Doc.settings.has_pin) {
      if (!auto) Toast.show(Util.t("lockNeedsPin"));
      return false;
    }
    // Locking ends the editing session: its starting text becomes a version.
    Editor.sync();
    History.cut();
    const saved = await Saver.saveAll();
    if (!this.unlocked) return true;  // locked meanwhile
    if (!saved && !auto) {
      Toast.show(Util.t("lockFailed", { e: Saver.lastError }));
      return false;
    }
    this.locked = true;
    this.keptUnsaved = !saved;
    BackupView.forget();
    Settings.closeDialogs();
    Toast.hide();
    List.clear();
    Editor.clear();
    this.show();
    if (saved) this.forget();
    return true;
  },

  // The page and the host drop the notes and the PIN.
  forget() {
    Doc.close();
    Saver.reset();
    this.keptUnsaved = false;
    Util.show("lock-unsaved", false);
    Host.call("lock");
  },

  // A retried save went through: changes kept while locked are now on disk.
  unsavedChangesSaved() {
    if (this.locked && this.keptUnsaved) this.forget();
  },

  touch() { this.lastActivity = Date.now(); },

  checkIdle() {
    if (!this.unlocked || !Doc.settings.has_pin) return;
    const minutes = Doc.settings.auto_lock_minutes;
    if (minutes && Date.now() - this.lastActivity >= minutes * 60000) this.lock(true);
  },
};

window.Lock = Lock;
