// The toast: one short message at the bottom, with an optional action (Undo).
// It sits over the sidebar, never over the text being written; while a
// dialog is open it goes inside the dialog, so that it shows (and its
// buttons work) above the dialog's backdrop, and back out when that closes.
"use strict";

const Toast = {
  timer: 0,
  kind: "",  // what the toast is about, for the parts that may take it back
  watching: false,

  show(text, actionText, action, ms, kind) {
    this.kind = kind || "";
    clearTimeout(this.timer);
    Util.$("toast-text").textContent = text;
    const button = Util.$("toast-action");
    button.hidden = !actionText;
    button.textContent = actionText || "";
    button.onclick = action || null;
    // Ctrl+Z runs it too, when the focus is outside a text field.
    if (actionText) button.setAttribute("aria-keyshortcuts", "Control+Z");
    else button.removeAttribute("aria-keyshortcuts");
    button.title = actionText ? Util.t("undoKey") : "";
    Util.show("toast", true);
    this.place();
    this.timer = setTimeout(() => this.hide(), ms || 5000);
  },

  // Inside the open dialog (the last opened of two is the later one in the
  // page), else in the page itself.
  place() {
    const toast = Util.$("toast");
    if (!this.watching) {
      this.watching = true;
      // A dialog that closes with the toast inside hands it back to the page.
      document.addEventListener("close", () => { if (!toast.hidden) setTimeout(() => this.place(), 0); }, true);
    }
    const dialogs = document.querySelectorAll("dialog[open]");
    const home = dialogs.length ? dialogs[dialogs.length - 1] : document.body;
    if (toast.parentNode !== home) home.appendChild(toast);
    toast.classList.toggle("over-dialog", home !== document.body);
  },

  // Hides the toast and forgets its text, which may name a note.
  hide() {
    clearTimeout(this.timer);
    this.kind = "";
    Util.show("toast", false);
    Util.$("toast-text").textContent = "";
    Util.$("toast-action").onclick = null;
  },

  // Runs the toast's action (its Undo) as if clicked. Returns whether there was one.
  act() {
    const button = Util.$("toast-action");
    if (Util.$("toast").hidden || button.hidden || !button.onclick) return false;
    button.onclick();
    return true;
  },
};

window.Toast = Toast;
