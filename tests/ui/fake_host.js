// An in-memory stand-in for the desktop host, added to the page before its own
// scripts run. It keeps the store as sealed text under a PIN, as the real host
// does, and the session it would write at closing (the PIN and document of the
// last unlock or save attempt, dropped by lock and reset). It can be told to
// fail saves or wipes, or to leave calls unanswered. Tests set
// window.__fakeHostConfig first:
//   { store: {pin, doc} | null, hasPin, failSave: null | "disk" | "<error text>",
//     failReset: false | "<error text>", shortcuts: "windows" | "other", delayMs,
//     platform: what checkMeta says the host runs on ("linux" unless told),
//     unsavedAtUnlock: the first unlock says its notes are not on disk yet }
// Text that is not well-formed (a lone surrogate) is refused, as the real host
// refuses such a message.
// The file dialogs answer as the user would have: an export is "saved" under
// the name offered (its arguments are kept in state.exports), an import (of
// files or a folder) reads what __fake.setImport was last told (else it is
// cancelled), and files dropped on the page are read as their bytes, decoded
// as UTF-8 (an empty one is skipped as "empty", as the host skips it). An
// import is read as the host reads one, in parts: the answer's files and
// skipped files are handed over in __fake.setImport's `parts` parts (one
// unless told), each source named in `ended` with its last file.
// and read or steer the state through window.__fake.
(function () {
  "use strict";
  const config = window.__fakeHostConfig || {};
  const FIRST_DOCUMENT = { settings: { lang: "ru", theme: "light", has_pin: false }, notes: [] };
  const state = {
    store: config.store ? { pin: config.store.pin, text: JSON.stringify(config.store.doc) } : null,
    hasPin: config.store ? config.store.doc.settings && config.store.doc.settings.has_pin === true : false,
    failSave: config.failSave || null,
    failReset: config.failReset || false,
    hang: new Set(),      // methods that never answer
    delays: {},           // method -> ms its answers take, over delayMs
    session: null,        // { pin, text, version } the closing save would write
    changesApplied: 0,    // saves that came as changes, not whole documents
    shortcuts: config.shortcuts || "other",
    platform: config.platform || "linux",
    calls: [],
    exports: [],          // { kind, name, content } of each export
    importAnswer: null,
    importParts: 1,
    dropped: [{ name: "From disk.md", text: "# From disk\nread by the host" }],  // what the host read of the last drag, or null
    imports: new Map(),   // id -> the parts still to hand over
    nextImport: 1,
    unsavedAtUnlock: config.unsavedAtUnlock || false,
    spelling: [],         // the languages set, in order
    backups: [],          // { name, time, reason, pin, text } newest first, as the host lists them
    failBackup: config.failBackup || null,
    backupClock: config.backupClock || 1797403512000,
  };
  // An import started as the host starts one: its parts kept for importNext,
  // each file's text counted as its bytes.
  const start = (answer) => {
    if (!answer.success) return answer;
    const files = answer.files || [];
    const skipped = answer.skipped || [];
    const size = (f) => (typeof f.text === "string" ? f.text.length : JSON.stringify(f.enex || "").length);
    const bytes = files.reduce((sum, f) => sum + size(f), 0);
    const sourceOf = (name) => String(name).split("/")[0];
    const count = Math.max(1, state.importParts);
    // What is read a unit at a time: a file, or a share of an Evernote file's notes.
    const units = [];
    for (const f of files) {
      if (!f.enex) { units.push({ file: f, bytes: size(f) }); continue; }
      const notes = f.enex.notes || [];
      const per = Math.max(1, Math.ceil(notes.length / count));
      for (let at = 0; at === 0 || at < notes.length; at += per) {
        const last = at + per >= notes.length;
        const enex = { notes: notes.slice(at, at + per), bytes: last ? f.enex.bytes : 0 };
        if (last && f.enex.error) enex.error = f.enex.error;
        units.push({ file: { ...f, enex }, bytes: Math.round(size(f) * Math.min(per, notes.length - at) / Math.max(1, notes.length)) });
      }
    }
    const parts = [];
    let read = 0;
    const per = Math.ceil(units.length / count);
    for (let i = 0; i < count; i++) {
      const mine = units.slice(i * per, (i + 1) * per);
      read = i === count - 1 ? bytes : read + mine.reduce((sum, u) => sum + u.bytes, 0);
      parts.push({ success: true, files: mine.map((u) => u.file), skipped: i === count - 1 ? skipped : [], ended: [], read, bytes,
        done: i === count - 1 });
    }
    parts[count - 1].ended = [...new Set(files.map((f) => sourceOf(f.name)).concat(skipped.map((f) => sourceOf(f.name))))];
    const id = state.nextImport++;
    state.imports.set(id, parts);
    return { success: true, import: id, bytes };
  };
  // The session takes what it is sent even when the write fails, as the real one.
  const commit = (pin, doc, version) => {
    const text = JSON.stringify(doc);
    if (state.hang.has("save")) return reply(null, "save");
    state.session = { pin, text, version };
    if (state.failSave === "disk") return reply({ success: false }, "save");
    if (state.failSave) return reply({ success: false, error: state.failSave }, "save");
    state.store = { pin, text };
    state.hasPin = !!(doc.settings && doc.settings.has_pin === true);
    return reply({ success: true }, "save");
  };
  const reply = (value, method) => new Promise((resolve) => {
    const ms = method in state.delays ? state.delays[method] : config.delayMs || 0;
    if (!state.hang.has(method)) setTimeout(() => resolve(value), ms);
  });
  // Whether any text in a value, member names included, holds half a surrogate pair.
  const broken = (value) => {
    if (typeof value === "string") return /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?:^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(value);
    if (value && typeof value === "object") return Object.keys(value).some((key) => broken(key) || broken(value[key]));
    return false;
  };
  const refused = () => reply({ success: false, error: "the call could not be read: a \\u escape stands for a lone surrogate" });

  const host = {
    checkMeta() {
      state.calls.push(["checkMeta"]);
      return reply({ has_pin: state.hasPin, platform: state.platform });
    },
    unlock(pin) {
      state.calls.push(["unlock", pin]);
      if (typeof pin !== "string") return reply({ success: false, error: "the PIN must be a text" });
      if (broken([pin])) return refused();
      if (!state.store) {
        state.store = { pin, text: JSON.stringify(FIRST_DOCUMENT) };
        state.hasPin = false;
      }
      if (state.store.pin !== pin) return reply({ success: false, error: "Invalid PIN or corrupted data" });
      state.session = { pin, text: state.store.text, version: "" };
      if (state.unsavedAtUnlock) {  // notes the host kept but could not write yet
        state.unsavedAtUnlock = false;
        return reply({ success: true, data: JSON.parse(state.store.text), unsaved: true }, "unlock");
      }
      return reply({ success: true, data: JSON.parse(state.store.text) }, "unlock");
    },
    saveStore(pin, doc) {
      state.calls.push(["saveStore", pin, JSON.stringify(doc).length]);
      if (typeof pin !== "string") return reply({ success: false, error: "the PIN must be a text" });
      if (!doc || typeof doc !== "object" || Array.isArray(doc)) {
        return reply({ success: false, error: "the notes document must be a JSON object" });
      }
      if (broken([pin, doc])) return refused();
      return commit(pin, doc, "");
    },
    // Applies changes to the held copy as the real host does (and refuses
    // changes made to a version it does not hold).
    saveChanges(pin, changes) {
      state.calls.push(["saveChanges", pin, JSON.stringify(changes).length]);
      if (broken([pin, changes])) return refused();
      if (!state.session || state.session.version !== changes.base) {
        return reply({ success: false, error: "the changes were made to another version of the notes" });
      }
      if (changes.members && Object.prototype.hasOwnProperty.call(changes.members, "notes")) {
        return reply({ success: false, error: "the notes change as ranges of the held ones and new entries, not as a member" });
      }
      const doc = JSON.parse(state.session.text);
      for (const [key, value] of Object.entries(changes.members || {})) doc[key] = value;
      if (changes.notes) {
        const notes = [];
        for (const op of changes.notes) {
          if (op[0] === "keep") notes.push(...doc.notes.slice(op[1], op[1] + op[2]));
          else notes.push(op[1]);
        }
        doc.notes = notes;
      }
      state.changesApplied++;
      return commit(pin, doc, changes.label);
    },
    resetData() {
      state.calls.push(["resetData"]);
      state.session = null;
      if (state.failReset) return reply({ success: false, error: state.failReset });
      state.store = null;
      state.hasPin = false;
      return reply({ success: true }, "resetData");
    },
    lock() {
      state.calls.push(["lock"]);
      state.session = null;
      return reply({ success: true }, "lock");
    },
    exportFile(kind, name, content) {
      state.calls.push(["exportFile", kind, name]);
      if (broken([name, content])) return refused();
      state.exports.push({ kind, name, content: JSON.parse(JSON.stringify(content)) });
      const ext = { "markdown-zip": ".zip", json: ".json", markdown: ".md", text: ".txt" }[kind];
      if (!ext) return reply({ success: false, error: "unknown kind of export: " + kind });
      return reply({ success: true, name: name + ext });
    },
    importFiles() {
      state.calls.push(["importFiles"]);
      return reply(state.importAnswer ? start(state.importAnswer) : { success: false, cancelled: true });
    },
    importFolder() {
      state.calls.push(["importFolder"]);
      return reply(state.importAnswer ? start(state.importAnswer) : { success: false, cancelled: true });
    },
    importNext(id) {
      state.calls.push(["importNext", id]);
      const parts = state.imports.get(id);
      if (!parts) return reply({ success: false, error: "no import is under way" }, "importNext");
      const part = parts.shift();
      if (!parts.length) state.imports.delete(id);
      return reply(part, "importNext");
    },
    cancelImport(id) {
      state.calls.push(["cancelImport", id]);
      state.imports.delete(id);
      return reply({ success: true });
    },
    readDroppedFiles(files) {
      state.calls.push(["readDroppedFiles", files.map((f) => f.name)]);
      const decode = (data) => new TextDecoder().decode(Uint8Array.from(
        atob(data.replace(/-/g, "+").replace(/_/g, "/")), (c) => c.charCodeAt(0)));
      // As the host: an empty file is named and skipped, the others read.
      const empty = (f) => f.data === "";
      return reply(start({ success: true, files: files.filter((f) => !empty(f)).map((f) => ({ name: f.name, text: decode(f.data) })),
        skipped: files.filter(empty).map((f) => ({ name: f.name, reason: "empty" })) }));
    },
    importDropped() {
      state.calls.push(["importDropped"]);
      if (!state.dropped) return reply({ success: false, error: "no files were dropped on the window" });
      return reply(start({ success: true, files: state.dropped, skipped: [] }));
    },
    setSpelling(lang) {
      state.spelling.push(lang);
      return reply({ success: true });
    },
    // Backups: the store as it is, under the PIN it has, named by a clock of its own.
    backupNow(reason) {
      state.calls.push(["backupNow", reason]);
      if (!state.session) return reply({ success: false, error: "the notes are locked" });
      if (state.failBackup) return reply({ success: false, error: state.failBackup });
      const time = state.backupClock++;
      const name = "orvenda-backup-" + time + "-" + reason + ".zip";
      state.backups.unshift({ name, time, reason, pin: state.store.pin, text: state.store.text });
      return reply({ success: true, name, time });
    },
    listBackups() {
      state.calls.push(["listBackups"]);
      const backups = state.backups.map((b) => ({ name: b.name, time: b.time, reason: b.reason, size: b.text.length + 300,
        damaged: false }));
      return reply({ success: true, backups, count: backups.length, bytes: backups.reduce((sum, b) => sum + b.size, 0),
        last: backups.length ? { time: backups[0].time, reason: backups[0].reason } : null,
        failure: state.failBackup ? { time: state.backupClock, error: state.failBackup } : null });
    },
    openBackup(name, pin) {
      state.calls.push(["openBackup", name]);
      const backup = state.backups.find((b) => b.name === name);
      if (!backup) return reply({ success: false, error: "no backup of that name" });
      if (backup.pin !== pin) return reply({ success: false, error: "Invalid PIN or corrupted data" });
      return reply({ success: true, data: JSON.parse(backup.text) });
    },
    createShortcuts() {
      state.calls.push(["createShortcuts"]);
      if (state.shortcuts === "windows") return reply({ success: true });
      return reply({ success: false, error: "Shortcuts creation is supported on Windows" });
    },
  };
  host.check_meta = host.checkMeta;
  host.save_store = host.saveStore;
  host.save_changes = host.saveChanges;
  host.reset_data = host.resetData;
  host.create_shortcuts = host.createShortcuts;
  host.lockSession = host.lock;
  host.export_file = host.exportFile;
  host.import_files = host.importFiles;
  host.read_dropped_files = host.readDroppedFiles;
  host.set_spelling = host.setSpelling;
  host.import_dropped = host.importDropped;
  host.import_folder = host.importFolder;
  host.import_next = host.importNext;
  host.cancel_import = host.cancelImport;
  host.backup_now = host.backupNow;
  host.list_backups = host.listBackups;
  host.open_backup = host.openBackup;

  Object.defineProperty(window, "host", { value: Object.freeze(host), enumerable: true });
  Object.defineProperty(window, "__fake", {
    value: {
      state,
      saved() { return state.store ? { pin: state.store.pin, doc: JSON.parse(state.store.text) } : null; },
      setFailSave(mode) { state.failSave = mode; },
      setHang(method, on) { if (on) state.hang.add(method); else state.hang.delete(method); },  // "save": both kinds
      setDelay(method, ms) { if (ms === null) delete state.delays[method]; else state.delays[method] = ms; },  // as setHang
      held() { return state.session ? { pin: state.session.pin, doc: JSON.parse(state.session.text) } : null; },
      setImport(answer, parts = 1) { state.importAnswer = answer; state.importParts = parts; },
      setDropped(files) { state.dropped = files; },
      addBackup(backup) { state.backups.unshift(Object.assign({ reason: "daily" }, backup)); },
      setFailBackup(error) { state.failBackup = error; },
      saveCount() { return state.calls.filter((c) => c[0] === "saveStore" || c[0] === "saveChanges").length; },
    },
  });
})();
