// Start-up: wires the page's controls, keys and window events to the parts
// that handle them, offers the host its hook for closing, and starts.
"use strict";

(function () {
  const $ = Util.$;
  const on = (id, type, handler) => $(id).addEventListener(type, handler);

  List.init();
  Settings.init();

  on("lock-form", "submit", (e) => Lock.submitUnlock(e));
  on("lock-wipe", "click", () => Settings.openWipe());
  on("btn-new", "click", () => Editor.newNote());
  on("btn-lock", "click", () => Lock.lock(false));
  on("btn-settings", "click", () => Settings.open());
  on("btn-pin", "click", () => Editor.togglePin());
  on("btn-delete", "click", () => Editor.deleteNote());
  on("note-title", "input", () => Editor.onEdit());
  on("note-body", "input", () => Editor.onEdit());
  on("note-title", "keydown", (event) => {
    if (event.key === "Enter" || (event.key === "ArrowDown" && !event.shiftKey)) {
      event.preventDefault();
      $("note-body").focus();
      if (event.key === "Enter") $("note-body").setSelectionRange(0, 0);
    }
  });
  on("search", "input", () => List.onSearchInput());
  on("search", "keydown", (event) => {
    if (event.key === "Escape") { event.preventDefault(); List.leaveSearch(); }
    else if (event.key === "ArrowDown" || event.key === "Enter") { event.preventDefault(); List.enterResults(); }
  });
  on("toast-close", "click", () => Toast.hide());
  on("set-lang", "change", (e) => Settings.change("lang", e.target.value));
  on("set-theme", "change", (e) => Settings.change("theme", e.target.value));
  on("set-autolock", "change", (e) => { Settings.change("auto_lock_minutes", Number(e.target.value)); Lock.touch(); });
  on("btn-set-pin", "click", () => Settings.openPinDialog("set"));
  on("btn-change-pin", "click", () => Settings.openPinDialog("change"));
  on("btn-remove-pin", "click", () => Settings.openPinDialog("remove"));
  on("pin-form", "submit", (e) => Settings.submitPin(e));
  on("btn-shortcuts", "click", () => Settings.createShortcuts());
  on("btn-wipe", "click", () => Settings.openWipe());
  on("wipe-word", "input", () => { $("wipe-submit").disabled = !Settings.wipeWordMatches(); });
  on("wipe-form", "submit", (e) => Settings.submitWipe(e));
  for (const button of document.querySelectorAll("dialog [data-close]")) {
    button.addEventListener("click", () => button.closest("dialog").close());
  }
  on("pin-dialog", "close", () => {
    for (const id of ["pin-current", "pin-new", "pin-repeat"]) $(id).value = "";
    if (Lock.unlocked && $("settings-dialog").open) $("btn-set-pin").focus();
  });
  on("wipe-dialog", "close", () => { $("wipe-word").value = ""; });

  document.addEventListener("keydown", (event) => {
    Lock.touch();
    const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
    if (!mod) return;
    const key = event.key.toLowerCase();
    // Physical keys too, so the shortcuts work with a Cyrillic layout.
    const code = event.code;
    const is = (letter) => key === letter || code === "Key" + letter.toUpperCase();
    if (!Lock.unlocked) return;
    if (is("s")) { event.preventDefault(); Editor.sync(); Saver.saveNow(); return; }
    if (is("l")) { event.preventDefault(); Lock.lock(false); return; }
    if (document.querySelector("dialog[open]")) return;
    if (is("n")) { event.preventDefault(); Editor.newNote(); }
    else if (is("f")) { event.preventDefault(); $("search").focus(); $("search").select(); }
  });
  for (const type of ["pointerdown", "wheel", "input"]) {
    document.addEventListener(type, () => Lock.touch(), { passive: true, capture: true });
  }
  let lastMove = 0;
  document.addEventListener("pointermove", () => {
    const now = Date.now();
    if (now - lastMove > 1000) { lastMove = now; Lock.touch(); }
  }, { passive: true });

  const saveSoon = () => { if (Lock.unlocked) { Editor.sync(); Saver.saveNow(); } };
  window.addEventListener("blur", saveSoon);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") saveSoon();
    else Lock.checkIdle();
  });
  window.addEventListener("focus", () => Lock.checkIdle());
  window.addEventListener("pagehide", saveSoon);
  setInterval(() => Lock.checkIdle(), Lock.IDLE_CHECK_MS);

  // The host calls this as the window closes and waits for it (within a bound)
  // before its own closing save: what was typed in the last second is kept.
  Object.defineProperty(window, "orvendaBeforeClose", { value: () => Saver.beforeClose() });

  Lock.start();
})();
