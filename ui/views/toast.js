// The toast: one short message at the bottom, with an optional action (Undo).
"use strict";

const Toast = {
  timer: 0,

  show(text, actionText, action, ms) {
    clearTimeout(this.timer);
    Util.$("toast-text").textContent = text;
    const button = Util.$("toast-action");
    button.hidden = !actionText;
    button.textContent = actionText || "";
    button.onclick = action || null;
    Util.show("toast", true);
    this.timer = setTimeout(() => this.hide(), ms || 5000);
  },

  // Hides the toast and forgets its text, which may name a note.
  hide() {
    clearTimeout(this.timer);
    Util.show("toast", false);
    Util.$("toast-text").textContent = "";
    Util.$("toast-action").onclick = null;
  },
};

window.Toast = Toast;
