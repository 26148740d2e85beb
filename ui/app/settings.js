// Settings kept in the document (language, theme, auto-lock), the PIN, the
// desktop shortcuts and wiping all data.
"use strict";

const Settings = {
  MIN_PIN_LENGTH: 4,
  LANG_HINT_KEY: "orvenda.lang",
  THEME_HINT_KEY: "orvenda.theme",

  pinMode: "set",
  // "windows", "linux", ...: what the host says it runs on (shortcuts are
  // made on Windows only); until it says, the engine's guess.
  platform: /windows/i.test(navigator.userAgent) ? "windows" : "other",
  darkQuery: window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null,

  init() {
    if (this.darkQuery && this.darkQuery.addEventListener) {
      this.darkQuery.addEventListener("change", () => this.applyTheme(this.chosenTheme()));
    }
    const on = (id, type, handler) => Util.$(id).addEventListener(type, handler);
    on("set-lang", "change", (e) => this.change("lang", e.target.value));
    on("set-theme", "change", (e) => this.change("theme", e.target.value));
    on("set-spelling", "change", (e) => this.changeSpelling(e.target.value));
    on("set-autolock", "change", (e) => { this.change("auto_lock_minutes", Number(e.target.value)); Lock.touch(); });
    on("btn-set-pin", "click", () => this.openPinDialog("set"));
    on("btn-change-pin", "click", () => this.openPinDialog("change"));
    on("btn-remove-pin", "click", () => this.openPinDialog("remove"));
    on("pin-form", "submit", (e) => this.submitPin(e));
    on("btn-shortcuts", "click", () => this.createShortcuts());
    on("btn-wipe", "click", () => this.openWipe());
    on("wipe-word", "input", () => { Util.$("wipe-submit").disabled = !this.wipeWordMatches(); });
    on("wipe-form", "submit", (e) => this.submitWipe(e));
    on("pin-dialog", "close", () => {
      for (const id of ["pin-current", "pin-new", "pin-repeat"]) Util.$(id).value = "";
      // Back to the PIN buttons: the one that is shown now (Set PIN goes once a PIN is set).
      if (!Lock.unlocked || !Util.$("settings-dialog").open) return;
      const shown = ["btn-set-pin", "btn-change-pin"].find((id) => !Util.$(id).hidden);
      if (shown) Util.$(shown).focus();
    });
    on("wipe-dialog", "close", () => { Util.$("wipe-word").value = ""; });
  },

  chosenTheme() { return Doc.isOpen ? Doc.settings.theme : Util.readHint(this.THEME_HINT_KEY) || "light"; },

  // Language and theme: the document's, or before any unlock the last ones used.
  apply() {
    const s = Doc.isOpen ? Doc.settings : null;
    I18n.setLang(s ? s.lang : Util.readHint(this.LANG_HINT_KEY) || "ru");
    I18n.apply();
    this.applyTheme(this.chosenTheme());
    if (s) {
      Util.storeHint(this.LANG_HINT_KEY, s.lang);
      Util.storeHint(this.THEME_HINT_KEY, s.theme);
    }
    this.applySpelling();
  },

  // Spelling is checked as you type, in Russian and English together unless
  // one of them is chosen (settings.spelling), and not at all when turned off
  // (settings.spellcheck false, as earlier versions keep it): it follows the
  // text, not the interface. The host picks the engine's dictionaries.
  SPELLING: ["ru+en", "ru", "en"],
  spelling: null,
  spellingChoice() {
    const s = Doc.isOpen ? Doc.settings : {};
    if (s.spellcheck === false) return "off";
    return this.SPELLING.includes(s.spelling) ? s.spelling : "ru+en";
  },

  changeSpelling(value) {
    if (!Lock.unlocked) return;
    if (value === "off") {
      this.change("spellcheck", false);
      return;
    }
    Doc.settings.spelling = value;
    this.change("spellcheck", true);
  },

  applySpelling() {
    const wanted = this.spellingChoice();
    for (const id of SpellingFit.FIELDS) SpellingFit.fit(Util.$(id));
    if (!Doc.isOpen) return;
    if (wanted === this.spelling) return;
    this.spelling = wanted;
    if (typeof window.host.setSpelling === "function") Host.call("setSpelling", wanted);
  },

  applyTheme(theme) {
    const dark = theme === "dark" || (theme === "system" && this.darkQuery && this.darkQuery.matches);
    document.documentElement.dataset.theme = dark ? "dark" : "light";
    document.documentElement.dataset.themeChoice = theme;
  },

  openDialog(id) {
    const dialog = Util.$(id);
    if (!dialog.open) dialog.showModal();
  },

  closeDialogs() {
    for (const dialog of document.querySelectorAll("dialog[open]")) dialog.close();
  },

  paint() {
    if (!Doc.isOpen) return;
    const s = Doc.settings;
    const t = Util.t;
    Util.$("set-lang").value = s.lang;
    Util.$("set-theme").value = s.theme;
    Util.$("set-spelling").value = this.spellingChoice();
    const select = Util.$("set-autolock");
    select.textContent = "";
    for (const minutes of Doc.AUTO_LOCK_CHOICES) {
      const option = document.createElement("option");
      option.value = String(minutes);
      option.textContent = minutes ? t("autoLockMinutes", { n: minutes }) : t("autoLockOff");
      select.appendChild(option);
    }
    select.value = String(s.auto_lock_minutes);
    select.disabled = !s.has_pin;
    Util.$("autolock-hint").textContent = s.has_pin ? t("lockShortcutHint") : t("autoLockNeedsPin");
    Util.$("pin-state").textContent = s.has_pin ? t("pinIsSet") : t("pinNone");
    Util.show("btn-set-pin", !s.has_pin);
    Util.show("btn-change-pin", s.has_pin);
    Util.show("btn-remove-pin", s.has_pin);
    for (const id of ["btn-set-pin", "btn-change-pin", "btn-remove-pin"]) Util.$(id).disabled = Doc.readOnly;
    Util.$("btn-lock").setAttribute("aria-disabled", s.has_pin ? "false" : "true");
    Util.show("shortcuts-section", this.platform === "windows");
    const notebookTag = Util.$("set-notebook-tag");
    notebookTag.checked = s.import_notebook_tag !== false;
    notebookTag.disabled = Doc.readOnly;
  },

  open() {
    if (!Lock.unlocked) return;
    this.paint();
    Util.$("shortcuts-result").textContent = "";
    BackupView.refresh();
    this.openDialog("settings-dialog");
    Util.$("set-lang").focus();
  },

  change(key, value) {
    if (!Lock.unlocked) return;
    Doc.settings[key] = value;
    Doc.touchSettings();
    this.apply();
    this.paint();
    List.refresh(false);
    const note = Editor.current();
    if (note) { Editor.sync(); Editor.showAgain(); }
    Welcome.paint();
    Saver.repaint();
    Saver.markDirty();
    Saver.saveSoon();
  },

  openPinDialog(mode) {
    this.pinMode = mode;
    const title = { set: "setPin", change: "changePin", remove: "removePin" }[mode];
    Util.$("pin-dialog-title").textContent = Util.t(title);
    Util.$("pin-submit").textContent = Util.t(title);
    // Removing it: what that means here, not how long a PIN should be.
    Util.$("pin-note").textContent = Util.t(mode === "remove" ? "pinRemoveWarning" : "pinWarning");
    Util.show("pin-current-row", mode !== "set");
    Util.show("pin-new-row", mode !== "remove");
    Util.show("pin-repeat-row", mode !== "remove");
    for (const id of ["pin-current", "pin-new", "pin-repeat"]) Util.$(id).value = "";
    Util.$("pin-error").textContent = "";
    this.openDialog("pin-dialog");
    Util.$(mode === "set" ? "pin-new" : "pin-current").focus();
  },

  async submitPin(event) {
    event.preventDefault();
    if (!Lock.unlocked || Doc.readOnly) return;
    const t = Util.t;
    const error = Util.$("pin-error");
    error.textContent = "";
    const mode = this.pinMode;
    // Mended as at unlock: the PIN goes to the host with every save.
    const current = Util.wellFormed(Util.$("pin-current").value);
    const fresh = Util.wellFormed(Util.$("pin-new").value);
    if (mode !== "set" && current !== Doc.pin) {
      error.textContent = t("pinWrongCurrent");
      Util.$("pin-current").select();
      return;
    }
    if (mode !== "remove") {
      if (fresh.length < this.MIN_PIN_LENGTH) { error.textContent = t("pinTooShort"); Util.$("pin-new").focus(); return; }
      if (fresh !== Util.wellFormed(Util.$("pin-repeat").value)) { error.textContent = t("pinMismatch"); Util.$("pin-repeat").select(); return; }
    }
    const nextPin = mode === "remove" ? "" : fresh;
    Editor.sync();
    while (Saver.inFlight) await Saver.inFlight;
    // The store under the PIN it had, kept before it is sealed under another.
    if (mode !== "set") Backups.before("before-pin-change");
    const s = Doc.settings;
    const before = { pin: Doc.pin, has_pin: s.has_pin, auto: s.auto_lock_minutes };
    s.has_pin = nextPin !== "";
    if (mode === "set" && !before.auto) s.auto_lock_minutes = Doc.DEFAULT_AUTO_LOCK;
    if (mode === "remove") s.auto_lock_minutes = 0;
    Doc.pin = nextPin;
    Doc.touchSettings();
    Saver.dirty = true;
    Util.$("pin-submit").disabled = true;
    const ok = await Saver.saveAll();
    Util.$("pin-submit").disabled = false;
    if (!ok) {
      // The host keeps what it was last sent for its closing save: send it the
      // old PIN again, so that the change the user was told failed is not made.
      Doc.pin = before.pin;
      s.has_pin = before.has_pin;
      s.auto_lock_minutes = before.auto;
      Doc.touchSettings();
      const reason = Saver.lastError;
      Saver.dirty = true;
      Saver.saveNow();
      error.textContent = t("pinChangeFailed", { e: reason });
      return;
    }
    this.paint();
    if (mode === "set") Welcome.pinChosen();
    Util.$("pin-dialog").close();
    Toast.show(t({ set: "pinSetDone", change: "pinChangedDone", remove: "pinRemovedDone" }[mode]));
  },

  async createShortcuts() {
    const out = Util.$("shortcuts-result");
    out.textContent = "…";
    out.classList.remove("is-error");
    const result = await Host.call("createShortcuts");
    if (result.success) {
      out.textContent = Util.t("shortcutsDone");
    } else {
      out.classList.add("is-error");
      const text = Host.errorText(result);
      out.textContent = /windows/i.test(text) ? Util.t("shortcutsWindowsOnly") : Util.t("shortcutsFailed", { e: text });
    }
  },

  openWipe() {
    Util.$("wipe-text").textContent = Util.t("wipeText", { w: Util.t("wipeWord") });
    Util.$("wipe-word").value = "";
    Util.$("wipe-error").textContent = "";
    Util.$("wipe-submit").disabled = true;
    if (Util.$("settings-dialog").open) Util.$("settings-dialog").close();
    this.openDialog("wipe-dialog");
    Util.$("wipe-word").focus();
  },

  wipeWordMatches() {
    return Util.$("wipe-word").value.trim().toLocaleUpperCase() === Util.t("wipeWord").toLocaleUpperCase();
  },

  async submitWipe(event) {
    event.preventDefault();
    if (!this.wipeWordMatches()) return;
    Util.$("wipe-submit").disabled = true;
    Saver.halt();
    while (Saver.inFlight) await Saver.inFlight;
    const result = await Host.call("resetData");
    if (!result.success) {
      Util.$("wipe-error").textContent = Util.t("wipeFailed") + (result.error ? " " + result.error : "");
      Util.$("wipe-submit").disabled = false;
      Saver.resume();
      return;
    }
    Util.$("wipe-dialog").close();
    BackupView.forget();
    Saver.reset();
    Lock.failedUnlocks = 0;
    Lock.unlockBlockedUntil = 0;
    Lock.clearViews();
    await Lock.start();
    Toast.show(Util.t("wipedDone"));
  },
};

window.Settings = Settings;
