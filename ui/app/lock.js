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
  unlocking: false,     // an unlock is on its way to the host
  savedWhileUnlocking: false,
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
    Settings.platform = meta.platform || Settings.platform;
    if (meta.has_pin === true) {
      this.show();
      return;
    }
    const result = await this.opened(await Host.call("unlock", ""));
    if (result.success && result.data) this.enter(result.data, "", result.unsaved === true);
    else this.show(Util.t("openFailed") + ": " + Host.errorText(result));
  },

  // An unlock's answer, or a failure when its document can't be opened here
  // (its packed versions need a library that did not load): the host then
  // forgets the session (unless it holds notes it could not write yet), and
  // the next unlock tries again.
  async opened(result) {
    if (!result.success || !result.data || await History.ready(result.data)) return result;
    if (result.unsaved !== true) Host.call("lock");
    return { success: false, error: Util.t("libraryFailed") };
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
    Saver.resume();
    if (unsaved) Saver.markDirty();
    // Notes in Trash for more than 30 days go now.
    if (!Doc.readOnly && Trash.purge(Date.now())) Saver.markDirty();
    // A first run takes the system's language (saved with the first edit:
    // the next start would take it again); the welcome shows below.
    Welcome.enter();
    List.clearSearch();
    List.filter = { kind: "all" };
    Settings.apply();
    this.showScreen("app");
    Util.$("lock-pin").value = "";
    Util.$("lock-error").textContent = "";
    Util.show("read-only-banner", Doc.readOnly);
    const place = this.placeKept();
    const first = place.note || List.sorted()[0];
    Editor.currentId = first ? first.id : null;
    Reader.on = !!(place.reading && first);
    List.refresh(true);
    Editor.show();
    if (Saver.dirty) Saver.setStatus(Saver.failures ? "failed" : "pending");
    else Saver.setStatus("saved");
    this.touch();
    if (first) Util.$("note-list").focus();
    else Util.$(Welcome.shown() ? "welcome-pin" : "btn-new").focus();
    Files.tellUnfinishedImport();
  },

  // The note, the view (all notes, a tag or Trash), the search and the reading
  // view, kept in the document's settings (sealed with the notes) so that an
  // unlock, or the next start, comes back to them; the page keeps nothing of
  // them while locked.
  keepPlace() {
    if (!this.unlocked || Doc.readOnly) return;
    const f = List.filter;
    const place = { note: Editor.currentId, view: f.kind === "tag" ? "tag" : f.kind };
    if (f.kind === "tag") place.tag = f.key;
    if (List.query) place.search = List.query;
    if (Reader.on) place.reading = true;
    const before = JSON.stringify(Doc.settings.place);
    if (JSON.stringify(place) === before) return;
    Doc.settings.place = place;
    Doc.touchSettings();
    Saver.markDirty();
  },

  // Puts back the view and search kept by keepPlace, and returns
  // { note, reading }: the note to open when the view still shows it.
  placeKept() {
    const place = Doc.settings.place;
    if (!place || typeof place !== "object" || Doc.readOnly) return {};
    if (place.view === "trash") List.filter = { kind: "trash" };
    else if (place.view === "tag" && typeof place.tag === "string" && Tags.existingName(place.tag) !== null) {
      List.filter = { kind: "tag", key: place.tag };
    }
    if (typeof place.search === "string" && place.search) {
      List.query = place.search;
      Util.$("search").value = place.search;
    }
    const words = Search.words(List.query);
    const shown = List.sorted().filter((n) => !words.length || Search.matches(n, words));
    const note = typeof place.note === "string" ? shown.find((n) => n.id === place.note) : null;
    return { note: note || shown[0] || null, reading: place.reading === true };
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
    // The PIN goes to the host with every save: never half a character.
    const typed = Util.wellFormed(Util.$("lock-pin").value);
    const button = Util.$("lock-submit");
    button.disabled = true;
    button.textContent = Util.t("unlocking");
    this.unlocking = true;
    const result = await this.opened(await Host.call("unlock", typed));
    this.unlocking = false;
    button.textContent = Util.t("unlock");
    if (result.success && result.data) {
      this.unlockBlockedUntil = 0;
      button.disabled = false;
      this.savedWhileUnlocking = false;
      this.enter(result.data, typed, result.unsaved === true);
      return;
    }
    if (this.savedWhileUnlocking) {
      this.savedWhileUnlocking = false;
      this.unsavedChangesSaved();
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
    // An import under way stops, and what it added goes, before the save.
    ImportRun.halt();
    // Locking ends the editing session: its starting text becomes a version.
    Editor.sync();
    History.cut();
    // Where one was goes into the sealed document, not into the page.
    this.keepPlace();
    const saved = await Saver.saveAll();
    if (!this.unlocked) return true;  // locked meanwhile
    if (!saved && !auto) {
      Toast.show(Util.t("lockFailed", { e: Saver.lastError }));
      return false;
    }
    this.locked = true;
    this.keptUnsaved = !saved;
    this.clearViews();
    this.show();
    if (saved) this.forget();
    return true;
  },

  // Every view, and every part's state, that holds note text, titles or tags.
  clearViews() {
    BackupView.forget();
    Settings.closeDialogs();
    Toast.hide();
    List.clear();
    Editor.clear();
    for (const part of [Sidebar, HistoryPanel, Ask, Files, Tags, FieldUndo, Welcome]) part.forget();
  },

  // The page and the host drop the notes and the PIN.
  forget() {
    Doc.close();
    Saver.reset();
    this.keptUnsaved = false;
    Util.show("lock-unsaved", false);
    Host.call("lock");
  },

  // A save went through and nothing is left unsaved: changes kept while
  // locked are on disk, and the page and the host forget them. Not while an
  // unlock is on its way: the host would get the lock after the unlock, and
  // the unlock takes over the notes anyway (or, if it fails, this comes again).
  unsavedChangesSaved() {
    if (!this.locked || !this.keptUnsaved) return;
    if (this.unlocking) this.savedWhileUnlocking = true;
    else this.forget();
  },

  touch() { this.lastActivity = Date.now(); },

  checkIdle() {
    if (!this.unlocked || !Doc.settings.has_pin) return;
    const minutes = Doc.settings.auto_lock_minutes;
    if (minutes && Date.now() - this.lastActivity >= minutes * 60000) this.lock(true);
  },
};

window.Lock = Lock;
