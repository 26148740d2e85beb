// A question in a dialog of the page's own: a confirmation, or a short text
// with a check. Each answers through a promise: true/false, or the text/null.
"use strict";

const Ask = {
  pending: null, // { resolve, kind, check }

  init() {
    Util.$("ask-form").addEventListener("submit", (event) => {
      event.preventDefault();
      this.answer(true);
    });
    Util.$("ask-cancel").addEventListener("click", () => this.answer(false));
    // Escape answers at once, in its own key's task: the close event comes a
    // task later, and input goes first, so a key or a click that follows
    // would see the question still pending, and its focus taken back after.
    Util.$("ask-dialog").addEventListener("cancel", (event) => {
      event.preventDefault();
      this.answer(false);
    });
    // Any other close (a lock, the page's own); by the time its event comes
    // a new question may be open, which it must leave be.
    Util.$("ask-dialog").addEventListener("close", () => { if (!Util.$("ask-dialog").open) this.settle(null); });
    Util.$("ask-input").addEventListener("input", () => {
      Util.$("ask-error").textContent = "";
      this.paintHint();
    });
  },

  confirm({ title, text, ok, danger }) {
    return this.open({ kind: "confirm", title, text, ok, danger });
  },

  // hint(value): a line said under the field as it is typed ("" for none).
  text({ title, text, value, ok, check, hint, secret }) {
    return this.open({ kind: "text", title, text, value, ok, check, hint, secret });
  },

  open(options) {
    this.settle(null);
    Util.$("ask-title").textContent = options.title;
    Util.$("ask-text").textContent = options.text || "";
    const input = Util.$("ask-input");
    Util.show("ask-input", options.kind === "text");
    input.type = options.secret ? "password" : "text";
    input.value = options.value || "";
    Util.$("ask-error").textContent = "";
    const ok = Util.$("ask-ok");
    ok.textContent = options.ok;
    ok.className = "btn " + (options.danger ? "danger-solid" : "primary");
    const dialog = Util.$("ask-dialog");
    return new Promise((resolve) => {
      this.pending = { resolve, kind: options.kind, check: options.check, hint: options.hint,
        returnFocus: document.activeElement };
      this.paintHint();
      dialog.showModal();
      // What can't be undone opens on Cancel: Enter alone never destroys.
      if (options.kind === "text") { input.focus(); input.select(); } else (options.danger ? Util.$("ask-cancel") : ok).focus();
    });
  },

  paintHint() {
    const pending = this.pending;
    Util.$("ask-hint").textContent = pending && pending.hint ? pending.hint(Util.$("ask-input").value) : "";
  },

  answer(yes) {
    const pending = this.pending;
    if (!pending) return;
    if (yes && pending.kind === "text" && pending.check) {
      const error = pending.check(Util.$("ask-input").value);
      if (error) { Util.$("ask-error").textContent = error; return; }
    }
    const value = yes ? (pending.kind === "text" ? Util.$("ask-input").value : true) : null;
    Util.$("ask-dialog").close();  // first: the focus can only go back once the page is no longer inert
    this.settle(value);
  },

  // Forgets the last question, which may have named a tag.
  forget() {
    this.settle(null);
    for (const id of ["ask-title", "ask-text", "ask-error", "ask-hint"]) Util.$(id).textContent = "";
    Util.$("ask-input").value = "";
  },

  // Resolves the question once: null or false when it was dismissed.
  settle(value) {
    const pending = this.pending;
    if (!pending) return;
    this.pending = null;
    pending.resolve(value === null ? (pending.kind === "text" ? null : false) : value);
    const back = pending.returnFocus;
    if (back && back.isConnected && !back.closest("[hidden]") && back.getClientRects().length) back.focus();
  },
};

window.Ask = Ask;
