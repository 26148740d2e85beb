// Earlier versions of each note, kept in the note as `versions`, oldest
// first. A version is coded as what changed, not as a copy:
//
//   [time, check, titleLength, ...delta]
//
// time: when that text was last edited; delta (see text_delta.js): what turns
// a newer text into the version's title and text run together (the title is
// the first titleLength characters); check: a check of that text, so that a
// damaged entry is found and never shown. The newest two versions are coded
// against the note's own text, every older one against its newer neighbour,
// as revision-control systems keep history. So a version costs about what
// changed; and a save of an edited note re-codes only those two, by composing
// one delta (the note's text now → its text as last coded) into each.
//
// Stored, a note's versions are two entries: the newest version as above,
// and all the others deflated into one pack (version_pack.js) with the note's
// text as the dictionary. So a damaged entry loses that version, or the pack
// its versions, never the note, and never the other entry.
//
// Documents of earlier pages hold whole copies, { title, body, time }, or
// every version coded on its own as above: they open, show and restore as
// before. From the first save after an unlock on they are stored anew, after
// a backup of the store as it was: the notes that save sends at once, the
// others a few at a time while the page is idle.
//
// An editing session starts when a note is opened in the editor. When it ends
// (another note is opened, the notes are locked, the window closes) the text
// the session started from becomes a version, if the text changed; while one
// edits for long, one more every 10 minutes. So the versions are the texts a
// note had before, never the current one. The title is part of the text: a
// change of the title alone makes a version too. A session that started from
// nothing (a new note) leaves none: an empty version brings nothing back.
//
// Bounds, so the document can't grow without end: at most 20 versions per
// note, and at most 256 K characters of text kept for them per note (what a
// version costs as stored: the characters its delta puts in, or a whole
// copy's title and text); the oldest go first. The newest version is kept
// even when it alone is larger. Entries of `versions` that are not versions
// this page knows (of a later version of it) stay, first, and count for
// neither bound.
"use strict";

