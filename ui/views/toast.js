// The toast: one short message at the bottom, with an optional action (Undo).
"use strict";

const Toast = {
  timer: 0,
  kind: "",  // what the toast is about, for the parts that may take it back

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
    this.timer = setTimeout(() => this.hide(), ms || 5000);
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
