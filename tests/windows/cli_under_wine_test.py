#!/usr/bin/env python3
"""The Windows orvenda-cli.exe under Wine, driven as a user would: file names
and PINs beyond ASCII through the command line, a pipe and a console, with
Python's `cryptography` as the independent Fernet peer on the other side of
the store that the CLI keeps in the Wine prefix.

Usage: cli_under_wine_test.py WINE_LOADER ORVENDA_CLI_EXE (WINEPREFIX set)."""

import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "seal"))
from fernet_peer_test import DOCUMENT, key_for  # noqa: E402  (the same document and key rule)

from cryptography.fernet import Fernet  # noqa: E402

WINE = CLI = None
PIN = "пин Ёж 1234"
ENV = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8")


def unix_path(windows_path):
    """A path in the Wine prefix, through its drive links (c: -> drive_c)."""
    drive, rest = windows_path.split(":", 1)
    return os.path.join(os.environ["WINEPREFIX"], "dosdevices", drive.lower() + ":", *rest.strip("\\").split("\\"))


def without_terminal_codes(data):
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", data).replace(b"\r", b"")


class WindowsCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        info = subprocess.run([WINE, CLI, "info"], env=ENV, capture_output=True, check=True, timeout=120)
        folder = re.search(rb"Storage folder: (.*)\n", info.stdout).group(1).decode("utf-8")
        cls.store_dir = unix_path(folder)
        assert os.path.isdir(cls.store_dir), cls.store_dir

    def setUp(self):
        shutil.rmtree(self.store_dir)
        os.makedirs(self.store_dir)
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    def cli(self, *args, stdin):
        return subprocess.run([WINE, CLI, *args], input=stdin, env=ENV, cwd=self.work.name, capture_output=True,
                              check=False, timeout=120)

    def read(self, name):
        with open(os.path.join(self.store_dir, name), "rb") as f:
            return f.read()

    def peer_opens(self, pin):
        meta_text = self.read("app_meta.json").decode("utf-8")
        # Written as text on Windows: CRLF line ends, the layout otherwise as on Linux.
        self.assertEqual(meta_text, json.dumps(json.loads(meta_text), indent=2).replace("\n", "\r\n"))
        salt = bytes.fromhex(json.loads(meta_text)["salt"])
        return Fernet(key_for(pin, salt)).decrypt(self.read("secure_notes.enc")).decode("utf-8")

    def write_document(self, name):
        with open(os.path.join(self.work.name, name), "w", encoding="utf-8") as f:
            json.dump(DOCUMENT, f, ensure_ascii=False, separators=(",", ":"))

    def test_a_cyrillic_file_name_and_pin_reach_the_store_as_the_peer_reads_them(self):
        self.write_document("Заметки.json")
        result = self.cli("import", "Заметки.json", stdin=(PIN + "\r\n").encode("utf-8"))
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        self.assertTrue(result.stdout.startswith(b"Imported 2 notes into C:\\"), result.stdout)
        self.assertEqual(self.peer_opens(PIN), json.dumps(DOCUMENT, ensure_ascii=False))

        exported = self.cli("export", stdin=(PIN + "\n").encode("utf-8"))
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertEqual(json.loads(exported.stdout), DOCUMENT)

    def test_a_byte_order_mark_before_a_piped_pin_is_skipped(self):
        self.write_document("doc.json")
        result = self.cli("import", "doc.json", stdin=("\ufeff" + PIN + "\r\n").encode("utf-8"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.peer_opens(PIN), json.dumps(DOCUMENT, ensure_ascii=False))

    def test_a_pin_in_a_legacy_code_page_is_refused_and_changes_nothing(self):
        self.write_document("doc.json")
        for encoding in ("cp866", "cp1251"):
            result = self.cli("import", "doc.json", stdin=(PIN + "\n").encode(encoding))
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"not UTF-8", result.stderr)
            self.assertEqual([name for name in os.listdir(self.store_dir) if name != "orvenda.lock"], [])

    def test_a_store_the_peer_wrote_opens_in_the_windows_cli(self):
        salt = os.urandom(16)
        text = json.dumps(DOCUMENT, ensure_ascii=False)
        with open(os.path.join(self.store_dir, "secure_notes.enc"), "wb") as f:
            f.write(Fernet(key_for(PIN, salt)).encrypt(text.encode("utf-8")))
        with open(os.path.join(self.store_dir, "app_meta.json"), "w", encoding="utf-8") as f:
            json.dump({"has_pin": True, "pin_hash": "", "salt": salt.hex()}, f, indent=2)

        exported = self.cli("export", stdin=(PIN + "\n").encode("utf-8"))
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertEqual(exported.stdout.decode("utf-8"), text + "\n")
        wrong = self.cli("export", stdin=b"1234\n")
        self.assertEqual((wrong.returncode, wrong.stderr), (1, b"Invalid PIN or corrupted data\r\n"))  # a text stream

    def on_console(self, *args, typed=None):
        """Runs the CLI on a terminal, which Wine turns into a Windows console;
        types `typed` at the PIN prompt. Returns (status, what the screen showed).
        Wine's console takes the terminal out of line mode only when the program
        starts reading; typing before that would go to the terminal's own line
        editor, so the typing waits for it, as a person's would."""
        main, child = pty.openpty()
        process = subprocess.Popen([WINE, CLI, *args], stdin=child, stdout=child, stderr=child, env=ENV,
                                   cwd=self.work.name)
        os.close(child)
        shown = b""
        deadline = time.monotonic() + 120
        while True:
            if time.monotonic() > deadline:
                process.kill()
                break
            ready, _, _ = select.select([main], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(main, 4096)
                except OSError:  # the child side closed
                    break
                shown += chunk
            elif process.poll() is not None:
                break
            reading = not termios.tcgetattr(main)[3] & termios.ICANON
            if typed is not None and b"PIN:" in without_terminal_codes(shown) and reading:
                os.write(main, typed.encode("utf-8") + b"\r")
                typed = None
        os.close(main)
        return process.wait(timeout=30), without_terminal_codes(shown).decode("utf-8", "replace")

    def test_a_pin_typed_at_the_console_is_read_as_unicode(self):
        self.write_document("doc.json")
        self.assertEqual(self.cli("import", "doc.json", stdin=(PIN + "\n").encode("utf-8")).returncode, 0)
        status, shown = self.on_console("check", typed=PIN)
        self.assertEqual(status, 0, shown)
        self.assertIn("The store opens: 2 notes.", shown)
        self.assertNotIn("пин", shown)  # typed without echo

    def test_messages_on_the_console_show_cyrillic_names(self):
        status, shown = self.on_console("import", "--replace", "Нет такого.json")
        self.assertEqual(status, 1, shown)
        self.assertIn("can't open Нет такого.json", shown)


if __name__ == "__main__":
    WINE = sys.argv.pop(1)
    CLI = sys.argv.pop(1)
    unittest.main()
