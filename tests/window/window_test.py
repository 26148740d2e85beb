#!/usr/bin/env python3
"""The desktop program in a real window under Xvfb: start, the page bridge,
the closing flush, one window per storage folder, the installed layout.
Usage: window_test.py ORVENDA ORVENDA_CLI BUILD_DIR"""

import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

APP = CLI = BUILD_DIR = ENGINE_MODULE = None
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


class Xvfb:
    """One X server for the whole run."""

    def __init__(self):
        self.display = None
        self.process = None

    def start(self):
        for number in range(90, 140):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            self.process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 10
            while time.time() < deadline:
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    self.display = f":{number}"
                    return
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
        raise RuntimeError("could not start Xvfb")

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()


XVFB = Xvfb()


class App:
    """One run of the program, its output read line by line."""

    def __init__(self, exe, home, env_extra=None):
        env = dict(os.environ, HOME=home, DISPLAY=XVFB.display, NO_AT_BRIDGE="1")
        env.pop("XDG_RUNTIME_DIR", None)
        env.update(env_extra or {})
        self.process = subprocess.Popen([exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, encoding="utf-8")
        self.lines = []
        self._queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self._queue.put(line.rstrip("\n"))
        self._queue.put(None)

    def wait_for(self, pattern, timeout=30, times=1):
        """Waits until `times` lines have matched `pattern`."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if sum(1 for line in self.lines if re.search(pattern, line)) >= times:
                return
            try:
                line = self._queue.get(timeout=0.1)
            except queue.Empty:
                continue
            if line is None:
                break
            self.lines.append(line)
        raise AssertionError(f"no line matching {pattern!r}; got {self.lines}")

    def finish(self, sig=signal.SIGTERM, timeout=30):
        """Sends `sig` (None: waits for the program to end by itself); returns the exit status."""
        if sig is not None and self.process.poll() is None:
            self.process.send_signal(sig)
        status = self.process.wait(timeout=timeout)
        while True:
            line = self._queue.get(timeout=5)
            if line is None:
                break
            self.lines.append(line)
        self.process.stdout.close()
        return status


def windows_titled(title):
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=XVFB.display),
                          capture_output=True, text=True, encoding="utf-8").stdout
    # Lines read `0x1a00003 "title": ("class" "Class") ...`: the title alone, not the class.
    return [line.split()[0] for line in tree.splitlines() if f' "{title}": ' in line]


# The program's window: both names until the page loads, then the name in the page's language.
APP_TITLES = ("Кордиса / Orvenda", "Кордиса", "Orvenda")


def app_windows():
    return [window for title in APP_TITLES for window in windows_titled(title)]


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvenda-window-")
        self.store_dir = os.path.join(self.home, ".config", "Orvenda")
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            if app.process.poll() is None:
                app.process.kill()
                app.process.wait()
            if not app.process.stdout.closed:
                app.process.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def base_dir(self, page_dir, page_extension=False, engine=""):
        """A base directory of our own: the program beside ui/ copied from page_dir and the engine's
        module (the built one, or the file `engine` names; None: no module), and with the bridge's page-side part in
        web-extensions/ when asked for (the bridge works without it)."""
        base = os.path.join(self.home, "app")
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(base)
        shutil.copy(APP, os.path.join(base, "orvenda"))
        if engine is not None:
            shutil.copy(engine or ENGINE_MODULE, os.path.join(base, "liborvenda-engine.so"))
        if page_dir:
            shutil.copytree(page_dir, os.path.join(base, "ui"))
        if page_extension:
            shutil.copytree(os.path.join(os.path.dirname(APP), "web-extensions"), os.path.join(base, "web-extensions"))
        return os.path.join(base, "orvenda")

    def start(self, exe=None, **kw):
        app = App(exe or APP, self.home, **kw)
        self.apps.append(app)
        return app

    def cli(self, *args, pin=None, runtime=None):
        """Runs the CLI with XDG_RUNTIME_DIR set to `runtime`, or without one."""
        env = dict(os.environ, HOME=self.home)
        env.pop("XDG_RUNTIME_DIR", None)
        if runtime:
            env["XDG_RUNTIME_DIR"] = runtime
        return subprocess.run([CLI, *args], input=None if pin is None else pin + "\n", text=True, encoding="utf-8",
                              env=env, capture_output=True)

    def store_bytes(self):
        with open(os.path.join(self.store_dir, "secure_notes.enc"), "rb") as f:
            return f.read()

    def test_a_missing_page_is_an_error_and_opens_no_window(self):
        exe = self.base_dir(None)
        env = dict(os.environ, HOME=self.home)
        env.pop("DISPLAY", None)  # any attempt at a window would fail differently
        result = subprocess.run([exe], env=env, capture_output=True, text=True, encoding="utf-8", timeout=30)
        self.assertEqual(result.returncode, 1)
        expected = "Error: UI file not found at " + os.path.join(os.path.dirname(os.path.realpath(exe)), "ui", "index.html")
        self.assertEqual(result.stdout, expected + "\n")
        self.assertFalse(os.path.exists(self.store_dir))

    def test_an_engine_module_that_is_missing_or_will_not_load_fails_with_a_message_and_status_1(self):
        not_a_module = os.path.join(self.home, "not-a-module.so")
        with open(not_a_module, "w") as f:
            f.write("not a shared object\n" * 100)
        page_extension = os.path.join(os.path.dirname(APP), "web-extensions", "liborvenda-page.so")
        cases = [  # name, the module copied in, the line it writes, whether a window shows the reason
            ("missing", None, r"^Error: the web engine's module not found at .*/app/liborvenda-engine\.so$", False),
            ("not a shared object", not_a_module,
             r"^Error: the web engine could not be loaded: .*liborvenda-engine\.so: invalid ELF header$", True),
            ("a module of another kind", page_extension,
             r"^Error: the web engine could not be loaded: .*liborvenda-engine\.so is not this version's engine "
             r"module: it has no orvenda_make_page_view_1$", True),
        ]
        for name, module, line, window in cases:
            with self.subTest(name):
                shutil.rmtree(self.store_dir, ignore_errors=True)
                app = self.start(self.base_dir(os.path.join(ROOT, "ui"), engine=module))
                app.wait_for(line)
                if window:
                    # The window stays, saying why, until it is closed; no page, so nothing opened.
                    self.assertTrue(app_windows())
                    self.assertIsNone(app.process.poll())
                    self.assertEqual(app.finish(), 1)
                else:  # found before any window: that line alone
                    self.assertEqual(app.finish(None), 1)
                    self.assertEqual(len(app.lines), 1)
                self.assertFalse([l for l in app.lines if "Unlocked" in l or l.startswith("[Host")])
                self.assertFalse(os.path.exists(os.path.join(self.store_dir, "secure_notes.enc")))

    def test_the_fixture_page_drives_every_method_through_the_bridge(self):
        for page_extension in (False, True):
            with self.subTest(page_extension=page_extension):
                shutil.rmtree(self.store_dir, ignore_errors=True)
                self.check_the_fixture_page(page_extension)

    def check_the_fixture_page(self, page_extension):
        app = self.start(self.base_dir(os.path.join(HERE, "fixture"), page_extension))
        app.wait_for(r"^\[Host API\] Saved 0 notes to disk successfully\.$", timeout=60)
        self.assertEqual(app.finish(), 0)
        exported = self.cli("export", pin="report")
        self.assertEqual(exported.returncode, 0, exported.stderr)
        report = json.loads(exported.stdout)["report"]
        self.assertNotIn("exception", report)
        self.assertEqual(report["sendsBytes"], page_extension)
        self.assertEqual(report["bigSaved"], {"success": True})
        self.assertTrue(report["bigBack"])

        names = ["backupNow", "backup_now", "cancelImport", "cancel_import", "checkMeta", "check_meta", "chooseBackupFolder",
                 "choose_backup_folder", "createShortcuts", "create_shortcuts", "exportFile", "export_file", "forgetBackupFolder",
                 "forget_backup_folder", "importDropped", "importFiles", "importFolder", "importNext", "import_dropped",
                 "import_files", "import_folder", "import_next", "listBackups", "list_backups", "lock", "lockSession",
                 "openBackup", "open_backup", "readDroppedFiles", "read_dropped_files",
                 "resetData", "reset_data", "saveChanges", "saveStore", "save_changes", "save_store", "setSpelling",
                 "set_spelling", "unlock"]
        self.assertEqual(report["names"], sorted(names))
        self.assertEqual(report["checkMeta"], {"has_pin": False, "platform": "linux"})
        self.assertEqual(report["check_meta"], {"has_pin": False, "platform": "linux"})
        self.assertEqual(report["unlockFirst"]["data"],
                         {"settings": {"lang": "ru", "theme": "light", "has_pin": False}, "notes": []})
        self.assertEqual(report["unlockWrong"], {"success": False, "error": "Invalid PIN or corrupted data"})
        self.assertEqual(report["saveStore"], {"success": True})
        self.assertEqual(report["save_store"], {"success": True})
        note = report["unlockAgain"]["data"]["notes"][0]
        self.assertEqual(note["title"], "\"); alert(1); (\"")
        self.assertEqual(note["body"], "<img src=x onerror=alert(1)>")
        self.assertEqual(note["when"], 1765790000123)
        self.assertEqual(report["tooFewArguments"], {"success": False, "error": "saveStore takes 2 argument(s), 1 given"})
        self.assertEqual(report["pinNotText"], {"success": False, "error": "Error: the PIN must be a text"})
        self.assertEqual(report["payloadNotObject"],
                         {"success": False, "error": "the notes document must be a JSON object"})
        shortcuts = {"success": False, "error": "Shortcuts creation is supported on Windows"}
        self.assertEqual(report["createShortcuts"], shortcuts)
        self.assertEqual(report["create_shortcuts"], shortcuts)
        self.assertEqual(report["burst"], [{"success": True}] * 5)
        self.assertEqual(report["afterBurst"], 5)  # the last one sent was the last one written
        self.assertTrue(report["stayedOnPage"])
        self.assertFalse(report["frameRan"])  # a frame's load is a navigation away, cancelled too
        self.assertTrue(report["afterForeign"])  # the refused resets changed nothing
        self.assertEqual(report["resetData"], {"success": True})
        self.assertEqual(report["reset_data"], {"success": True})
        self.assertEqual(report["checkMetaAfterReset"], {"has_pin": False, "platform": "linux"})

        saves = [i for i, line in enumerate(app.lines) if "Saved 5 notes" in line]
        self.assertTrue(saves)
        self.assertEqual(app.lines.count("[Host] Refused a call that did not come from the app's page"), 1)
        self.assertEqual(app.lines[0], "Launching Orvenda (Кордиса) Desktop Application...")
        # The fixture has no closing hook: the host writes what it holds.
        self.assertIn("[Host] The page has no closing hook; writing the document it last saved.", app.lines)

    def test_a_page_that_never_answers_the_close_still_closes_within_the_bound(self):
        app = self.start(self.base_dir(os.path.join(HERE, "hung_close")))
        app.wait_for(r"Saved 1 notes to disk successfully")
        started = time.monotonic()
        self.assertEqual(app.finish(signal.SIGTERM), 0)
        self.assertLess(time.monotonic() - started, 8)
        self.assertEqual(app.lines[-3:], [
            "[Host] The page did not hand over its last edits in 5 s; writing the document it last saved.",
            "[Host] Window closing. Force flushing 1 notes to disk...",
            "[Host] Force save completed successfully."])
        self.assertEqual(json.loads(self.cli("export", pin="").stdout)["notes"], [{"title": "saved before the close"}])

    def test_a_page_process_that_keeps_dying_is_not_reloaded_for_ever(self):
        app = self.start()
        for round in range(3):
            # The page of this round has started over and unlocked again.
            app.wait_for(r"Unlocked storage successfully", times=round + 1)
            page_processes = subprocess.run(["pgrep", "-P", str(app.process.pid), "WebKitWebProces"],
                                            capture_output=True, text=True).stdout.split()
            self.assertTrue(page_processes, "no page process found")
            for pid in page_processes:
                os.kill(int(pid), signal.SIGKILL)
        app.wait_for(r"it keeps ending, so the page is not reloaded\.$")
        self.assertEqual(len([l for l in app.lines if l.startswith("[Host] The page's process ended (it crashed)")]), 3)
        self.assertIsNone(app.process.poll())
        self.assertEqual(app.finish(), 0)

    def test_answers_meant_for_a_lost_page_never_reach_the_next_one(self):
        app = self.start(self.base_dir(os.path.join(HERE, "lost_replies")))
        # The lost page's saves are under way when its process is killed.
        app.wait_for(r"^\[Host API\] Saved 1 notes to disk successfully\.$")
        page_processes = subprocess.run(["pgrep", "-P", str(app.process.pid), "WebKitWebProces"],
                                        capture_output=True, text=True).stdout.split()
        self.assertTrue(page_processes, "no page process found")
        for pid in page_processes:
            os.kill(int(pid), signal.SIGKILL)
        app.wait_for(r"^\[Host API\] Saved 0 notes to disk successfully\.$", timeout=60)
        self.assertEqual(app.finish(), 0)
        exported = self.cli("export", pin="report")
        self.assertEqual(exported.returncode, 0, exported.stderr)
        report = json.loads(exported.stdout)["report"]
        self.assertEqual(report, {"answers": 250, "stray": []})
        # The lost page's saves were still taken, in the order sent, and written.
        self.assertEqual(len([l for l in app.lines if l == "[Host API] Saved 1 notes to disk successfully."]), 80)
        self.assertIn("[Host] Dropped the answers to the calls of the page that was lost.", app.lines)

    def test_closing_after_an_unlock_rewrites_the_store(self):
        self.assertEqual(self.cli("import", os.path.join(HERE, "sample_notes.json"), pin="").returncode, 0)
        before = self.store_bytes()
        app = self.start()
        app.wait_for(r"Unlocked storage successfully\. Found 2 notes\.")
        # The page asks for its spelling language right after unlocking, and
        # with the store opened ahead that unlock comes sooner than it did.
        app.wait_for(r"^\[Host\] (Spelling|No dictionary)")
        self.assertEqual(app.finish(signal.SIGTERM), 0)
        self.assertEqual(app.lines[-2:], ["[Host] Window closing. Force flushing 2 notes to disk...",
                                          "[Host] Force save completed successfully."])
        self.assertNotEqual(self.store_bytes(), before)
        with open(os.path.join(HERE, "sample_notes.json"), encoding="utf-8") as f:
            self.assertEqual(json.loads(self.cli("export", pin="").stdout), json.load(f))

    def test_every_stop_signal_closes_like_the_window(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig=sig):
                app = self.start()
                app.wait_for(r"Unlocked storage successfully")
                # The page asks for its spelling language right after unlocking; the
                # line that answers must not come after the closing save's.
                app.wait_for(r"^\[Host\] (Spelling|No dictionary)")
                self.assertEqual(app.finish(sig), 0)
                self.assertEqual(app.lines[-1], "[Host] Force save completed successfully.")

    def test_closing_before_any_unlock_writes_nothing(self):
        os.makedirs(self.store_dir)
        with open(os.path.join(self.store_dir, "app_meta.json"), "w") as f:
            f.write('{"has_pin": true}')  # the placeholder page then waits for a PIN
        # At once: the window shows, its page not built yet. Later: the page waits for a PIN.
        for wait in (0, 2):
            with self.subTest(wait=wait):
                app = self.start()
                app.wait_for(r"^Launching")
                time.sleep(wait)
                self.assertEqual(app.finish(), 0)
                self.assertEqual([l for l in app.lines if l.startswith("[Host")], [])
                self.assertFalse(os.path.exists(os.path.join(self.store_dir, "secure_notes.enc")))

    def test_a_second_start_opens_no_second_window(self):
        first = self.start()
        first.wait_for(r"Unlocked storage successfully")
        self.assertEqual(len(app_windows()), 1)
        second = self.start()
        self.assertEqual(second.finish(None, timeout=30), 0)
        self.assertEqual(second.lines,
                         ["Orvenda is already running on this storage folder; brought its window to the front."])
        self.assertEqual(len(app_windows()), 1)
        self.assertEqual(first.process.poll(), None)
        self.assertEqual(first.finish(), 0)

    def test_an_import_while_the_app_runs_is_refused_and_not_undone_at_close(self):
        # The app from a desktop session; the CLI from cron, su or env -i, or beside it.
        app_runtime = os.path.join(self.home, "run-app")
        other_runtime = os.path.join(self.home, "run-other")
        os.makedirs(app_runtime)
        os.makedirs(other_runtime)
        app = self.start(env_extra={"XDG_RUNTIME_DIR": app_runtime})
        app.wait_for(r"Unlocked storage successfully")
        source = os.path.join(self.home, "other.json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump({"settings": {"has_pin": True}, "notes": [{"title": "imported"}]}, f)
        for name, runtime in (("no runtime folder", None), ("another runtime folder", other_runtime),
                              ("the app's runtime folder", app_runtime)):
            with self.subTest(name):
                refused = self.cli("import", "--replace", source, pin="other", runtime=runtime)
                self.assertEqual(refused.returncode, 1)
                self.assertIn("Orvenda (Кордиса) is running on this storage folder", refused.stderr)
                self.assertEqual(json.loads(self.cli("export", pin="", runtime=runtime).stdout)["notes"], [])
        # A backup only adds a file: it works beside the app. Putting one back does not.
        self.assertEqual(self.cli("backup", pin="").returncode, 0)
        [name] = [line.split()[0] for line in self.cli("backups").stdout.splitlines() if line.startswith("orvenda-backup-")]
        refused = self.cli("restore", name, pin="")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("Orvenda (Кордиса) is running on this storage folder", refused.stderr)
        self.assertEqual(app.finish(), 0)
        self.assertEqual(self.cli("restore", name, pin="").returncode, 0)
        self.assertEqual(json.loads(self.cli("export", pin="").stdout)["notes"], [])
        self.assertEqual(self.cli("import", "--replace", source, pin="other").returncode, 0)

    def test_a_storage_folder_that_cannot_be_made_still_opens_the_window(self):
        config = os.path.join(self.home, ".config")
        cases = [  # what it changes, the environment, the line it writes, whether the store opens
            ("~/.config is a file", {}, r"^\[Host\] Skipped the one-window check: can't create folder ", False),
            ("a home folder that is not there yet", {"HOME": os.path.join(self.home, "missing")}, None, True),
        ]
        open(config, "w").close()
        for name, env, line, opens in cases:
            with self.subTest(name):
                app = self.start(env_extra=env)
                app.wait_for(r"^Launching")
                if line:
                    app.wait_for(line)
                deadline = time.time() + 20
                while time.time() < deadline and not app_windows():
                    time.sleep(0.2)
                self.assertTrue(app_windows())
                # The window shows before its page has loaded: the page's unlock comes later.
                if opens:
                    app.wait_for(r"Unlocked storage")
                else:
                    time.sleep(3)
                self.assertIsNone(app.process.poll())
                self.assertEqual(app.finish(), 0)
                self.assertEqual(any("Unlocked storage" in l for l in app.lines), opens)

    def test_the_window_has_its_size_limits_and_icon(self):
        app = self.start()
        app.wait_for(r"Unlocked storage successfully")
        [window] = app_windows()
        env = dict(os.environ, DISPLAY=XVFB.display)
        hints = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS"], env=env, capture_output=True,
                               text=True).stdout
        self.assertIn("program specified minimum size: 750 by 500", hints)
        geometry = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
        self.assertIn("Width: 1000", geometry)
        self.assertIn("Height: 680", geometry)
        icon = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], env=env, capture_output=True, text=True).stdout
        self.assertIn("Icon (16 x 16)", icon)
        self.assertEqual(app.finish(), 0)

    def test_the_installed_program_finds_its_page_under_share(self):
        prefix = os.path.join(self.home, "prefix")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True, capture_output=True)
        for path in ("bin/orvenda", "bin/orvenda-cli", "lib/orvenda/liborvenda-engine.so",
                     "lib/orvenda/web-extensions/liborvenda-page.so",
                     "share/orvenda/ui/index.html", "share/orvenda/assets/icon.ico",
                     "share/applications/orvenda.desktop", "share/icons/hicolor/256x256/apps/orvenda.png"):
            self.assertTrue(os.path.exists(os.path.join(prefix, path)), path)
        app = self.start(os.path.join(prefix, "bin", "orvenda"))
        app.wait_for(r"Unlocked storage successfully")
        self.assertEqual(app.finish(), 0)


if __name__ == "__main__":
    APP, CLI, BUILD_DIR = sys.argv[1:4]
    del sys.argv[1:4]
    ENGINE_MODULE = os.path.join(os.path.dirname(APP), "liborvenda-engine.so")
    XVFB.start()
    try:
        unittest.main()
    finally:
        XVFB.stop()