const History = {
  MAX_VERSIONS: 20,
  MAX_CHARS: 256 * 1024,
  INTERVAL_MS: 10 * 60000,
  AGAINST_NOW: 2,     // the newest versions coded against the note's own text
  SLICE_MS: 8,        // the work of one slice of the coding anew of whole copies

  session: null, // { note, title, body, updated, since }: the text the session started from
  // note → { title, body }: the text its newest versions are coded against,
  // from the moment it could first change (an editor session, a restore) on.
  coded: new WeakMap(),
  // document → its notes with whole copies still to code anew, a few at a
  // time (weak, so that a locked page holds none of them)
  waiting: new WeakMap(),
  backedUp: new WeakSet(), // documents backed up before their whole copies were first coded anew
  timer: 0,

  // A whole copy, as earlier pages stored versions.
  isVersion(v) {
    return !!v && typeof v === "object" && typeof v.title === "string" && typeof v.body === "string"
      && typeof v.time === "number";
  },

  isCoded(e) {
    return Array.isArray(e) && e.length >= 3 && typeof e[0] === "number" && typeof e[1] === "string"
      && Number.isSafeInteger(e[2]) && e[2] >= 0;
  },

  // A pack counts once the page can read it; until then it stays as it is,
  // as entries of a later page do.
  isPack(e) { return VersionPack.isPack(e) && VersionPack.available(); },

  known(e) { return this.isVersion(e) || this.isCoded(e) || this.isPack(e); },

  // A whole copy with nothing more: coded anew. One with members of a later
  // page stays as it is, its members with it.
  isPlainCopy(e) { return this.isVersion(e) && Object.keys(e).length === 3; },

  hasCopies(note) { return Array.isArray(note.versions) && note.versions.some((e) => this.isPlainCopy(e)); },

  // Whether a note's versions are stored in an earlier page's form: whole
  // copies, or more than one entry besides a pack and the newest version.
  needsUpgrade(note) {
    if (this.hasCopies(note)) return true;
    const entries = (Array.isArray(note.versions) ? note.versions : []).filter((e) => this.known(e));
    if (entries.length < 2) return false;
    return !(entries.length === 2 && this.isPack(entries[0]) && !this.isPack(entries[1]));
  },

  text(v) { return v.title + v.body; },

  // The text the note's newest versions are coded against.
  base(note) { return this.coded.get(note) || note; },

  // The note's versions, oldest first, as { title, body, time }; damaged
  // entries and those coded through them left out. Each also tells its stored
  // entry and what it was decoded from: "now", or the newer version.
  decode(note) {
    const entries = Array.isArray(note.versions) ? note.versions : [];
    const base = this.base(note);
    const out = [];   // newest first
    let next;         // the next newer version: undefined for none yet, null when damaged
    let known = 0;    // versions met so far, from the newest
    for (let i = entries.length - 1; i >= 0; i--) {
      const e = entries[i];
      if (!this.known(e)) continue;
      known++;
      if (this.isVersion(e)) {
        next = { title: e.title, body: e.body, time: e.time, entry: e, from: null };
        out.push(next);
        continue;
      }
      // The newest two against the note's text, the others against their
      // neighbour; failing that (an entry lost before it), the other of
      // the two, then newer whole copies (texts an earlier page kept as
      // versions after this one had coded these).
      const tries = known <= this.AGAINST_NOW ? [base, next] : [next, base];
      for (const v of out) if (this.isVersion(v.entry)) tries.push(v);
      // A pack also against any newer version: an earlier page that edited
      // the note kept the text the pack was coded against as a version.
      if (this.isPack(e)) for (const v of out) if (!tries.includes(v)) tries.push(v);
      next = null;
      for (const from of tries) {
        const found = from && (this.isPack(e) ? this.decodePack(e, from, from === base ? "now" : from)
          : this.decodeOne(e, from));
        if (!found) continue;
        if (Array.isArray(found)) {
          out.push(...found);
          next = found.complete ? found[found.length - 1] : null;
        } else {
          next = Object.assign(found, { entry: e, from: from === base ? "now" : from });
          out.push(next);
        }
        break;
      }
    }
    return out.reverse();
  },

  // The versions of a pack read against a text, newest first, each with its
  // entry and what it was decoded from; `complete` false when a row failed
  // (the older ones are lost with it). Null when the pack does not open
  // against that text.
  decodePack(pack, from, tag) {
    const rows = VersionPack.read(pack, this.text(from));
    if (!rows) return null;
    const out = [];
    out.complete = true;
    let newer = from;
    for (let k = rows.length - 1; k >= 0; k--) {
      const row = rows[k];
      const v = this.isVersion(row) ? { title: row.title, body: row.body, time: row.time }
        : this.decodeOne(row, newer, k === rows.length - 1);
      if (!v) {
        out.complete = false;
        break;
      }
      out.push(Object.assign(v, { entry: row, from: this.isVersion(row) ? null : newer === from ? tag : newer }));
      newer = v;
    }
    return out.length ? out : null;
  },

  // The note's versions this page can show, oldest first.
  of(note) { return this.decode(note); },

  // Stored entries for a note's versions (decoded, oldest first), with its
  // text now; an entry still against what it was decoded from stays as it is.
  code(note, versions) {
    const same = this.base(note) === note || this.text(this.base(note)) === this.text(note);
    const texts = versions.map((v) => this.text(v));
    const now = this.text(note);
    return versions.map((v, i) => {
      const againstNow = versions.length - i <= this.AGAINST_NOW;
      if (v.entry && this.isCoded(v.entry) && (againstNow ? v.from === "now" && same : v.from === versions[i + 1])) {
        return v.entry;
      }
      if (v.entry && this.isVersion(v.entry) && !this.isPlainCopy(v.entry)) return v.entry;
      return this.entry(v, againstNow ? now : texts[i + 1]);
    });
  },

  // The characters an entry keeps of its version's text.
  cost(entry) {
    if (this.isVersion(entry)) return entry.title.length + entry.body.length;
    let n = 0;
    for (let i = 3; i < entry.length; i++) if (typeof entry[i] === "string") n += entry[i].length;
    return n;
  },

  // Sets the note's versions (decoded, oldest first) in the stored form.
  store(note, versions) {
    this.keep(note, this.code(note, versions.slice(-this.MAX_VERSIONS)));
  },

  // Sets the note's version entries (oldest first, each coded on its own),
  // without the oldest past the bounds; entries of other kinds stay, first.
  // Dropping the oldest changes no other entry: none is coded against an
  // older one. Stored as the pack of all but the newest and the newest, once
  // the page has its deflate library (until then each on its own).
  keep(note, entries) {
    const others = (Array.isArray(note.versions) ? note.versions : []).filter((e) => !this.known(e));
    let drop = Math.max(0, entries.length - this.MAX_VERSIONS);
    let chars = 0;
    for (let i = drop; i < entries.length; i++) chars += this.cost(entries[i]);
    while (entries.length - drop > 1 && chars > this.MAX_CHARS) chars -= this.cost(entries[drop++]);
    let kept = drop ? entries.slice(drop) : entries;
    if (this.needsUpgrade(note)) this.backUpBeforeUpgrade();
    if (kept.length > 1 && VersionPack.available()) {
      kept = [VersionPack.write(kept.slice(0, -1), this.text(note)), kept[kept.length - 1]];
    }
    note.versions = others.concat(kept);
    this.coded.set(note, { title: note.title, body: note.body });
  },

  // A backup of the store as it was, before the first save that stores its
  // versions anew (once per unlock).
  backUpBeforeUpgrade() {
    if (!Doc.data || this.backedUp.has(Doc.data)) return;
    this.backedUp.add(Doc.data);
    Backups.before("before-upgrade");
  },

  // An entry for a version coded against a text.
  entry(version, against) {
    const text = this.text(version);
    return [version.time, TextDelta.check(text, version.title.length), version.title.length,
      ...TextDelta.encode(against, text)];
  },

  // The version an entry codes against a text, or null. A row of a pack
  // but its newest is checked through its pack (`checked` false).
  decodeOne(e, from, checked = true) {
    if (!this.isCoded(e)) return null;
    const text = TextDelta.apply(this.text(from), e.slice(3));
    if (text === null || e[2] > text.length || (checked && TextDelta.check(text, e[2]) !== e[1])) return null;
    return { title: text.slice(0, e[2]), body: text.slice(e[2]), time: e[0] };
  },

  // A note's versions of an earlier page's form stored anew (whole copies are
  // coded even without the deflate library; packing waits for it).
  upgrade(note) {
    if (!this.needsUpgrade(note) || (!VersionPack.available() && !this.hasCopies(note))) return;
    this.store(note, this.decode(note));
    Doc.touch(note);
  },

  // Before a save: whole copies coded anew, after a backup of the store as it
  // was (once per unlock); then the newest versions of every edited note
  // re-coded against its text now.
  beforeSave() {
    try {
      this.prepareSave();
    } catch (e) {
      console.error("History: versions not coded anew:", e); // the save itself goes on
    }
  },

  prepareSave() {
    if (!Doc.isOpen || Doc.readOnly) return;
    const changed = [...Doc.changed].filter((n) => !(n instanceof KeptEntry));
    const data = Doc.data;
    if (!this.waiting.has(data)) this.waiting.set(data, Doc.notes.filter((n) => this.needsUpgrade(n)));
    for (const note of changed) this.upgrade(note);
    if (this.upgrading()) this.upgradeLater(data);
    for (const note of changed) this.recode(note);
    // A save of the whole document (the host's copy unknown: a save refused,
    // notes kept unsaved through a lock) comes when which notes changed is
    // no longer known: every note whose text moved since it was coded.
    if (!Doc.base) {
      for (const note of Doc.notes) {
        const was = this.coded.get(note);
        if (was && (was.title !== note.title || was.body !== note.body)) this.recode(note);
      }
    }
  },

  // Whether versions of the open document still wait to be stored anew.
  upgrading() { return Doc.isOpen && (this.waiting.get(Doc.data) || []).length > 0; },

  // Stores anew the versions of the notes still waiting, a slice at a time,
  // each slice's notes saved with the next save; first the deflate library
  // (without it they stay as they are: every earlier form opens and works).
  upgradeLater(data) {
    if (this.timer) return;
    if (!VersionPack.available()) {
      Library.load("deflate").then(() => this.upgradeLater(data), () => this.waiting.set(data, []));
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = 0;
      if (Doc.data !== data || Doc.readOnly) return;
      const waiting = this.waiting.get(data);
      const until = Date.now() + this.SLICE_MS;
      while (waiting.length && Date.now() < until) this.upgrade(waiting.pop());
      Saver.markDirty();
      if (waiting.length) this.upgradeLater(data);
    }, 0);
  },

  // The note's newest versions, coded against its text as last coded,
  // re-coded against its text now: one delta between the two, composed into each.
  recode(note) {
    const was = this.coded.get(note);
    if (!was) return;
    const before = this.text(was), now = this.text(note);
    if (before === now || !Array.isArray(note.versions)) {
      this.coded.set(note, { title: note.title, body: note.body });
      return;
    }
    const back = TextDelta.encode(now, before);
    const entries = note.versions.slice();
    for (let i = entries.length - 1, known = 0; i >= 0 && known < this.AGAINST_NOW; i--) {
      const e = entries[i];
      if (!this.known(e)) continue;
      known++;
      if (this.isPack(e)) {
        // Its newest row re-coded, and the pack deflated against the text now;
        // one that does not open (damaged) stays as it is.
        const rows = VersionPack.read(e, before);
        if (!rows) continue;
        rows[rows.length - 1] = this.recodeEntry(rows[rows.length - 1], back, before, now);
        entries[i] = VersionPack.write(rows, now);
        continue;
      }
      entries[i] = this.recodeEntry(e, back, before, now);
    }
    note.versions = entries;
    this.coded.set(note, { title: note.title, body: note.body });
  },

  // An entry coded against `before`, coded against `now` (`back` turns now
  // into before); a whole copy, or a damaged entry, stays as it is.
  recodeEntry(e, back, before, now) {
    const needs = this.isCoded(e) ? TextDelta.needs(e.slice(3)) : -1;
    if (needs < 0 || needs > before.length) return e;
    return e.slice(0, 3).concat(TextDelta.compose(back, e.slice(3), now.length));
  },

  begin(note) {
    if (note && !this.coded.has(note)) this.coded.set(note, { title: note.title, body: note.body });
    this.session = note
      ? { note, title: note.title, body: note.body, updated: note.updated, since: Date.now() }
      : null;
  },

  // After an edit of the session's note: a version every 10 minutes of editing.
  edited(note) {
    const s = this.session;
    if (!s || s.note !== note || Date.now() - s.since < this.INTERVAL_MS) return;
    this.keepSessionStart();
    this.begin(note);
  },

  // The session ends: its starting text becomes a version if the text changed.
  end() {
    this.keepSessionStart();
    this.session = null;
  },

  // A cut without leaving the note (the window is closing, but may yet stay).
  cut() {
    const note = this.session && this.session.note;
    this.end();
    if (note) this.begin(note);
  },

  keepSessionStart() {
    const s = this.session;
    if (!s || (s.note.title === s.title && s.note.body === s.body)) return;
    if (s.title === "" && s.body === "") return;
    if (!Doc.notes.includes(s.note)) return; // deleted for good meanwhile
    this.add(s.note, { title: s.title, body: s.body, time: s.updated });
  },

  add(note, version) {
    if (Array.isArray(note.versions) && note.versions.length) this.loadLibrary(); // a second version: packed
    const added = this.addCoded(note, version);
    if (added === "same") return;
    if (!added) {
      const versions = this.decode(note);
      const last = versions[versions.length - 1];
      if (last && last.title === version.title && last.body === version.body) return;
      this.store(note, versions.concat([version]));
    }
    Doc.touch(note);
    Saver.markDirty();
  },

  // A version added to coded entries, re-coding only the newest two: the
  // newest now is coded against the note's text, the one before it against
  // the new newest. False when that can't be done so (an earlier form, the
  // newest two not decoded), "same" when the version is the newest already;
  // then nothing was changed.
  addCoded(note, version) {
    // Entries of an earlier form are all decoded (and checked) first: only
    // versions found whole go into a pack, where the older ones carry no check.
    if (this.needsUpgrade(note)) return false;
    const base = this.base(note);
    const entries = this.expand(note, base);
    if (!entries || entries.some((e) => !this.isCoded(e))) return false;
    const n = entries.length;
    const newest = n > 0 ? this.decodeOne(entries[n - 1], base) : null;
    const second = n > 1 ? this.decodeOne(entries[n - 2], base) : null;
    if ((n > 0 && !newest) || (n > 1 && !second)) return false;
    if (newest && newest.title === version.title && newest.body === version.body) return "same";
    const now = this.text(note);
    const out = entries.slice();
    if (second) out[n - 2] = this.entry(second, this.text(newest));
    if (newest) out[n - 1] = this.text(base) === now ? entries[n - 1] : this.entry(newest, now);
    out.push(this.entry(version, now));
    this.keep(note, out);
    return true;
  },

  // The note's version entries with a pack before the newest read against
  // the text it is coded against, oldest first; null when a pack is elsewhere
  // or does not open so (then the versions are decoded the long way).
  expand(note, base) {
    const entries = (Array.isArray(note.versions) ? note.versions : []).filter((e) => this.known(e));
    const out = [];
    for (const [i, e] of entries.entries()) {
      if (!this.isPack(e)) {
        out.push(e);
        continue;
      }
      const rows = i === entries.length - 2 ? VersionPack.read(e, this.text(base)) : null;
      if (!rows) return null;
      out.push(...rows);
    }
    return out;
  },

  // Whether a document can be opened: one that holds packed versions waits
  // for the deflate library (false when it could not be loaded); one with
  // notes of more than one version starts loading it, as storing them will
  // need it.
  async ready(data) {
    if (VersionPack.available()) return true;
    const notes = data && Array.isArray(data.notes) ? data.notes : [];
    const versions = (n) => (n && Array.isArray(n.versions) ? n.versions : []);
    if (notes.some((n) => versions(n).some((e) => VersionPack.isPack(e)))) {
      try {
        await Library.load("deflate");
        return true;
      } catch {
        return false;
      }
    }
    if (notes.some((n) => versions(n).length > 1)) this.loadLibrary();
    return true;
  },

  // The deflate library, loaded in the background (tried again on the next need).
  loadLibrary() {
    if (!VersionPack.available()) Library.load("deflate").catch(() => {});
  },

  // Whether a version's title and text are both the note's own now.
  sameAsNow(note, version) {
    return version.title === note.title && version.body === note.body;
  },

  // The labels of versions listed newest first: their times, told apart when
  // two would read the same (to the second, then numbered).
  labels(versions) {
    const minutes = versions.map((v) => Util.formatDate(v.time, true));
    const seconds = versions.map((v, i) => (minutes.filter((m) => m === minutes[i]).length > 1
      ? Util.formatDate(v.time, true, true) : minutes[i]));
    return seconds.map((label, i) => {
      const same = seconds.filter((s) => s === label).length;
      if (same < 2) return label;
      // Numbered from the oldest of them: the newest, listed first, has the highest number.
      const later = seconds.slice(0, i).filter((s) => s === label).length;
      return label + " (" + (same - later) + ")";
    });
  },

  // Makes a version the note's text; the text it had becomes a version itself,
  // so the restore can be undone the same way.
  restore(note, version) {
    if (this.session && this.session.note === note) this.keepSessionStart();
    this.add(note, { title: note.title, body: note.body, time: note.updated });
    note.title = version.title;
    note.body = version.body;
    note.updated = Date.now();
    Doc.touch(note);
    Saver.markDirty();
    this.begin(note);
  },
};

window.History = History;
