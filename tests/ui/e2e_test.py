"""End-to-end: the real desktop program under Xvfb, typed into with xdotool.

Needs Xvfb, xdotool and python3-cryptography, and a built
build/release/src/desktop/orvenda; a missing one fails the run. With SCREENSHOTS=1 it
also writes the README's screenshots, docs/screenshots/*.png (needs imagemagick's import).
"""
import base64
import hashlib
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "window"))
sys.path.insert(0, str(ROOT / "tests" / "ui"))
sys.path.insert(0, str(ROOT / "bench"))
from x11_close import request_close  # noqa: E402
import sample_notes  # noqa: E402
APP = ROOT / "build" / "release" / "src" / "desktop" / "orvenda"
# The test build whose file dialogs answer from a folder (src/desktop/scripted_dialogs.cpp).
SCRIPTED_APP = ROOT / "build" / "release" / "src" / "desktop" / "orvenda-scripted-dialogs"
CLI = ROOT / "build" / "release" / "src" / "cli" / "orvenda-cli"
DISPLAY = ":" + os.environ.get("E2E_DISPLAY", "91")

try:
    from cryptography.fernet import Fernet
except ImportError:  # pragma: no cover
    Fernet = None

# Where the History button sits in a window of the default size, for the screenshots.
HISTORY_BUTTON = ("829", "30")
# Where the Settings button sits.
SETTINGS_BUTTON = ("292", "29")
TOOLS = ("Xvfb", "xdotool") + (("import",) if os.environ.get("SCREENSHOTS") == "1" else ())
MISSING = [tool for tool in TOOLS if not shutil.which(tool)]


def many_notes(count):
    now = int(time.time() * 1000)
    return {"settings": {"lang": "en", "theme": "light", "has_pin": False}, "notes": [
        {"id": f"n{i}", "title": f"Note {i}", "body": "Заметка о встрече и планах на неделю. " * 25,
         "created": now - i * 60000, "updated": now - i * 60000, "pinned": False} for i in range(count)]}


BIG_NOTES = 4000


