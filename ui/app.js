// The notes page: unlocking, the note list and editor, saving, PIN and
// settings. The document the host keeps is { settings, notes }; every save
// sends the whole of it.
"use strict";

(function () {
  const host = window.host;
  const t = (key, values) => I18n.t(key, values);
  const $ = (id) => document.getElementById(id);

  const SAVE_DELAY_MS = 1000;
  const LIST_REFRESH_MS = 400;
  const SEARCH_DELAY_MS = 120;
  const AUTO_LOCK_CHOICES = [0, 1, 5, 15, 60];
  const DEFAULT_AUTO_LOCK = 5;
  const MIN_PIN_LENGTH = 4;
  const UNDO_MS = 10000;
  const LANG_HINT_KEY = "orvenda.lang";
  const THEME_HINT_KEY = "orvenda.theme";

  // --- state -------------------------------------------------------------
  let doc = null;          // the unlocked document, null while locked
  let pin = null;          // the PIN the store is sealed under
  let currentId = null;
  let query = "";
  let visible = [];        // notes shown in the list, in order
  let dirty = false;
  let saving = null;       // promise of the save in flight
  let saveTimer = 0;
  let listTimer = 0;
  let wordTimer = 0;
  let searchTimer = 0;
  let lastError = "";
  let lastActivity = Date.now();
  let undoNote = null;     // { note, index } of the last deleted note
  let toastTimer = 0;
  let failedUnlocks = 0;
  let unlockBlockedUntil = 0;
  let retryTimer = 0;
  const searchCache = new Map(); // id -> { updated, title, body, text }

  const list = new NoteList($("note-list"), $("note-list-inner"), {
    rowHeight: 64,
    describe: describeNote,
    onSelect: (note, how) => selectNote(note.id, how === "click" ? "none" : "keep"),
    onActivate: () => $("note-body").focus(),
  });

  // --- small helpers -----------------------------------------------------
  function show(id, on) { $(id).hidden = !on; }

  function newId() {
    if (window.crypto && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    return Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
  }

  function storeHint(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* storage may be off for file pages */ }
  }
  function readHint(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }

  function errorText(result) {
    if (result && typeof result.error === "string" && result.error) return result.error;
    return t("diskWriteFailed");
  }

  async function call(method, ...args) {
    try {
      const result = await host[method](...args);
      return result && typeof result === "object" ? result : { success: false, error: String(result) };
    } catch (e) {
      return { success: false, error: String(e && e.message ? e.message : e) };
    }
  }

  function formatDate(ms, withTime) {
    if (typeof ms !== "number" || !isFinite(ms)) return "";
    const date = new Date(ms);
    const locale = I18n.lang === "en" ? "en-GB" : "ru-RU";
    const today = new Date();
    const sameDay = date.toDateString() === today.toDateString();
    if (!withTime && sameDay) return date.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
    const options = { day: "numeric", month: "short" };
    if (date.getFullYear() !== today.getFullYear()) options.year = "numeric";
    if (withTime) { options.hour = "2-digit"; options.minute = "2-digit"; }
    return date.toLocaleString(locale, options);
  }

  function countWords(text) {
    let count = 0;
    let inWord = false;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      const space = code === 32 || (code >= 9 && code <= 13) || code === 160 || code === 0x2028 || code === 0x3000;
      if (space) inWord = false;
      else if (!inWord) { inWord = true; count++; }
    }
    return count;
  }

  // --- document ------------------------------------------------------------
  function normalise(data) {
    const out = data && typeof data === "object" && !Array.isArray(data) ? data : {};
    if (!out.settings || typeof out.settings !== "object" || Array.isArray(out.settings)) out.settings = {};
    if (!Array.isArray(out.notes)) out.notes = [];
    const s = out.settings;
    if (s.lang !== "ru" && s.lang !== "en") s.lang = "ru";
    if (!["light", "dark", "system"].includes(s.theme)) s.theme = "light";
    s.has_pin = s.has_pin === true;
    if (!AUTO_LOCK_CHOICES.includes(s.auto_lock_minutes)) s.auto_lock_minutes = s.has_pin ? DEFAULT_AUTO_LOCK : 0;
    const seen = new Set();
    const now = Date.now();
    out.notes = out.notes.filter((n) => n && typeof n === "object" && !Array.isArray(n)).map((n) => {
      if (typeof n.id !== "string" || !n.id || seen.has(n.id)) n.id = newId();
      seen.add(n.id);
      if (typeof n.title !== "string") n.title = n.title == null ? "" : String(n.title);
      if (typeof n.body !== "string") n.body = n.body == null ? "" : String(n.body);
      if (typeof n.created !== "number") n.created = typeof n.updated === "number" ? n.updated : now;
      if (typeof n.updated !== "number") n.updated = n.created;
      n.pinned = n.pinned === true;
      return n;
    });
    return out;
  }

  function noteById(id) {
    if (!doc || id === null) return null;
    return doc.notes.find((n) => n.id === id) || null;
  }

  function describeNote(note) {
    const title = note.title.trim();
    let snippet = note.body.slice(0, 240).replace(/\s+/g, " ").trim();
    if (!title && snippet) snippet = note.body.slice(0, 240).split("\n").slice(1).join(" ").replace(/\s+/g, " ").trim();
    const firstLine = note.body.slice(0, 120).split("\n")[0].trim();
    return {
      title: title || firstLine || t("untitled"),
      untitled: !title && !firstLine,
      snippet,
      date: formatDate(note.updated, false),
      pinned: note.pinned,
      pinnedLabel: t("pinned"),
    };
  }

  function searchText(note) {
    let entry = searchCache.get(note.id);
    if (!entry || entry.title !== note.title || entry.body !== note.body) {
      entry = { title: note.title, body: note.body, text: (note.title + "\n" + note.body).toLowerCase() };
      searchCache.set(note.id, entry);
    }
    return entry.text;
  }

  function sortedNotes() {
    const notes = doc.notes.slice();
    notes.sort((a, b) => (b.pinned - a.pinned) || (b.updated - a.updated));
    return notes;
  }

  // Rebuilds the list from the document and the search.
  function refreshList(reveal) {
    clearTimeout(listTimer);
    listTimer = 0;
    if (!doc) return;
    const needle = query.trim().toLowerCase();
    const all = sortedNotes();
    visible = needle ? all.filter((n) => searchText(n).includes(needle)) : all;
    list.setItems(visible, currentId);
    if (reveal) list.setSelected(currentId, true);
    const empty = visible.length === 0;
    show("list-empty", empty);
    $("note-list").classList.toggle("is-empty", empty);
    if (empty) {
      $("list-empty-title").textContent = needle ? t("emptyNoMatch") : t("emptyNoNotes");
      $("list-empty-hint").textContent = needle ? t("emptyNoMatchHint", { q: query.trim() }) : t("emptyNoNotesHint");
    }
    $("list-count").textContent = needle && !empty ? t("count", { n: visible.length, total: doc.notes.length }) : "";
  }

  function scheduleListRefresh() {
    clearTimeout(listTimer);
    listTimer = setTimeout(() => refreshList(false), LIST_REFRESH_MS);
  }

  // --- editor ----------------------------------------------------------------
  function showEditor() {
    const note = noteById(currentId);
    show("editor", !!note);
    show("editor-empty", !note);
    if (!note) {
      $("note-title").value = "";
      $("note-body").value = "";
      return;
    }
    $("note-title").value = note.title;
    $("note-body").value = note.body;
    $("note-body").scrollTop = 0;
    paintMeta(note);
    paintPinButton(note);
  }

  function paintMeta(note) {
    $("meta-created").textContent = t("created", { d: formatDate(note.created, true) });
    $("meta-edited").textContent = t("edited", { d: formatDate(note.updated, true) });
    $("meta-words").textContent = t("words", { n: countWords(note.title + " " + note.body) });
  }

  function paintPinButton(note) {
    $("btn-pin").setAttribute("aria-pressed", note.pinned ? "true" : "false");
    $("btn-pin-text").textContent = note.pinned ? t("unpin") : t("pin");
  }

  async function selectNote(id, focus) {
    if (id === currentId) {
      if (focus === "title") $("note-title").focus();
      return;
    }
    const leaving = currentId !== null;
    currentId = id;
    showEditor();
    list.setSelected(id, true);
    if (focus === "title") $("note-title").focus();
    else if (focus === "body") $("note-body").focus();
    if (leaving) {
      if (listTimer) refreshList(true);
      if (dirty) saveNow();
    }
  }

  function onEdit(field) {
    const note = noteById(currentId);
    if (!note) return;
    note[field] = $(field === "title" ? "note-title" : "note-body").value;
    note.updated = Date.now();
    markDirty();
    clearTimeout(wordTimer);
    wordTimer = setTimeout(() => { const n = noteById(currentId); if (n) paintMeta(n); }, 300);
    scheduleListRefresh();
  }

  function newNote() {
    if (!doc) return;
    const now = Date.now();
    const note = { id: newId(), title: "", body: "", created: now, updated: now, pinned: false };
    doc.notes.push(note);
    if (query) { query = ""; $("search").value = ""; }
    const previous = currentId;
    currentId = note.id;
    refreshList(true);
    showEditor();
    $("note-title").focus();
    markDirty();
    if (previous !== null) saveNow();
  }

  function togglePin() {
    const note = noteById(currentId);
    if (!note) return;
    note.pinned = !note.pinned;
    paintPinButton(note);
    refreshList(true);
    markDirty();
  }

  function deleteNote() {
    const note = noteById(currentId);
    if (!note) return;
    const index = doc.notes.indexOf(note);
    doc.notes.splice(index, 1);
    searchCache.delete(note.id);
    undoNote = { note, index };
    // Move on to the neighbour in the list, as a list user expects.
    const at = visible.indexOf(note);
    const neighbour = visible[at + 1] || visible[at - 1] || null;
    currentId = neighbour ? neighbour.id : null;
    refreshList(true);
    showEditor();
    $("note-list").focus();
    markDirty();
    saveNow();
    toast(t("deleted"), t("undo"), undoDelete);
  }

  function undoDelete() {
    if (!undoNote || !doc) return;
    const { note, index } = undoNote;
    undoNote = null;
    doc.notes.splice(Math.min(index, doc.notes.length), 0, note);
    currentId = note.id;
    refreshList(true);
    showEditor();
    hideToast();
    markDirty();
    saveNow();
    $("note-title").focus();
  }

  // --- saving ----------------------------------------------------------------
  function setStatus(kind, detail) {
    const el = $("save-status");
    el.dataset.state = kind;
    const texts = {
      saved: t("statusSaved"),
      saving: t("statusSaving"),
      pending: t("statusPending"),
      failed: t("statusFailed", { e: detail || "" }),
    };
    el.textContent = texts[kind] || "";
    el.title = kind === "failed" ? t("saveFailedKept") : "";
  }

  function markDirty() {
    dirty = true;
    if (!saving && $("save-status").dataset.state !== "failed") setStatus("pending");
    clearTimeout(saveTimer);
    saveTimer = setTimeout(saveNow, SAVE_DELAY_MS);
  }

  // Saves the document now if anything changed. Resolves to false if the
  // save failed: the changes stay in memory, marked unsaved, for the next try.
  async function saveNow() {
    clearTimeout(saveTimer);
    saveTimer = 0;
    while (saving) await saving;
    if (!doc || !dirty) return true;
    dirty = false;
    setStatus("saving");
    const document = doc;
    let ok = false;
    saving = call("saveStore", pin, document).then((result) => {
      saving = null;
      ok = result.success === true;
      if (!ok) {
        if (doc === document) dirty = true;
        lastError = errorText(result);
        setStatus("failed", lastError);
      } else {
        lastError = "";
        setStatus(dirty ? "pending" : "saved");
      }
    });
    await saving;
    return ok;
  }

  // Saves until nothing is left unsaved (edits may arrive during a save).
  async function saveAll() {
    for (let round = 0; round < 3; round++) {
      if (!(await saveNow())) return false;
      if (!dirty) return true;
    }
    return !dirty;
  }

  // --- lock and unlock --------------------------------------------------------
  function showScreen(name) {
    show("boot-screen", name === "boot");
    show("lock-screen", name === "lock");
    show("app", name === "app");
  }

  function applySettings() {
    const s = doc ? doc.settings : null;
    const lang = s ? s.lang : readHint(LANG_HINT_KEY) || "ru";
    const theme = s ? s.theme : readHint(THEME_HINT_KEY) || "light";
    I18n.setLang(lang);
    I18n.apply();
    applyTheme(theme);
    if (s) {
      storeHint(LANG_HINT_KEY, s.lang);
      storeHint(THEME_HINT_KEY, s.theme);
    }
  }

  const darkQuery = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;
  function applyTheme(theme) {
    const effective = theme === "system" ? (darkQuery && darkQuery.matches ? "dark" : "light") : theme;
    document.documentElement.dataset.theme = effective === "dark" ? "dark" : "light";
    document.documentElement.dataset.themeChoice = theme;
  }
  if (darkQuery && darkQuery.addEventListener) {
    darkQuery.addEventListener("change", () => applyTheme(doc ? doc.settings.theme : readHint(THEME_HINT_KEY) || "light"));
  }

  function enterApp(data, usedPin) {
    doc = normalise(data);
    pin = usedPin;
    dirty = false;
    lastError = "";
    failedUnlocks = 0;
    currentId = null;
    query = "";
    $("search").value = "";
    applySettings();
    showScreen("app");
    $("lock-pin").value = "";
    $("lock-error").textContent = "";
    const first = sortedNotes()[0];
    currentId = first ? first.id : null;
    refreshList(true);
    showEditor();
    setStatus("saved");
    touch();
    if (first) $("note-list").focus();
    else $("btn-new").focus();
  }

  function showLock(message) {
    applySettings();
    showScreen("lock");
    $("lock-error").textContent = message || "";
    $("lock-pin").value = "";
    $("lock-pin").focus();
    paintUnlockWait();
  }

  async function start() {
    doc = null;
    pin = null;
    applySettings();
    showScreen("boot");
    const meta = await call("checkMeta");
    if (meta.has_pin === true) {
      showLock();
      return;
    }
    const result = await call("unlock", "");
    if (result.success && result.data) enterApp(result.data, "");
    else showLock(t("openFailed") + ": " + errorText(result));
  }

  function paintUnlockWait() {
    clearTimeout(retryTimer);
    const left = unlockBlockedUntil - Date.now();
    const button = $("lock-submit");
    if (left > 0) {
      button.disabled = true;
      $("lock-hint").textContent = t("retryIn", { s: Math.ceil(left / 1000) });
      retryTimer = setTimeout(paintUnlockWait, Math.min(left, 250));
    } else {
      button.disabled = false;
      $("lock-hint").textContent = t("lockHint");
    }
  }

  async function submitUnlock(event) {
    event.preventDefault();
    if (Date.now() < unlockBlockedUntil) return;
    const typed = $("lock-pin").value;
    const button = $("lock-submit");
    button.disabled = true;
    button.textContent = t("unlocking");
    const result = await call("unlock", typed);
    button.textContent = t("unlock");
    if (result.success && result.data) {
      unlockBlockedUntil = 0;
      button.disabled = false;
      enterApp(result.data, typed);
      return;
    }
    failedUnlocks++;
    // A growing pause between tries: 1 s, 2 s, 4 s … up to 30 s.
    unlockBlockedUntil = Date.now() + Math.min(30000, 1000 * 2 ** (failedUnlocks - 1));
    const error = errorText(result);
    $("lock-error").textContent = error === "Invalid PIN or corrupted data" ? t("invalidPin") : error;
    $("lock-pin").select();
    paintUnlockWait();
  }

  // Saves, then forgets every note text. Refuses (and says so) when the save
  // fails, since locking would lose the edits.
  async function lock() {
    if (!doc) return false;
    if (!doc.settings.has_pin) {
      toast(t("lockNeedsPin"));
      return false;
    }
    syncEditor();
    const saved = await saveAll();
    if (!saved) {
      toast(t("lockFailed", { e: lastError }));
      return false;
    }
    if (!doc) return true;
    closeDialogs();
    hideToast();
    clearTimeout(listTimer);
    clearTimeout(wordTimer);
    clearTimeout(searchTimer);
    doc = null;
    pin = null;
    currentId = null;
    visible = [];
    undoNote = null;
    query = "";
    searchCache.clear();
    list.clear();
    $("search").value = "";
    $("note-title").value = "";
    $("note-body").value = "";
    for (const id of ["meta-created", "meta-edited", "meta-words", "list-empty-title", "list-empty-hint", "list-count"]) {
      $(id).textContent = "";
    }
    showLock();
    return true;
  }

  // Copies the editor fields into the note in case an input event was missed.
  function syncEditor() {
    const note = noteById(currentId);
    if (!note) return;
    const title = $("note-title").value;
    const body = $("note-body").value;
    if (note.title !== title || note.body !== body) {
      note.title = title;
      note.body = body;
      note.updated = Date.now();
      dirty = true;
    }
  }

  // --- auto-lock ------------------------------------------------------------
  function touch() { lastActivity = Date.now(); }

  function checkIdle() {
    if (!doc || !doc.settings.has_pin) return;
    const minutes = doc.settings.auto_lock_minutes;
    if (!minutes) return;
    if (Date.now() - lastActivity >= minutes * 60000) lock();
  }
  setInterval(checkIdle, 5000);

  // --- toast ------------------------------------------------------------------
  function toast(text, actionText, action) {
    clearTimeout(toastTimer);
    $("toast-text").textContent = text;
    const button = $("toast-action");
    button.hidden = !actionText;
    button.textContent = actionText || "";
    button.onclick = action || null;
    show("toast", true);
    toastTimer = setTimeout(hideToast, actionText ? UNDO_MS : 5000);
  }

  function hideToast() {
    clearTimeout(toastTimer);
    show("toast", false);
    $("toast-action").onclick = null;
  }

  // --- dialogs ------------------------------------------------------------
  function openDialog(id) {
    const dialog = $(id);
    if (!dialog.open) dialog.showModal();
  }

  function closeDialogs() {
    for (const dialog of document.querySelectorAll("dialog[open]")) dialog.close();
  }

  function paintSettings() {
    if (!doc) return;
    const s = doc.settings;
    $("set-lang").value = s.lang;
    $("set-theme").value = s.theme;
    const select = $("set-autolock");
    select.textContent = "";
    for (const minutes of AUTO_LOCK_CHOICES) {
      const option = document.createElement("option");
      option.value = String(minutes);
      option.textContent = minutes ? t("autoLockMinutes", { n: minutes }) : t("autoLockOff");
      select.appendChild(option);
    }
    select.value = String(s.auto_lock_minutes);
    select.disabled = !s.has_pin;
    $("autolock-hint").textContent = s.has_pin ? t("lockShortcutHint") : t("autoLockNeedsPin");
    $("pin-state").textContent = s.has_pin ? t("pinIsSet") : t("pinNone");
    show("btn-set-pin", !s.has_pin);
    show("btn-change-pin", s.has_pin);
    show("btn-remove-pin", s.has_pin);
    $("btn-lock").disabled = false;
    $("btn-lock").setAttribute("aria-disabled", s.has_pin ? "false" : "true");
  }

  function openSettings() {
    if (!doc) return;
    paintSettings();
    $("shortcuts-result").textContent = "";
    openDialog("settings-dialog");
    $("set-lang").focus();
  }

  function changeSetting(key, value) {
    if (!doc) return;
    doc.settings[key] = value;
    applySettings();
    paintSettings();
    refreshList(false);
    const note = noteById(currentId);
    if (note) { paintMeta(note); paintPinButton(note); }
    setStatus($("save-status").dataset.state || "saved", lastError);
    markDirty();
    saveNow();
  }

  let pinMode = "set";
  function openPinDialog(mode) {
    pinMode = mode;
    const title = { set: "setPin", change: "changePin", remove: "removePin" }[mode];
    $("pin-dialog-title").textContent = t(title);
    $("pin-submit").textContent = t(title);
    show("pin-current-row", mode !== "set");
    show("pin-new-row", mode !== "remove");
    show("pin-repeat-row", mode !== "remove");
    for (const id of ["pin-current", "pin-new", "pin-repeat"]) $(id).value = "";
    $("pin-error").textContent = "";
    openDialog("pin-dialog");
    $(mode === "set" ? "pin-new" : "pin-current").focus();
  }

  async function submitPin(event) {
    event.preventDefault();
    if (!doc) return;
    const error = $("pin-error");
    error.textContent = "";
    const current = $("pin-current").value;
    const fresh = $("pin-new").value;
    if (pinMode !== "set" && current !== pin) {
      error.textContent = t("pinWrongCurrent");
      $("pin-current").select();
      return;
    }
    if (pinMode !== "remove") {
      if (fresh.length < MIN_PIN_LENGTH) { error.textContent = t("pinTooShort"); $("pin-new").focus(); return; }
      if (fresh !== $("pin-repeat").value) { error.textContent = t("pinMismatch"); $("pin-repeat").select(); return; }
    }
    const nextPin = pinMode === "remove" ? "" : fresh;
    syncEditor();
    while (saving) await saving;
    const before = { pin, has_pin: doc.settings.has_pin, auto: doc.settings.auto_lock_minutes };
    doc.settings.has_pin = nextPin !== "";
    if (pinMode === "set" && !before.auto) doc.settings.auto_lock_minutes = DEFAULT_AUTO_LOCK;
    if (pinMode === "remove") doc.settings.auto_lock_minutes = 0;
    pin = nextPin;
    dirty = true;
    $("pin-submit").disabled = true;
    const ok = await saveAll();
    $("pin-submit").disabled = false;
    if (!ok) {
      pin = before.pin;
      doc.settings.has_pin = before.has_pin;
      doc.settings.auto_lock_minutes = before.auto;
      dirty = true;
      error.textContent = t("statusFailed", { e: lastError });
      return;
    }
    $("pin-dialog").close();
    paintSettings();
    toast(t({ set: "pinSetDone", change: "pinChangedDone", remove: "pinRemovedDone" }[pinMode]));
  }

  async function createShortcuts() {
    const out = $("shortcuts-result");
    out.textContent = "…";
    out.classList.remove("is-error");
    const result = await call("createShortcuts");
    if (result.success) {
      out.textContent = t("shortcutsDone");
    } else {
      out.classList.add("is-error");
      const text = errorText(result);
      out.textContent = /windows/i.test(text) ? t("shortcutsWindowsOnly") : t("shortcutsFailed", { e: text });
    }
  }

  function openWipe() {
    $("wipe-text").textContent = t("wipeText", { w: t("wipeWord") });
    $("wipe-word").value = "";
    $("wipe-error").textContent = "";
    $("wipe-submit").disabled = true;
    if ($("settings-dialog").open) $("settings-dialog").close();
    openDialog("wipe-dialog");
    $("wipe-word").focus();
  }

  function wipeWordMatches() {
    return $("wipe-word").value.trim().toLocaleUpperCase() === t("wipeWord").toLocaleUpperCase();
  }

  async function submitWipe(event) {
    event.preventDefault();
    if (!wipeWordMatches()) return;
    $("wipe-submit").disabled = true;
    clearTimeout(saveTimer);
    while (saving) await saving;
    const result = await call("resetData");
    if (!result.success) {
      $("wipe-error").textContent = t("wipeFailed") + (result.error ? " " + result.error : "");
      $("wipe-submit").disabled = false;
      return;
    }
    $("wipe-dialog").close();
    doc = null;
    dirty = false;
    pin = null;
    undoNote = null;
    failedUnlocks = 0;
    unlockBlockedUntil = 0;
    searchCache.clear();
    list.clear();
    hideToast();
    $("note-title").value = "";
    $("note-body").value = "";
    await start();
  }

  // --- search ---------------------------------------------------------------
  function onSearchInput() {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      query = $("search").value;
      refreshList(false);
      $("note-list").scrollTop = 0;
      list.render();
    }, SEARCH_DELAY_MS);
  }

  function leaveSearch() {
    clearTimeout(searchTimer);
    $("search").value = "";
    if (query) {
      query = "";
      refreshList(true);
    }
    if (visible.length) $("note-list").focus();
    else $("btn-new").focus();
  }

  // --- events -----------------------------------------------------------------
  $("lock-form").addEventListener("submit", submitUnlock);
  $("lock-wipe").addEventListener("click", openWipe);
  $("btn-new").addEventListener("click", newNote);
  $("btn-lock").addEventListener("click", lock);
  $("btn-settings").addEventListener("click", openSettings);
  $("btn-pin").addEventListener("click", togglePin);
  $("btn-delete").addEventListener("click", deleteNote);
  $("note-title").addEventListener("input", () => onEdit("title"));
  $("note-body").addEventListener("input", () => onEdit("body"));
  $("note-title").addEventListener("keydown", (event) => {
    if (event.key === "Enter" || (event.key === "ArrowDown" && !event.shiftKey)) {
      event.preventDefault();
      $("note-body").focus();
      if (event.key === "Enter") $("note-body").setSelectionRange(0, 0);
    }
  });
  $("search").addEventListener("input", onSearchInput);
  $("search").addEventListener("keydown", (event) => {
    if (event.key === "Escape") { event.preventDefault(); leaveSearch(); }
    else if (event.key === "ArrowDown" || event.key === "Enter") {
      event.preventDefault();
      clearTimeout(searchTimer);
      query = $("search").value;
      refreshList(false);
      if (visible.length) {
        $("note-list").focus();
        if (!visible.some((n) => n.id === currentId)) selectNote(visible[0].id, "none");
      }
    }
  });
  $("toast-close").addEventListener("click", hideToast);
  $("set-lang").addEventListener("change", (e) => changeSetting("lang", e.target.value));
  $("set-theme").addEventListener("change", (e) => changeSetting("theme", e.target.value));
  $("set-autolock").addEventListener("change", (e) => { changeSetting("auto_lock_minutes", Number(e.target.value)); touch(); });
  $("btn-set-pin").addEventListener("click", () => openPinDialog("set"));
  $("btn-change-pin").addEventListener("click", () => openPinDialog("change"));
  $("btn-remove-pin").addEventListener("click", () => openPinDialog("remove"));
  $("pin-form").addEventListener("submit", submitPin);
  $("btn-shortcuts").addEventListener("click", createShortcuts);
  $("btn-wipe").addEventListener("click", openWipe);
  $("wipe-word").addEventListener("input", () => { $("wipe-submit").disabled = !wipeWordMatches(); });
  $("wipe-form").addEventListener("submit", submitWipe);
  for (const button of document.querySelectorAll("dialog [data-close]")) {
    button.addEventListener("click", () => button.closest("dialog").close());
  }
  $("pin-dialog").addEventListener("close", () => {
    for (const id of ["pin-current", "pin-new", "pin-repeat"]) $(id).value = "";
    if (doc && $("settings-dialog").open) $("btn-set-pin").focus();
  });
  $("wipe-dialog").addEventListener("close", () => { $("wipe-word").value = ""; });

  document.addEventListener("keydown", (event) => {
    touch();
    const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
    if (!mod) return;
    const key = event.key.toLowerCase();
    // Physical keys too, so the shortcuts work with a Cyrillic layout.
    const code = event.code;
    const is = (letter) => key === letter || code === "Key" + letter.toUpperCase();
    if (is("s")) { event.preventDefault(); syncEditor(); if (doc) saveNow(); return; }
    if (!doc) return;
    if (is("l")) { event.preventDefault(); lock(); return; }
    if (document.querySelector("dialog[open]")) return;
    if (is("n")) { event.preventDefault(); newNote(); }
    else if (is("f")) { event.preventDefault(); $("search").focus(); $("search").select(); }
  });
  for (const type of ["pointerdown", "wheel", "input"]) document.addEventListener(type, touch, { passive: true, capture: true });
  let lastMove = 0;
  document.addEventListener("pointermove", () => {
    const now = Date.now();
    if (now - lastMove > 1000) { lastMove = now; touch(); }
  }, { passive: true });

  window.addEventListener("blur", () => { if (doc) { syncEditor(); saveNow(); } });
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") { if (doc) { syncEditor(); saveNow(); } }
    else checkIdle();
  });
  window.addEventListener("focus", checkIdle);
  window.addEventListener("pagehide", () => { if (doc) { syncEditor(); saveNow(); } });

  start();
})();
