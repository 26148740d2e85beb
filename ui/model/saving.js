// Saving: a second after typing stops, at once when asked, and before the
// window closes. A failed save keeps the changes in memory, says so, and is
// retried with a growing pause; nothing is ever reported saved that wasn't.
// A wipe halts saving: nothing is sent from then until the next unlock, so
// no save or retry can seal the notes again behind it.
"use strict";

const Saver = {
  DELAY_MS: 1000,
  RETRY_FIRST_MS: 2000,
  RETRY_MAX_MS: 60000,

  dirty: false,
  inFlight: null,      // promise of the save under way
  lastError: "",
  failures: 0,         // saves failed in a row
  timer: 0,
  retryTimer: 0,
  soon: null,          // { frame, timer, timer2 } of a save asked for by saveSoon
  halted: false,       // a wipe is on its way or done: no save until an unlock

  reset() {
    this.cancelSoon();
    clearTimeout(this.timer);
    clearTimeout(this.retryTimer);
    this.dirty = false;
    this.lastError = "";
    this.failures = 0;
  },

  setStatus(kind) {
    const el = Util.$("save-status");
    el.dataset.state = kind;
    const texts = {
      saved: Util.t("statusSaved"),
      saving: Util.t("statusSaving"),
      pending: Util.t("statusPending"),
      failed: Util.t("statusFailed", { e: this.lastError }),
    };
    el.textContent = texts[kind] || "";
    el.title = kind === "failed" ? Util.t("saveFailedKept") : "";
  },

  // Repaints the status in the current language.
  repaint() { this.setStatus(Util.$("save-status").dataset.state || "saved"); },

  // Stops every save and retry pending, and any later one, until resume().
  halt() {
    this.halted = true;
    this.cancelSoon();
    clearTimeout(this.timer);
    clearTimeout(this.retryTimer);
  },

  // Saving goes on (a new unlock, or a wipe that failed), with what is unsaved.
  resume() {
    if (!this.halted) return;
    this.halted = false;
    if (this.dirty) this.markDirty();
  },

  markDirty() {
    if (Doc.readOnly) return;
    this.dirty = true;
    if (this.halted) return;
    // Shown once, not again on every key: rewriting the status makes the
    // engine lay out the page again, which costs a frame in a long note.
    if (!this.inFlight && !this.failures && Util.$("save-status").dataset.state !== "pending") this.setStatus("pending");
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.saveNow(), this.DELAY_MS);
  },

  // A save as soon as the page has shown the result of the click or key that
  // asked for it: no handler waits on the work of a save. A hidden page draws
  // no frames, so a timer starts it then.
  saveSoon() {
    if (this.soon || this.halted) return;
    const run = () => { this.cancelSoon(); this.saveNow(); };
    this.soon = { frame: requestAnimationFrame(() => { this.soon.timer2 = setTimeout(run, 0); }),
      timer: setTimeout(run, 100) };
  },

  cancelSoon() {
    if (!this.soon) return;
    cancelAnimationFrame(this.soon.frame);
    clearTimeout(this.soon.timer);
    clearTimeout(this.soon.timer2);
    this.soon = null;
  },

  // Saves the document now if anything changed. Resolves to false if the save
  // failed: the changes stay in memory, marked unsaved, for the next try.
  async saveNow() {
    this.cancelSoon();
    clearTimeout(this.timer);
    clearTimeout(this.retryTimer);
    this.timer = 0;
    while (this.inFlight) await this.inFlight;
    if (!Doc.isOpen || !this.dirty || Doc.readOnly || this.halted) return !this.dirty;
    this.dirty = false;
    this.setStatus("saving");
    const opened = Doc.data;
    const sent = this.send();
    let ok = false;
    this.inFlight = sent.result.then((result) => {
      this.inFlight = null;
      ok = result.success === true;
      if (Doc.data === opened && Doc.baseEpoch === sent.epoch) this.settle(sent, result);
      if (ok) {
        this.lastError = "";
        this.failures = 0;
        this.setStatus(this.dirty ? "pending" : "saved");
        return;
      }
      if (Doc.data === opened) this.dirty = true;
      this.lastError = Host.errorText(result);
      this.failures++;
      this.setStatus("failed");
      this.scheduleRetry();
    });
    await this.inFlight;
    // Whichever save it was, a locked page now holds nothing unsaved.
    if (ok && !this.dirty) Lock.unsavedChangesSaved();
    return ok;
  },

  // Sends what changed since the host's copy, or the whole document when that
  // copy is not known. Edits made while the call is under way count for the next.
  send() {
    History.beforeSave(); // versions coded against the text as it is sent
    const entries = Doc.entries();
    const base = Doc.base;
    const label = Util.newId();
    const result = base
      ? Host.call("saveChanges", Doc.pin, Doc.changesSince(base, entries, label))
      : Host.call("saveStore", Doc.pin, Doc.toSave(entries));
    Doc.changed = new Set();
    Doc.settingsChanged = false;
    return { entries, version: base ? label : "", result, epoch: Doc.baseEpoch };
  },

  // What the host now holds. It takes what it was sent even when the write
  // fails (success false, no reason); a call it refused or never answered
  // leaves its copy unknown, and the next save sends the whole document. A
  // reply to a save sent before the host's copy was last declared unknown (an
  // unlock came between) tells nothing of that copy, and is left aside.
  settle(sent, result) {
    if (result.success === true || (result.success === false && !result.error)) {
      Doc.base = { version: sent.version, entries: sent.entries };
      return;
    }
    Doc.forgetBase();
  },

  scheduleRetry() {
    clearTimeout(this.retryTimer);
    if (this.halted) return;
    const pause = Math.min(this.RETRY_MAX_MS, this.RETRY_FIRST_MS * 2 ** (this.failures - 1));
    this.retryTimer = setTimeout(() => this.retry(), pause);
  },

  retry() { this.saveNow(); },

  // Saves until nothing is left unsaved (edits may arrive during a save).
  async saveAll() {
    Editor.sync();
    for (let round = 0; round < 3; round++) {
      if (!(await this.saveNow())) return false;
      if (!this.dirty) return true;
    }
    return !this.dirty;
  },

  // Before the window closes: waits for a save under way, then saves what was
  // typed since. Works while locked too (there is then nothing, or only the
  // changes that could not be saved before locking).
  beforeClose() { return this.saveAll(); },
};

window.Saver = Saver;