def write_enex(path, count, image_bytes):
    """An Evernote export of `count` notes, each with a checklist, a table and an image of `image_bytes`."""
    image = base64.encodebytes(bytes(range(256)) * (image_bytes // 256) + bytes(image_bytes % 256)).decode()
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<en-export application="Evernote" version="10.70">\n')
        for i in range(count):
            out.write(f"<note><title>Big {i}</title><created>20240102T030405Z</created><tag>work</tag><content><![CDATA["
                      f"<en-note><div>Agenda {i} &amp; the plan</div><ul style=\"--en-todo:true;\">"
                      f"<li style=\"--en-checked:true;\"><div>Book the room</div></li><li><div>Invite</div></li></ul>"
                      f"<table><tr><td>Anna</td><td>Lead</td></tr></table><en-media hash=\"00\" type=\"image/png\"/>"
                      f"</en-note>]]></content><resource><data encoding=\"base64\">{image}</data><mime>image/png</mime>"
                      f"<resource-attributes><file-name>photo{i}.png</file-name></resource-attributes></resource></note>\n")
        out.write("</en-export>\n")


def sidebar_foot():
    """The pixels where an import's progress shows, over the sidebar's foot."""
    from x11_capture import Screen
    screen = Screen(DISPLAY)
    pixels = screen.grab(12, 520, 296, 120)
    screen.close()
    return pixels


def open_store(home, pin):
    folder = Path(home) / ".config" / "Orvenda"
    meta = json.loads((folder / "app_meta.json").read_text())
    key = base64.urlsafe_b64encode(
        hashlib.pbkdf2_hmac("sha256", pin.encode(), bytes.fromhex(meta["salt"]), 100000, 32))
    return json.loads(Fernet(key).decrypt((folder / "secure_notes.enc").read_text().strip()))


class DesktopProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if MISSING or Fernet is None or not APP.exists():
            raise RuntimeError(f"needs Xvfb, xdotool, cryptography and a built app (missing: {MISSING})")
        # No autorepeat: a key whose release xdotool sends late on a busy machine
        # would otherwise be typed twice (seen: "GGroceries").
        cls.xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1100x720x24", "-nolisten", "tcp",
                                     "-ardelay", "60000"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(10)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvenda-e2e-")
        self.env = dict(os.environ, HOME=self.home, DISPLAY=DISPLAY)
        self.app = None

    def tearDown(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait(10)

    def doCleanups(self):
        super().doCleanups()
        shutil.rmtree(self.home, ignore_errors=True)

    def start_app(self, wait_for_page=True, exe=APP):
        self.app = subprocess.Popen([str(exe)], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    text=True, encoding="utf-8")
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=lambda out, lines: [lines.put(l.rstrip("\n")) for l in out] and None,
                         args=(self.app.stdout, self.lines), daemon=True).start()
        deadline = time.time() + 20
        while time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid)],
                                   env=self.env, capture_output=True, text=True)
            if found.stdout.strip():
                break
            time.sleep(0.3)
        else:
            self.fail("the window did not appear")
        self.window = found.stdout.split()[0]
        if wait_for_page:
            self.wait_for_line("Unlocked storage successfully")
            time.sleep(0.5)  # the page shows the list

    def wait_for_line(self, text, timeout=30):
        deadline = time.time() + timeout
        while not any(text in line for line in self.seen):
            self.seen.append(self.lines.get(timeout=max(0.01, deadline - time.time())))

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def close_app(self, route=signal.SIGTERM):
        if route == "close request":
            request_close(DISPLAY, self.window)
        else:
            self.app.send_signal(route)
        self.assertEqual(self.app.wait(20), 0)

    def import_document(self, document, pin=""):
        source = Path(self.home) / "import.json"
        source.write_text(json.dumps(document, ensure_ascii=False), encoding="utf-8")
        subprocess.run([str(CLI), "import", "--replace", str(source)], input=pin + "\n", text=True,
                       env=self.env, check=True, capture_output=True)

    def screenshot(self, name):
        if os.environ.get("SCREENSHOTS") != "1":
            return
        out = ROOT / "docs" / "screenshots" / name
        out.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", "-crop", "1000x680+0+0", "+repage", str(out)],
                       env=self.env, check=True)

    def look(self, name):
        """With E2E_LOOK=folder, the screen as folder/name.png, to be looked at."""
        folder = os.environ.get("E2E_LOOK")
        if not folder:
            return
        from x11_capture import Screen
        screen = Screen(DISPLAY)
        width, height = 1100, 720
        pixels = screen.grab(0, 0, width, height)  # 32-bit BGRX rows
        screen.close()
        rows = b"".join(b"\0" + bytes(pixels[y * width * 4 + x * 4 + c] for x in range(width) for c in (2, 1, 0))
                        for y in range(height))
        chunk = lambda kind, data: (len(data).to_bytes(4, "big") + kind + data
                                    + zlib.crc32(kind + data).to_bytes(4, "big"))
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big") + b"\x08\x02\0\0\0")
               + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
        Path(folder).mkdir(parents=True, exist_ok=True)
        (Path(folder) / f"{name}.png").write_bytes(png)

    def test_typed_note_is_sealed_in_the_store(self):
        self.start_app()
        self.xdo("windowfocus", "--sync", self.window)  # no window manager runs here
        self.xdo("key", "--clearmodifiers", "ctrl+n")
        time.sleep(0.5)
        self.xdo("type", "--delay", "20", "Typed title")
        self.xdo("key", "Return")
        self.xdo("type", "--delay", "20", "typed through the real window")
        time.sleep(2)  # the debounced save
        self.close_app()
        notes = open_store(self.home, "")["notes"]
        self.assertEqual([(n["title"], n["body"]) for n in notes], [("Typed title", "typed through the real window")])

    def test_text_typed_just_before_any_close_is_in_the_store(self):
        routes = ["close request", signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
        for size in (3, 10000):
            for route in routes:
                with self.subTest(notes=size, route=str(route)):
                    self.tearDown()
                    shutil.rmtree(Path(self.home) / ".config", ignore_errors=True)
                    self.import_document(many_notes(size))
                    self.start_app()
                    self.xdo("windowfocus", "--sync", self.window)
                    self.xdo("key", "--clearmodifiers", "ctrl+n")
                    time.sleep(0.3)
                    self.xdo("type", "--delay", "15", "last words")
                    self.close_app(route)  # within a few milliseconds of the last key
                    notes = open_store(self.home, "")["notes"]
                    self.assertEqual(len(notes), size + 1)
                    self.assertEqual([n["title"] for n in notes if not n["title"].startswith("Note ")], ["last words"])

    def test_a_killed_page_process_comes_back_to_the_lock_screen_and_loses_nothing_saved(self):
        document = many_notes(2)
        document["settings"]["has_pin"] = True
        self.import_document(document, pin="2468")
        self.start_app(wait_for_page=False)
        time.sleep(2)
        self.xdo("windowfocus", "--sync", self.window)

        def unlock():
            self.xdo("type", "--delay", "20", "2468")
            self.xdo("key", "Return")
            self.wait_for_line("Unlocked storage successfully")
            self.seen.clear()
            time.sleep(0.5)

        unlock()
        self.xdo("key", "--clearmodifiers", "ctrl+n")
        time.sleep(0.3)
        self.xdo("type", "--delay", "20", "saved before the crash")
        time.sleep(2.5)  # the save a second after typing stops
        self.wait_for_line("Saved 3 notes to disk successfully")
        for pid in subprocess.run(["pgrep", "-P", str(self.app.pid), "WebKitWebProces"], capture_output=True,
                                  text=True).stdout.split():
            os.kill(int(pid), signal.SIGKILL)
        self.wait_for_line("[Host] The page's process ended (it crashed); reloading the page.")
        self.wait_for_line("[Host] Force save completed successfully.")
        time.sleep(2)
        unlock()  # the lock screen again: the session was forgotten
        self.close_app()
        titles = [n["title"] for n in open_store(self.home, "2468")["notes"]]
        self.assertEqual(titles, ["Note 0", "Note 1", "saved before the crash"])

    def test_a_save_under_way_when_the_page_dies_locks_or_closes_is_never_undone(self):
        document = many_notes(10000)
        document["settings"]["has_pin"] = True
        self.import_document(document, pin="2468")
        folder = Path(self.home) / ".config" / "Orvenda"
        self.start_app(wait_for_page=False)
        time.sleep(2)
        self.xdo("windowfocus", "--sync", self.window)

        def unlock_type_and_save(words):
            self.xdo("type", "--delay", "20", "2468")
            self.xdo("key", "Return")
            self.wait_for_line("Unlocked storage successfully")
            self.seen.clear()
            time.sleep(3)  # the page takes in the 10,000 notes and shows them
            self.xdo("key", "Return")  # from the list into the first note's text
            self.xdo("type", "--delay", "20", words)
            self.xdo("key", "--clearmodifiers", "ctrl+s")  # the page takes keys in order: it saves them

        # The page dies while the host writes its save.
        unlock_type_and_save("alpha1 ")
        deadline = time.time() + 10
        while not any(".tmp-" in f.name for f in folder.iterdir()) and time.time() < deadline:
            time.sleep(0.001)
        for pid in subprocess.run(["pgrep", "-P", str(self.app.pid), "WebKitWebProces"], capture_output=True,
                                  text=True).stdout.split():
            os.kill(int(pid), signal.SIGKILL)
        self.wait_for_line("[Host] Force save completed successfully.")
        time.sleep(2)
        # It locks, and then closes, while its save is under way.
        unlock_type_and_save("bravo2 ")
        self.xdo("key", "--clearmodifiers", "ctrl+l")
        time.sleep(2)
        unlock_type_and_save("charlie3 ")
        self.close_app()
        notes = open_store(self.home, "2468")["notes"]
        found = {w: [(n["id"], "title" if w in n["title"] else "body") for n in notes if w in n["title"] + n["body"]]
                 for w in ("alpha1", "bravo2", "charlie3")}
        self.assertEqual(found, {w: [("n0", "body")] for w in ("alpha1", "bravo2", "charlie3")})

    def test_dark_theme_from_an_imported_document(self):
        now = int(time.time() * 1000)
        document = {"settings": {"lang": "en", "theme": "dark", "has_pin": False}, "notes": [
            {"id": "1", "title": "Welcome", "body": "Notes stay on this computer, sealed with your PIN.",
             "created": now - 3600000, "updated": now - 60000, "pinned": True},
            {"id": "2", "title": "Ideas", "body": "A calm place for plain text.", "created": now - 86400000,
             "updated": now - 7200000, "pinned": False},
        ]}
        source = Path(self.home) / "import.json"
        source.write_text(json.dumps(document))
        subprocess.run([str(CLI), "import", "--replace", str(source)], input="\n", text=True,
                       env=self.env, check=True, capture_output=True)
        self.start_app()
        self.close_app()
        self.assertEqual(open_store(self.home, "")["settings"]["theme"], "dark")

    def test_tag_trash_restore_and_tick_through_the_keyboard(self):
        self.start_app()
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.25) for name in names]
        typed = lambda text: self.xdo("type", "--delay", "20", "--", text)
        keys("ctrl+n")
        typed("Groceries")
        keys("Tab")                # the tag field
        typed("Shopping")
        keys("Return", "Tab")      # tag added; on to the text
        typed("- [ ] milk")
        keys("Return")
        typed("- [ ] bread")
        keys("ctrl+f", "Return")   # the list, with the note chosen
        keys("Delete")             # to Trash; focus on New note
        keys("Tab", "Tab", "Return")  # All notes, Trash: the list of Trash
        keys("Tab", "Tab", "Return")  # reading view button, Restore: the note opens among all notes
        keys("ctrl+e", "Tab", "space")  # reading view, the first checkbox ticked
        time.sleep(1.5)
        self.close_app()
        notes = open_store(self.home, "")["notes"]
        self.assertEqual(len(notes), 1)
        self.assertEqual(notes[0]["title"], "Groceries")
        self.assertEqual(notes[0]["tags"], ["Shopping"])
        self.assertNotIn("deleted", notes[0])
        self.assertEqual(notes[0]["body"], "- [x] milk\n- [ ] bread")

    def test_undo_in_the_fields_and_safe_defaults_typed_in_the_real_window(self):
        now = int(time.time() * 1000)
        note = lambda id, **more: {"id": id, "title": id, "body": "", "created": now - 60000, "updated": now - 60000,
                                   "pinned": False, **more}
        self.import_document({"settings": {"lang": "en", "theme": "light", "has_pin": False},
                              "notes": [note("Kept"), note("Old", deleted=now - 1000)]})
        self.start_app()
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.25) for name in names]
        typed = lambda text: self.xdo("type", "--delay", "20", "--", text)
        keys("ctrl+n")
        typed("Plan B")
        keys("ctrl+z", "Return")       # " B" taken back; on to the text
        typed("buy milk")
        keys("ctrl+a")
        typed("x")                     # the whole text replaced by one key...
        keys("ctrl+z", "ctrl+y", "ctrl+shift+z", "ctrl+z")  # ...and back, again (nothing more), back
        keys("shift+Tab")              # the tag field
        typed("home")
        keys("Return")
        typed("x")
        keys("BackSpace", "BackSpace")  # the typo gone, the chip only marked
        keys("BackSpace")               # the chip removed...
        keys("ctrl+z")                  # ...and back
        # Empty Trash asks with the focus on Cancel: Enter keeps the note.
        keys("ctrl+f", "shift+Tab", "Return")  # Trash, its list
        keys("shift+Tab", "Return")            # Empty Trash
        keys("Return")
        time.sleep(1.5)
        self.close_app()
        notes = {n["title"]: (n["body"], n.get("tags"), "deleted" in n) for n in open_store(self.home, "")["notes"]}
        self.assertEqual(notes, {"Kept": ("", None, False), "Old": ("", None, True), "Plan": ("buy milk", ["home"], False)})

    def test_a_clock_set_back_never_hastens_the_trash_purge(self):
        # The stamps are as an earlier run left them; this run's clock is right.
        now = int(time.time() * 1000)
        day = 86400000
        set_back = 1000000000000  # September 2001
        note = lambda id, created, updated, **more: {"id": id, "title": id, "body": "", "created": created,
                                                     "updated": updated, "pinned": False, **more}
        document = {"settings": {"lang": "en", "theme": "light", "has_pin": False}, "notes": [
            note("live", now - 2 * day, now - day),
            note("deleted with the clock set back", now - 2 * day, now - day, deleted=set_back),
            note("31 days in Trash", now - 50 * day, now - 40 * day, deleted=now - 31 * day),
            note("a day in Trash", now - 50 * day, now - 40 * day, deleted=now - day),
        ]}
        self.import_document(document)
        self.start_app()
        self.wait_for_line("[Host API] Saved ")  # the purge, saved
        self.close_app()
        notes = open_store(self.home, "")["notes"]
        self.assertEqual([n["id"] for n in notes], ["live", "deleted with the clock set back", "a day in Trash"])
        self.assertEqual(notes[1]["deleted"], set_back)

    def test_text_left_in_the_tag_field_is_a_tag_after_switching_notes_and_closing(self):
        self.start_app()
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.25) for name in names]
        typed = lambda text: self.xdo("type", "--delay", "20", "--", text)
        keys("ctrl+n")
        typed("First")
        keys("Tab")       # the tag field
        typed("switched")
        keys("ctrl+n")    # no Enter: on to a new note
        typed("Second")
        keys("Tab")
        typed("at close")
        self.close_app("close request")  # at once, no Enter either
        notes = open_store(self.home, "")["notes"]
        self.assertEqual({n["title"]: n.get("tags") for n in notes}, {"First": ["switched"], "Second": ["at close"]})

    def test_export_as_markdown_wipe_and_import_back_with_spelling_checked(self):
        now = int(time.time() * 1000)
        document = {"settings": {"lang": "en", "theme": "light", "has_pin": False, "spelling": "en"}, "notes": [
            {"id": "a", "title": "Groceries: \"weekly\"", "body": "- [ ] milk\n- [x] bread\n", "created": now - 86400000,
             "updated": now - 3600123, "pinned": True, "tags": ["Shopping", "дом"]},
            # From another tool's backup: created before year 1, edited after 9999.
            {"id": "b", "title": "Заметка о встрече", "body": "Обсудить план.\n\nВторник, 10:00", "created": -62198755200000,
             "updated": 253402300800999, "pinned": False, "tags": ["work"]},
            {"id": "c", "title": "", "body": "Untitled, first line\nsecond line", "created": now - 5000,
             "updated": now - 4000, "pinned": False},
            {"id": "d", "title": "In Trash", "body": "left out", "created": now, "updated": now, "pinned": False,
             "deleted": now},
            # The title and text of "b", with other tags, times and pin: a note of its own.
            {"id": "e", "title": "Заметка о встрече", "body": "Обсудить план.\n\nВторник, 10:00", "created": now - 7000,
             "updated": now - 6000, "pinned": True, "tags": ["home"]},
        ]}
        self.import_document(document)
        dialogs = Path(self.home) / "dialogs"
        dialogs.mkdir()
        self.env["ORVENDA_SCRIPTED_DIALOGS"] = str(dialogs)
        self.start_app(exe=SCRIPTED_APP)
        self.wait_for_line("[Host] Spelling checked in en_US.")
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.3) for name in names]

        def settings_button(tabs):
            self.xdo("mousemove", "--window", self.window, *SETTINGS_BUTTON, "click", "1")
            time.sleep(1.5)  # the dialog has put the focus on its first field
            keys(*["Tab"] * tabs)
            self.look(f"settings-{tabs}")
            keys("Return")

        settings_button(4)  # All notes as Markdown (Security comes before; no shortcuts on Linux)
        self.wait_for_line("[Host API] Exported a file: ")
        [archive] = dialogs.glob("*.zip")
        self.assertRegex(archive.name, r"^Orvenda notes \d{4}-\d\d-\d\d\.zip$")
        self.assertEqual(archive.stat().st_mode & 0o777, 0o600)
        with zipfile.ZipFile(archive) as packed:  # and so is each note unzip makes of it
            self.assertEqual({info.external_attr >> 16 for info in packed.infolist()}, {0o100600})
        keys("Escape")  # out of Settings

        # A backup beside the running app: the wipe takes it too.
        subprocess.run([str(CLI), "backup"], input="\n", text=True, env=self.env, check=True, capture_output=True)
        backups = Path(self.home) / ".config" / "Orvenda" / "backups"
        self.assertEqual(len(list(backups.glob("orvenda-backup-*-by-hand.zip"))), 1)
        settings_button(12)  # Wipe all data… (past Import a folder, the notebook's tag, Back up now, the one backup's Open and the second folder)
        self.xdo("type", "--delay", "20", "WIPE")
        keys("Return")
        self.wait_for_line("[Host API] Reset all app data and wiped encrypted container.")
        self.assertFalse(backups.exists())
        self.wait_for_line("[Host] Spelling checked in ru_RU, en_US.")  # a new store checks both
        time.sleep(1)

        (dialogs / "open.txt").write_text(str(archive) + "\n", encoding="utf-8")
        settings_button(6)  # Import notes…
        self.wait_for_line("[Host API] Read 4 files to import; 0 skipped.")
        time.sleep(0.5)
        keys("Return")  # the summary
        self.wait_for_line("[Host API] Saved 4 notes to disk successfully.")
        keys("ctrl+p")  # the print dialog, which the close below must not wait on
        time.sleep(1.5)
        self.close_app()

        peer = subprocess.run([sys.executable, str(ROOT / "tests" / "support" / "peer_open.py"),
                               str(Path(self.home) / ".config" / "Orvenda"), ""], capture_output=True, check=True)
        fields = lambda n: (n["title"], n["body"], n.get("tags", []), n["created"], n["updated"], n["pinned"])
        expected = [n for n in document["notes"] if "deleted" not in n]
        self.assertEqual(sorted(map(fields, json.loads(peer.stdout)["notes"])), sorted(map(fields, expected)))

    def test_an_evernote_file_chosen_in_the_open_dialog_its_progress_summary_and_undo(self):
        now = int(time.time() * 1000)
        here = {"id": "h", "title": "Already here", "body": "kept", "created": now - 5000, "updated": now - 4000,
                "pinned": False}
        self.import_document({"settings": {"lang": "en", "theme": "light", "has_pin": False}, "notes": [here]})
        dialogs = Path(self.home) / "dialogs"
        dialogs.mkdir()
        self.env["ORVENDA_SCRIPTED_DIALOGS"] = str(dialogs)
        fixtures = ROOT / "tests" / "data" / "import" / "enex"
        # And a notebook large enough to take more than a second: its progress shows.
        big = Path(self.home) / "Big notebook.enex"
        write_enex(big, BIG_NOTES, image_bytes=48000)  # 260 MB
        (dialogs / "open.txt").write_text("\n".join([str(fixtures / name) for name in (
            "test-checklist.enex", "test-encryption.enex", "test-noteWithPdf.enex")] + [str(big)]) + "\n", encoding="utf-8")
        backups = Path(self.home) / ".config" / "Orvenda" / "backups"
        before = len(list(backups.glob("*-before-import.zip")))
        self.start_app(exe=SCRIPTED_APP)
        self.wait_for_line("[Host] Spelling checked in")  # the page is wired up
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.3) for name in names]
        time.sleep(1)
        before_import = sidebar_foot()
        self.xdo("mousemove", "--window", self.window, *SETTINGS_BUTTON, "click", "1")
        time.sleep(1.5)
        keys(*["Tab"] * 6, "Return")  # Import notes…
        self.wait_for_line("[Host API] Started an import of ")
        # After a second, the progress over the sidebar's foot (no dialog's backdrop dims it).
        deadline = time.time() + 30
        while True:
            foot = sidebar_foot()
            if foot != before_import and max(foot) >= 250:
                break
            self.assertLess(time.time(), deadline, "the progress of the import never showed")
            time.sleep(0.1)
        self.look("enex-progress")
        self.wait_for_line("[Host API] Read 4 files to import; 0 skipped.", timeout=120)
        self.wait_for_line(f"[Host API] Saved {BIG_NOTES + 4} notes to disk successfully.", timeout=120)
        self.look("enex-summary")
        in_store = open_store(self.home, "")["notes"]
        self.assertEqual(len(in_store), BIG_NOTES + 4)
        self.assertEqual(sorted(n["title"] for n in in_store if not n["title"].startswith("Big ")),
                         ["Already here", "Encryption", "test - note with pdf", "test-checkbox.v10.48"])
        self.assertEqual([n["title"] for n in in_store if n["title"].startswith("Big ")], [f"Big {i}" for i in range(BIG_NOTES)])
        checklist = next(n for n in in_store if n["title"] == "test-checkbox.v10.48")
        self.assertIn("- [x] Checked checklist item 2", checklist["body"])
        self.assertEqual(checklist["source"]["app"], "evernote")
        self.assertIn("test-checklist", checklist["tags"])
        self.assertIn("[Attachment not imported: photo7.png, image/png, 47 KB]", in_store[-BIG_NOTES + 7]["body"])
        keys("shift+Tab", "Return")  # Undo, beside OK in the summary
        time.sleep(1)
        self.look("enex-undone")
        self.wait_for_line("[Host API] Saved 1 notes to disk successfully.", timeout=60)
        self.close_app()
        self.assertEqual(open_store(self.home, "")["notes"], [here])
        self.assertEqual(len(list(backups.glob("*-before-import.zip"))), before + 1, "a backup before the import")

    def test_typing_at_the_end_of_a_title_and_a_line_of_200000_characters_with_spelling_on(self):
        # The engine's spelling check of such a line kept the page busy for a minute at the first key.
        now = int(time.time() * 1000)
        line = ("word " * 40000)[:200000]
        self.import_document({"settings": {"lang": "en", "theme": "light", "has_pin": False, "spelling": "en"}, "notes": [
            {"id": "a", "title": line, "body": line, "created": now - 5000, "updated": now - 4000, "pinned": False}]})
        self.start_app()
        self.wait_for_line("[Host] Spelling checked in en_US.")
        self.xdo("windowfocus", "--sync", self.window)
        self.xdo("mousemove", "--window", self.window, "600", "95", "click", "1")  # the title
        time.sleep(0.5)
        self.xdo("key", "--clearmodifiers", "ctrl+End")
        self.xdo("type", "--delay", "100", "T")
        self.xdo("key", "--clearmodifiers", "Tab", "Tab", "ctrl+End")  # past the tag field to the text
        self.xdo("type", "--delay", "100", "xyz")
        self.wait_for_line("Saved 1 notes", timeout=20)
        self.look("long-line-typed")
        self.close_app()
        stored = open_store(self.home, "")["notes"][0]
        self.assertEqual((stored["title"], stored["body"]), (line + "T", line + "xyz"))

    def test_a_line_kept_from_a_checked_note_loses_its_underlines_in_a_note_too_long_to_check(self):
        # WebKitGTK keeps its underlines on the text it found them in, whatever the field's spellcheck: the two notes
        # share their first line, which the text field keeps when the second opens, its spelling off for the long line.
        now = int(time.time() * 1000)
        long_line = ("word " * 2001)[:10001]
        self.import_document({"settings": {"lang": "en", "theme": "light", "has_pin": False, "spelling": "en"}, "notes": [
            {"id": "a", "title": "Checked", "body": "helo wrold\nsecond", "created": now - 5000, "updated": now - 1000,
             "pinned": False},
            {"id": "c", "title": "Long line", "body": "helo wrold\n" + long_line, "created": now - 5000,
             "updated": now - 3000, "pinned": False}]})
        self.start_app()
        self.wait_for_line("[Host] Spelling checked in en_US.")
        self.xdo("windowfocus", "--sync", self.window)
        self.xdo("mousemove", "--window", self.window, "700", "199", "click", "1")  # after the second line
        time.sleep(0.5)
        self.xdo("key", "--clearmodifiers", "End")
        self.xdo("type", "--delay", "60", " teh")
        self.xdo("key", "--clearmodifiers", "Up", "Home")  # the caret leaves the words, which the engine then checks

        def underlined():  # red pixels of the engine's underlines under the text's first line
            from x11_capture import Screen
            screen = Screen(DISPLAY)
            pixels = screen.grab(355, 160, 300, 28)  # BGRX
            screen.close()
            return sum(1 for i in range(0, len(pixels), 4)
                       if pixels[i + 2] > 200 and pixels[i + 2] - pixels[i + 1] > 40 and pixels[i + 2] - pixels[i] > 40)

        def settled(enough, timeout=5):
            deadline = time.time() + timeout
            while not enough(underlined()) and time.time() < deadline:
                time.sleep(0.1)
            return underlined()

        self.look("underlined")
        self.assertGreater(settled(lambda n: n > 10), 10, "misspelt words underlined in the checked note")
        self.xdo("mousemove", "--window", self.window, "150", "360", "click", "1")  # the long note in the list
        time.sleep(1.5)
        self.look("long-note")
        self.assertEqual(underlined(), 0, "no underline left in the note without spelling")
        self.wait_for_line("Saved 2 notes", timeout=20)
        self.close_app()
        self.assertEqual(open_store(self.home, "")["notes"][0]["body"], "helo wrold\nsecond teh")

    def test_ctrl_n_in_the_reading_view_opens_the_new_note_in_the_editor(self):
        now = int(time.time() * 1000)
        self.import_document({"settings": {"lang": "en", "theme": "light", "has_pin": False}, "notes": [
            {"id": "a", "title": "Read me", "body": "Купить:\nмолоко\nхлеб", "created": now - 5000, "updated": now - 4000,
             "pinned": False}]})
        self.start_app()
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.3) for name in names]
        keys("ctrl+e")  # the reading view of the note the list chose
        self.look("reading-view")
        keys("ctrl+n")
        self.xdo("type", "--delay", "20", "Written at once")
        keys("Return")
        self.xdo("type", "--delay", "20", "into the editor")
        self.look("new-note-from-the-reading-view")
        time.sleep(2)  # the debounced save
        self.close_app()
        notes = open_store(self.home, "")["notes"]
        self.assertEqual([(n["title"], n["body"]) for n in notes],
                         [("Read me", "Купить:\nмолоко\nхлеб"), ("Written at once", "into the editor")])

    def test_a_first_run_offers_a_pin_and_the_notes_are_sealed_under_it(self):
        self.start_app()
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.3) for name in names]
        time.sleep(1)
        self.look("first-run")
        keys("Return")  # the welcome's "Choose a PIN…" has the focus
        self.xdo("type", "--delay", "20", "2468")
        keys("Tab")
        self.xdo("type", "--delay", "20", "2468")
        keys("Return")
        time.sleep(1.5)  # sealed under the PIN
        self.look("first-run-pin-set")
        keys("ctrl+n")
        self.xdo("type", "--delay", "20", "Sealed from the start")
        time.sleep(2)  # the debounced save
        self.close_app()
        document = open_store(self.home, "2468")
        self.assertEqual(document["settings"]["has_pin"], True)
        self.assertEqual(document["settings"]["welcome_seen"], True)
        self.assertEqual([n["title"] for n in document["notes"]], ["Sealed from the start"])

    def test_after_unlock_the_note_search_and_view_one_left_are_back(self):
        now = int(time.time() * 1000)
        note = lambda id, title, body, age: {"id": id, "title": title, "body": body, "created": now - age,
                                             "updated": now - age, "pinned": False}
        self.import_document({"settings": {"lang": "en", "theme": "light", "has_pin": True}, "notes": [
            note("a", "Alpha", "first", 1000), note("b", "Beta", "the second one", 2000), note("c", "Gamma", "third", 3000)]},
            pin="2468")
        self.start_app(wait_for_page=False)
        time.sleep(2)
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.3) for name in names]

        def unlock():
            self.xdo("type", "--delay", "20", "2468")
            keys("Return")
            self.wait_for_line("Unlocked storage successfully")
            self.seen.clear()
            time.sleep(1)

        unlock()
        keys("ctrl+f")
        self.xdo("type", "--delay", "20", "second")
        keys("Return", "ctrl+e")  # the one note found, in the reading view
        keys("ctrl+l")
        time.sleep(1.5)
        unlock()
        self.look("back-where-one-was")
        keys("ctrl+e", "ctrl+End")  # back to the text of the same note
        self.xdo("type", "--delay", "20", " kept")
        time.sleep(2)  # the debounced save
        self.close_app()
        document = open_store(self.home, "2468")
        self.assertEqual({n["id"]: n["body"] for n in document["notes"]},
                         {"a": "first", "b": "the second one kept", "c": "third"})
        self.assertEqual(document["settings"]["place"], {"note": "b", "view": "all", "search": "second", "reading": True})

    def test_a_backup_on_the_first_save_opened_read_only_a_note_copied_back_and_restore_all_undone(self):
        now = int(time.time() * 1000)
        note = lambda id, title, body, age: {"id": id, "title": title, "body": body, "created": now - age,
                                             "updated": now - age, "pinned": False}
        then = {"settings": {"lang": "en", "theme": "light", "has_pin": False},
                "notes": [note("a", "Alpha", "as it was", 5000), note("b", "Beta", "only in the backup", 1000)]}
        self.import_document(then)
        # Replaced by the CLI: what it replaced is kept as a backup (before-import).
        self.import_document({"settings": then["settings"], "notes": [note("a", "Alpha", "as it is", 3000),
                                                                       note("c", "Gamma", "new", 2000)]})
        backups = Path(self.home) / ".config" / "Orvenda" / "backups"
        self.assertEqual(len(list(backups.glob("*-before-import.zip"))), 1)
        dialogs = Path(self.home) / "dialogs"
        stick = Path(self.home) / "stick"
        dialogs.mkdir()
        stick.mkdir()
        (dialogs / "folder.txt").write_text(str(stick) + "\n", encoding="utf-8")
        self.env["ORVENDA_SCRIPTED_DIALOGS"] = str(dialogs)
        self.start_app(exe=SCRIPTED_APP)
        self.xdo("windowfocus", "--sync", self.window)
        keys = lambda *names: [self.xdo("key", "--clearmodifiers", name) or time.sleep(0.4) for name in names]
        # A second folder, chosen in the folder dialog: past Import a folder, the notebook's tag, Back up now and the one backup's Open.
        self.xdo("mousemove", "--window", self.window, *SETTINGS_BUTTON, "click", "1")
        time.sleep(1.5)  # the dialog has put the focus on its first field
        keys(*["Tab"] * 11, "Return")
        self.wait_for_line("[Host API] Backups go to a second folder too: " + str(stick))
        keys("Escape")
        keys("ctrl+n")
        self.xdo("type", "--delay", "20", "Delta")
        self.wait_for_line("-daily.zip")  # the first save of the day, and its backup
        [daily] = backups.glob("*-daily.zip")
        self.assertEqual((stick / daily.name).read_bytes(), daily.read_bytes())
        time.sleep(0.5)

        def open_backup():  # the second in the list, newest first: the one before the import
            self.xdo("mousemove", "--window", self.window, *SETTINGS_BUTTON, "click", "1")
            time.sleep(1.5)  # the dialog has put the focus on its first field
            keys(*["Tab"] * 11, "Return")
            self.wait_for_line("[Host API] Opened the backup ")
            time.sleep(1)

        open_backup()
        keys("shift+Tab", "shift+Tab", "Return")  # Copy this note (Beta, the newest in the backup)
        self.wait_for_line("[Host API] Saved 4 notes to disk successfully.")
        current = open_store(self.home, "")["notes"]
        self.assertEqual([(n["title"], n["body"]) for n in current],
                         [("Alpha", "as it is"), ("Gamma", "new"), ("Delta", ""), ("Beta", "only in the backup")])
        self.assertNotEqual(current[3]["id"], "b")  # a new note, never over one

        self.seen.clear()
        open_backup()
        keys("shift+Tab", "Return")  # Restore all
        self.screenshot("restore-all.png")
        keys("Tab", "Return")  # the confirmation, which opens on Cancel: 1 added, 3 removed, 1 changed
        self.wait_for_line("-before-restore.zip")
        self.wait_for_line("[Host API] Saved 2 notes to disk successfully.")
        self.assertEqual(open_store(self.home, "")["notes"], then["notes"])
        keys("Return")  # Undo, which the restore focused
        self.wait_for_line("[Host API] Saved 4 notes to disk successfully.")
        self.assertEqual([(n["title"], n["body"]) for n in open_store(self.home, "")["notes"]],
                         [("Alpha", "as it is"), ("Gamma", "new"), ("Delta", ""), ("Beta", "only in the backup")])
        self.close_app()

    def test_versions_of_an_earlier_form_restored_saved_packed_and_restored_from_the_pack_after_a_restart(self):
        now = int(time.time() * 1000)
        rest = "\nand the rest of the plan, the same in every version"
        self.import_document({"settings": {"lang": "en", "theme": "light", "has_pin": False}, "notes": [
            {"id": "p", "title": "Plan", "body": "step now" + rest, "created": now - 10**6, "updated": now - 1000,
             "pinned": False,
             "versions": [{"title": "Plan", "body": f"step {k}{rest}", "time": now - (5 - k) * 60000} for k in range(3)]}]})
        backups = Path(self.home) / ".config" / "Orvenda" / "backups"

        def restore(downs):  # the History panel, newest first: down to a version, past the text and Close to Restore
            self.xdo("windowfocus", "--sync", self.window)
            self.xdo("mousemove", "--window", self.window, *HISTORY_BUTTON, "click", "1")
            time.sleep(1)
            for key in ["Down"] * downs + ["Tab", "Tab", "Tab", "Return"]:
                self.xdo("key", "--clearmodifiers", key)
                time.sleep(0.3)
                self.look(f"history-{downs}-{key}")
            self.wait_for_line("[Host API] Saved 1 notes to disk successfully.")
            self.close_app()
            return open_store(self.home, "")["notes"][0]

        self.start_app()
        stored = restore(2)  # the oldest, whole copies as stored: step 0
        self.assertEqual((stored["title"], stored["body"]), ("Plan", "step 0" + rest))
        self.assertEqual([e[0] if isinstance(e, list) and isinstance(e[0], str) else "entry" for e in stored["versions"]],
                         ["deflate", "entry"])  # step 0, 1, 2 packed; the text before the restore on its own
        self.assertEqual(len(list(backups.glob("*-before-upgrade.zip"))), 1)
        self.seen.clear()
        self.start_app()
        stored = restore(1)  # step 2, out of the pack
        self.assertEqual((stored["title"], stored["body"]), ("Plan", "step 2" + rest))
        self.assertEqual(len(stored["versions"]), 2)
        self.assertEqual(len(list(backups.glob("*-before-upgrade.zip"))), 1)

    def test_screenshots_for_the_readme(self):
        if os.environ.get("SCREENSHOTS") != "1":
            self.skipTest("SCREENSHOTS=1 writes them")
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                self.tearDown()
                shutil.rmtree(Path(self.home) / ".config", ignore_errors=True)
                self.import_document(sample_notes.document(theme))
                self.start_app()
                self.xdo("windowfocus", "--sync", self.window)
                self.xdo("key", "--clearmodifiers", "ctrl+e")
                time.sleep(0.8)
                self.screenshot(f"{theme}.png")
                for key in ("ctrl+f", "Return", "Down"):  # the list, then the next note: Quarterly review
                    self.xdo("key", "--clearmodifiers", key)
                    time.sleep(0.3)
                self.xdo("mousemove", "--window", self.window, *HISTORY_BUTTON, "click", "1")
                self.xdo("mousemove", "--window", self.window, "999", "679")  # no tooltip in the picture
                time.sleep(0.8)
                self.screenshot(f"history-{theme}.png")
                self.close_app()


if __name__ == "__main__":
    unittest.main()
