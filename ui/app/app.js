// Start-up: wires the page's controls and window events to the parts that
// handle them, offers the host its hook for closing, and starts.
"use strict";

(function () {
  const $ = Util.$;
  const on = (id, type, handler) => $(id).addEventListener(type, handler);

  for (const part of [List, Settings, Welcome, Sidebar, TagEditor, FieldUndo, Reader, HistoryPanel, Ask, Files, ImportRun, Keys,
    BackupView]) part.init();

  on("lock-form", "submit", (e) => Lock.submitUnlock(e));
  on("lock-wipe", "click", () => Settings.openWipe());
  on("btn-new", "click", () => Editor.newNote());
  on("btn-lock", "click", () => Lock.lock(false));
  on("btn-settings", "click", () => Settings.open());
  on("btn-pin", "click", () => Editor.togglePin());
  on("btn-delete", "click", () => Editor.deleteNote());
  on("btn-restore", "click", () => Editor.restoreFromTrash());
  on("btn-forever", "click", () => Editor.deleteForever());
  on("note-title", "input", (event) => { Editor.fitTitle(); SpellingFit.afterInput($("note-title"), event); Editor.onEdit(); });
  on("note-body", "input", (event) => { SpellingFit.afterInput($("note-body"), event); Editor.onEdit(); });
  on("note-title", "keydown", (event) => {
    if (event.key === "Enter" || (event.key === "ArrowDown" && !event.shiftKey)) {
      event.preventDefault();
      const target = Reader.on ? $("note-view") : $("note-body");
      target.focus();
      if (event.key === "Enter" && !Reader.on) target.setSelectionRange(0, 0);
    }
  });
  on("toast-close", "click", () => Toast.hide());
  for (const button of document.querySelectorAll("dialog [data-close]")) {
    button.addEventListener("click", () => button.closest("dialog").close());
  }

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
  // before its own closing save: what was typed in the last second is kept,
  // and the editing session ends with a version in the note's history.
  Object.defineProperty(window, "orvendaBeforeClose", {
    value: () => {
      if (Lock.unlocked) { ImportRun.halt(); Editor.sync(); History.cut(); }
      return Saver.beforeClose();
    },
  });

  Lock.start();
})();
