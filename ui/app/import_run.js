// An import under way. The host reads what was chosen in parts, each asked
// for while the page converts the one before; the page turns them into notes
// in slices that give the page back between them (no task of an import holds
// it for long), adds the notes as they come, and shows a progress bar with
// the notes and bytes read once an import takes more than a second. Cancel
// takes back what the import added so far; so do a lock and a close, and a
// failure on the way. Nothing is added before the host has been asked for
// the before-import backup, and the whole import is one undo step. A long
// import is saved as it goes, a megabyte of text at a time.
"use strict";

const ImportRun = {
  SLICE_MS: 12,         // converting, before the page gets its turn again (a frame, a key and a pause of the collector fit in beside it)
  SHOW_AFTER_MS: 1000,  // a quicker import shows no progress at all
  PAINT_MS: 200,        // the progress text, at most this often
  // A long import is saved as it goes, this much text at a time: one save of
  // everything at the end would hold the page while it is sent.
  SAVE_CHARS: 1024 * 1024,

  current: null,

  init() {
    Util.$("import-cancel").addEventListener("click", () => this.cancel());
    window.addEventListener("message", (event) => {
      if (event.source !== window || event.data !== this.TURN) return;
      const resolve = this.turns.shift();
      if (resolve) resolve();
    });
  },

  running() { return this.current !== null; },

  // Reads the import the host has started ({success, import, bytes}) to its
  // end: resolves to { plan, skipped } for the summary, or null when it was
  // cancelled, stopped or failed (a failure said in a toast).
  async run(start) {
    if (!start.success) {
      Toast.show(Util.t("importFailed", { e: Host.errorText(start) }));
      return null;
    }
    const run = {
      id: start.import, bytes: start.bytes || 0, read: 0, stopped: false, ended: false,
      session: Importers.begin(Doc.notes, Date.now(), { own: true, notebookTag: Doc.settings.import_notebook_tag !== false }),
      added: [], as: new Map(), backedUp: false, painted: 0, timer: 0, unsaved: 0, saveDue: false,
    };
    // A stop ends the wait for a part at once: the page may import again.
    const stopped = new Promise((resolve) => { run.onStop = () => resolve({ success: false, stopped: true }); });
    this.current = run;
    run.timer = setTimeout(() => this.show(run), this.SHOW_AFTER_MS);
    let failure = null;
    try {
      let next = Host.call("importNext", run.id);
      for (;;) {
        const part = await Promise.race([next, stopped]);
        if (run.stopped) return null;
        if (!part.success) { failure = Host.errorText(part); break; }
        run.ended = part.done === true;
        // The host reads the next part while this one is converted.
        if (!run.ended) next = Host.call("importNext", run.id);
        Lock.touch();  // an import under way is no idle time
        await Promise.race([Importers.prepare(part.files || []), stopped]);
        if (run.stopped) return null;
        if (!(await this.slices(run, run.session.take(part)))) return null;
        run.read = typeof part.read === "number" ? part.read : run.read;
        this.paint(run, false);
        if (run.ended) break;
      }
      if (!failure && !(await this.slices(run, run.session.finish()))) return null;
    } catch (e) {
      failure = String(e && e.message ? e.message : e);
    }
    if (failure) {
      this.stop(run);
      Toast.show(Util.t("importFailed", { e: failure }));
      return null;
    }
    this.end(run);
    const planner = run.session.planner;
    return {
      plan: { added: run.added, copies: planner ? planner.copies : 0, accounts: run.session.accounts, as: run.as },
      skipped: run.session.own.skipped.concat(planner ? planner.skipped : []),
    };
  },

  // Runs the conversion's steps, giving the page back every SLICE_MS; false
  // when the import was stopped meanwhile.
  async slices(run, steps) {
    let began = performance.now();
    for (;;) {
      if (steps.next().done) break;
      if (performance.now() - began < this.SLICE_MS) continue;
      await this.add(run);
      await this.saveIfDue(run);
      await this.breath();
      if (run.stopped) return false;
      began = performance.now();
    }
    await this.add(run);
    await this.saveIfDue(run);
    return !run.stopped;
  },

  // A save on the way, in a task of its own with a turn for the page on
  // either side: a slice right before or after it would make one long task
  // of the two.
  async saveIfDue(run) {
    if (!run.saveDue) return;
    run.saveDue = false;
    await this.breath(true);
    if (run.stopped) return;
    Saver.markDirty();
    Saver.saveNow();
    await this.breath(true);
  },

  // A turn for the page: keys, clicks and paint before the next slice. A
  // message the window posts to itself comes back as a task of its own at
  // once; a MessageChannel's would travel through the engine's network
  // process and back (WebKitGTK), which cost as much CPU as the import's
  // reading did. But the engine puts off its garbage collection while such
  // tasks keep coming, until a second's worth has piled up and one pause
  // of 30 to 60 ms clears it (the page's heap 200 MB above what it was);
  // so every TIMER_TURN_MS the turn is a timer's IDLE_MS on instead, idle
  // time in which the engine collects, in pauses of 5 to 15 ms.
  TURN: "orvenda-import-turn",
  turns: [],
  TIMER_TURN_MS: 200,
  IDLE_MS: 2,
  timerTurn: -Infinity,
  breath(idle = false) {
    const now = performance.now();
    // Not while the window is hidden: the engine then holds timers back
    // for as long as a second, and there is nothing to answer meanwhile.
    if (!document.hidden && (idle || now - this.timerTurn >= this.TIMER_TURN_MS)) {
      this.timerTurn = now;
      // And one more timer's turn after it, so that what came due while the
      // engine collected (a key's, a frame's) goes before the next slice.
      return new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), this.IDLE_MS));
    }
    return new Promise((resolve) => {
      this.turns.push(resolve);
      window.postMessage(this.TURN, "*");
    });
  },

  // A frame drawn, and the timers that came due meanwhile (a key's) run,
  // before the page goes on: a step that changes much of what is shown
  // (the list of the notes imported, the first of them opened) is then
  // laid out and painted in a turn of its own rather than in the same
  // pause as the next step. A hidden window draws no frames and holds
  // timers back: a message's turn then, as between slices (and a timer, in
  // case no frame comes for another reason). Resolves to whether the page
  // is still unlocked.
  FRAME_WAIT_MS: 100,
  frame() {
    if (document.hidden) return this.breath().then(() => Lock.unlocked);
    return new Promise((resolve) => {
      let frame = 0;
      const go = () => {
        cancelAnimationFrame(frame);
        clearTimeout(timer);
        document.removeEventListener("visibilitychange", go);
        const turn = document.hidden ? this.breath() : new Promise((after) => setTimeout(after, 0));
        turn.then(() => resolve(Lock.unlocked));
      };
      const timer = setTimeout(go, this.FRAME_WAIT_MS);
      document.addEventListener("visibilitychange", go);
      frame = requestAnimationFrame(go);
    });
  },

  // The notes made since the last slice go into the document. The first
  // ones after asking the host for a backup of the notes as they were.
  // Versions packed in a backup of ours need the deflate library first: an
  // import that can't have it fails, and what it added is taken back.
  async add(run) {
    const made = run.session.drain();
    if (!made.length) return;
    if (!(await History.ready({ notes: made }))) throw new Error(Util.t("libraryFailed"));
    if (run.stopped) return;
    if (!run.backedUp) {
      run.backedUp = true;
      Backups.before("before-import");
    }
    for (const note of made) {
      Doc.notes.push(note);
      Doc.touch(note);
      run.added.push(note);
      run.as.set(note, Files.editable(note));
      run.unsaved += note.title.length + note.body.length;
    }
    Files.markImport(run.added.length);
    // The last part's too: a folder's notes all come once it has all been
    // read, and one save of them at the end would hold the page.
    if (run.unsaved >= this.SAVE_CHARS && !Saver.inFlight) {
      run.unsaved = 0;
      run.saveDue = true;
    }
    this.paint(run, false);
  },

  show(run) {
    if (this.current !== run) return;
    Util.show("import-progress", true);
    this.paint(run, true);
  },

  paint(run, now) {
    if (Util.$("import-progress").hidden) return;
    const at = performance.now();
    if (!now && at - run.painted < this.PAINT_MS) return;
    run.painted = at;
    const read = Math.min(run.read, run.bytes);
    Util.$("import-progress-text").textContent = I18n.plural("importProgressNotes", run.added.length) + " · "
      + Util.t("importProgressRead", { r: this.bytesText(read), t: this.bytesText(run.bytes) });
    const bar = Util.$("import-progress-bar");
    bar.value = run.bytes > 0 ? read / run.bytes : 0;
  },

  // "95.4 MB", kept on one line.
  bytesText(bytes) {
    const text = bytes >= 1024 * 1024 * 1024 ? Util.t("sizeGb", { n: (bytes / (1024 * 1024 * 1024)).toFixed(1) })
      : Importers.sizeText(bytes);
    return text.replace(/ (?=\S+$)/, "\u00A0");
  },

  // The import is over: its progress goes.
  end(run) {
    clearTimeout(run.timer);
    if (this.current === run) this.current = null;
    Util.show("import-progress", false);
    Files.unmarkImport();
  },

  // Ends the import under way and takes back what it added, but for the
  // notes edited since (what was typed is never lost). Answers how many
  // were kept.
  stop(run) {
    run.stopped = true;
    run.onStop();
    this.end(run);
    if (!run.ended) Host.call("cancelImport", run.id);
    const present = new Set(Doc.notes);
    const kept = [];
    const gone = [];
    for (const note of run.added) {
      if (present.has(note)) (Files.editedSince(note, run.as.get(note)) ? kept : gone).push(note);
    }
    Files.takeBack(gone);
    return kept.length;
  },

  // The Cancel button.
  cancel() {
    const run = this.current;
    if (!run) return;
    const kept = this.stop(run);
    Toast.show(kept ? I18n.plural("importStoppedKept", kept) : Util.t("importStopped"));
  },

  // A lock, a wipe or the window closing: the import stops where it is.
  halt() {
    if (this.current) this.stop(this.current);
  },

  // The notebook's tag turned on or off while an import runs: the notes
  // this import has added so far follow it.
  notebookTagChanged(on) {
    const run = this.current;
    if (!run) return;
    run.session.notebookTag = on;
    for (const [note, notebook] of run.session.notebooks) {
      const name = Tags.clean(notebook);
      const tags = Tags.of(note).filter((t) => Tags.key(t) !== Tags.key(name));
      if (on) tags.push(run.session.spell(Tags.key(name)) || name);
      if (tags.length) note.tags = tags;
      else delete note.tags;
      Doc.touch(note);
      if (run.as.has(note)) run.as.set(note, Files.editable(note));
    }
  },
};

window.ImportRun = ImportRun;
