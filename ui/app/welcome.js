// The first run and the PIN reminder. A new store opens at once under the
// empty PIN; its first run greets the user in the editor's place with the
// language (the system's, when that is Russian or English) and the offer of a
// PIN, which "Not now" puts off for good. A store that holds notes and has no
// PIN shows a quiet reminder in the sidebar at unlock, until it is dismissed.
// Both choices are kept in the document's settings (welcome_seen,
// pin_reminder_off).
"use strict";

const Welcome = {
  reminding: false,   // the reminder is shown in this session

  init() {
    const on = (id, type, handler) => Util.$(id).addEventListener(type, handler);
    on("welcome-lang", "change", (e) => Settings.change("lang", e.target.value));
    on("welcome-pin", "click", () => Settings.openPinDialog("set"));
    on("welcome-later", "click", () => this.later());
    on("pin-reminder-set", "click", () => Settings.openPinDialog("set"));
    on("pin-reminder-close", "click", () => this.dismissReminder());
  },

  // The system's language when the page speaks it, else null.
  systemLang() {
    const lang = String(navigator.language || "").toLowerCase();
    if (lang === "ru" || lang.startsWith("ru-")) return "ru";
    if (lang === "en" || lang.startsWith("en-")) return "en";
    return null;
  },

  // At unlock, before the settings apply: a first run takes the system's
  // language and is marked for the welcome; a store with notes and no PIN
  // gets the reminder.
  enter() {
    const s = Doc.settings;
    this.reminding = false;
    if (Doc.readOnly || s.has_pin) return;
    const notes = Doc.notes.some((n) => !Trash.isIn(n));
    if (notes) {
      this.reminding = s.pin_reminder_off !== true;
      return;
    }
    if (!this.firstDocument()) return;
    s.welcome_seen = false;
    const lang = this.systemLang();
    if (lang) s.lang = lang;
    Doc.touchSettings();
  },

  // Whether the document is still the one the host makes for a new store:
  // no notes, and settings no one has chosen yet.
  firstDocument() {
    const s = Doc.settings;
    const chosen = Object.keys(s).filter((key) => !["lang", "theme", "has_pin", "auto_lock_minutes"].includes(key));
    return Array.isArray(Doc.notes) && Doc.notes.length === 0 && s.lang === "ru" && s.theme === "light"
      && !s.auto_lock_minutes && chosen.length === 0;
  },

  shown() {
    if (!Lock.unlocked || Doc.readOnly) return false;
    const s = Doc.settings;
    return s.welcome_seen === false && !s.has_pin && !Editor.current();
  },

  // Shows the welcome in place of the empty editor, and the reminder.
  paint() {
    const welcome = this.shown();
    Util.show("welcome", welcome);
    if (welcome) {
      Util.show("editor-empty", false);
      Util.$("welcome-lang").value = Doc.settings.lang;
    }
    const s = Doc.isOpen ? Doc.settings : null;
    Util.show("pin-reminder", !!s && this.reminding && Lock.unlocked && !s.has_pin && s.pin_reminder_off !== true);
  },

  later() {
    if (!Lock.unlocked) return;
    this.setting("welcome_seen", true);
    Util.$("btn-new").focus();
  },

  dismissReminder() {
    if (!Lock.unlocked) return;
    this.reminding = false;
    this.setting("pin_reminder_off", true);
    Util.$(List.visible.length ? "note-list" : "btn-new").focus();
  },

  // A PIN was chosen: neither the welcome nor the reminder is needed.
  pinChosen() {
    this.reminding = false;
    if (Doc.settings.welcome_seen === false) this.setting("welcome_seen", true);
    else this.paint();
  },

  setting(key, value) {
    Doc.settings[key] = value;
    Doc.touchSettings();
    Saver.markDirty();
    Saver.saveSoon();
    if (Util.$("editor-empty").hidden && !Editor.current()) Util.show("editor-empty", true);
    this.paint();
  },

  forget() {
    this.reminding = false;
    Util.show("welcome", false);
    Util.show("pin-reminder", false);
  },
};

window.Welcome = Welcome;
