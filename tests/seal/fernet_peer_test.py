#!/usr/bin/env python3
"""Interop with an independent Fernet peer (Python's `cryptography`), both ways,
through the orvenda-cli executable given as the first argument."""

import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

from cryptography.fernet import Fernet

CLI = None

DOCUMENT = {
    "settings": {"lang": "ru", "theme": "dark", "has_pin": True, "auto_lock": 5},
    "notes": [
        {"id": "n1", "title": "Покупки", "body": "молоко\nхлеб\t«сыр»", "pinned": True,
         "created": 1765790000123, "updated": 1765790100456, "score": 0.1, "ratio": -2.5e-08},
        {"id": "n2", "title": "quotes \" and \\ and </script>", "body": "emoji 😀, 漢字, \u0001 and \u2028",
         "tags": [], "meta": {}, "big": 12345678901234567890, "none": None, "f": 1e100},
    ],
}


def key_for(pin, salt):
    return base64.urlsafe_b64encode(hashlib.pbkdf2_hmac("sha256", pin.encode("utf-8"), salt, 100000, 32))


class FernetPeer(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, HOME=self.home.name)
        self.store_dir = os.path.join(self.home.name, ".config", "Orvenda")

    def tearDown(self):
        self.home.cleanup()

    def cli(self, *args, pin):
        return subprocess.run([CLI, *args], input=(pin + "\n").encode("utf-8"), env=self.env,
                              capture_output=True, check=False)

    def read(self, name):
        with open(os.path.join(self.store_dir, name), "rb") as f:
            return f.read()

    def test_a_store_written_here_opens_there(self):
        source = os.path.join(self.home.name, "doc.json")
        with open(source, "w", encoding="utf-8") as f:
            # Compact separators, as a page's JSON.stringify writes them.
            json.dump(DOCUMENT, f, ensure_ascii=False, separators=(",", ":"))
        result = self.cli("import", source, pin="пин 1234")
        self.assertEqual(result.returncode, 0, result.stderr)

        meta_text = self.read("app_meta.json").decode("utf-8")
        meta = json.loads(meta_text)
        self.assertEqual(meta_text, json.dumps(meta, indent=2))
        self.assertEqual(meta["has_pin"], True)
        salt = bytes.fromhex(meta["salt"])
        self.assertEqual(len(salt), 16)

        plain = Fernet(key_for("пин 1234", salt)).decrypt(self.read("secure_notes.enc"))
        self.assertEqual(plain.decode("utf-8"), json.dumps(DOCUMENT, ensure_ascii=False))

    def test_a_token_written_there_opens_here(self):
        os.makedirs(self.store_dir)
        salt = os.urandom(16)
        text = json.dumps(DOCUMENT, ensure_ascii=False)
        token = Fernet(key_for("4321", salt)).encrypt(text.encode("utf-8"))
        with open(os.path.join(self.store_dir, "secure_notes.enc"), "wb") as f:
            f.write(token)
        with open(os.path.join(self.store_dir, "app_meta.json"), "w", encoding="utf-8") as f:
            json.dump({"has_pin": True, "pin_hash": "", "salt": salt.hex()}, f, indent=2)

        exported = self.cli("export", pin="4321")
        self.assertEqual(exported.returncode, 0, exported.stderr)
        self.assertEqual(exported.stdout.decode("utf-8"), text + "\n")
        self.assertEqual(json.loads(exported.stdout), DOCUMENT)

        wrong = self.cli("export", pin="1234")
        self.assertEqual((wrong.returncode, wrong.stderr), (1, b"Invalid PIN or corrupted data\n"))

    def test_the_empty_pin_agrees_both_ways(self):
        source = os.path.join(self.home.name, "doc.json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump({"notes": []}, f)
        self.assertEqual(self.cli("import", source, pin="").returncode, 0)
        salt = bytes.fromhex(json.loads(self.read("app_meta.json"))["salt"])
        self.assertEqual(Fernet(key_for("", salt)).decrypt(self.read("secure_notes.enc")), b'{"notes": []}')


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
