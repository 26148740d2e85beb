// The page's keyboard shortcuts. A shortcut goes by the letter the layout
// types; the physical key counts only when the layout gives no Latin letter
// (Cyrillic), so Ctrl+N is "new note" on Dvorak too, wherever N sits.
"use strict";

const Keys = {
  // The Latin letter a key press stands for, or "".
  letter(event) {
    const key = event.key.length === 1 ? event.key.toLowerCase() : "";
    if (key >= "a" && key <= "z") return key;
    if (key && /^Key[A-Z]$/.test(event.code)) return event.code.slice(3).toLowerCase();
    return "";
  },

  init() {
    document.addEventListener("keydown", (event) => this.onKey(event));
  },

  onKey(event) {
    Lock.touch();
    const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
    if (!mod || !Lock.unlocked) return;
    const letter = this.letter(event);
    if (letter === "s") { event.preventDefault(); Editor.sync(); Saver.saveSoon(); return; }
    if (letter === "l") { event.preventDefault(); Lock.lock(false); return; }
    if (document.querySelector("dialog[open]")) return;
    if (letter === "z" || letter === "y") { this.undo(event, letter === "y" || event.shiftKey); return; }
    if (letter === "n") { event.preventDefault(); Editor.newNote(); }
    else if (letter === "f") { event.preventDefault(); Util.$("search").focus(); Util.$("search").select(); }
    else if (letter === "e") { event.preventDefault(); Reader.toggle(); }
    else if (letter === "p") { event.preventDefault(); Files.print(); }
    else if (letter === "j") { event.preventDefault(); this.toList(); }
  },

  // Ctrl+Z takes back the last step in the note's title, text or tag field
  // (Ctrl+Shift+Z or Ctrl+Y does it again), and elsewhere what the toast
  // offers to undo. The engine is never left to act on the same key.
  undo(event, redo) {
    const field = document.activeElement;
    if (field && FieldUndo.FIELDS.includes(field.id)) {
      event.preventDefault();
      // The empty tag field has nothing of its own to take back: a chip it
      // just removed comes back.
      if (!FieldUndo.step(field, redo) && !redo && field.id === "tag-input" && !field.value) Toast.act();
      return;
    }
    if (redo || this.isTextField(field)) return;
    if (Toast.act()) event.preventDefault();
  },

  // Ctrl+J: the focus to the list, on the open note (the search field when the list is empty).
  toList() {
    if (List.visible.length) {
      if (Editor.currentId !== null) List.setSelected(Editor.currentId, true);
      Util.$("note-list").focus();
    } else {
      Util.$("search").focus();
    }
  },

  isTextField(el) {
    if (!el) return false;
    if (el.tagName === "TEXTAREA" || el.isContentEditable) return true;
    return el.tagName === "INPUT" && !["button", "checkbox", "radio", "range", "submit", "reset", "color", "file"].includes(el.type);
  },
};

window.Keys = Keys;
