"""End-to-end: the real desktop program under Xvfb, typed into with xdotool.

Needs Xvfb, xdotool and python3-cryptography, and a built
build/release/src/orvenda; a missing one fails the run. With SCREENSHOTS=1 it
also writes docs/screenshots/light.png and dark.png (needs imagemagick's import).
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
APP = ROOT / "build" / "release" / "src" / "orvenda"
CLI = ROOT / "build" / "release" / "src" / "orvenda-cli"
DISPLAY = ":" + os.environ.get("E2E_DISPLAY", "91")

try:
    from cryptography.fernet import Fernet
except ImportError:  # pragma: no cover
    Fernet = None

TOOLS = ("Xvfb", "xdotool") + (("import",) if os.environ.get("SCREENSHOTS") == "1" else ())
MISSING = [tool for tool in TOOLS if not shutil.which(tool)]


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
        cls.xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1100x720x24", "-nolisten", "tcp"],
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
        shutil.rmtree(self.home, ignore_errors=True)

    def start_app(self):
        self.app = subprocess.Popen([str(APP)], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        time.sleep(3)  # the page loads and opens the store

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def close_app(self):
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(20), 0)

    def screenshot(self, name):
        if os.environ.get("SCREENSHOTS") != "1":
            return
        out = ROOT / "docs" / "screenshots" / name
        out.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", "-crop", "1000x680+0+0", "+repage", str(out)],
                       env=self.env, check=True)

    def test_typed_note_is_sealed_in_the_store(self):
        self.start_app()
        self.xdo("windowfocus", "--sync", self.window)  # no window manager runs here
        self.xdo("key", "--clearmodifiers", "ctrl+n")
        time.sleep(0.5)
        self.xdo("type", "--delay", "20", "Typed title")
        self.xdo("key", "Return")
        self.xdo("type", "--delay", "20", "typed through the real window")
        time.sleep(2)  # the debounced save
        self.screenshot("light.png")
        self.close_app()
        notes = open_store(self.home, "")["notes"]
        self.assertEqual([(n["title"], n["body"]) for n in notes], [("Typed title", "typed through the real window")])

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
        self.screenshot("dark.png")
        self.close_app()
        self.assertEqual(open_store(self.home, "")["settings"]["theme"], "dark")


if __name__ == "__main__":
    unittest.main()
