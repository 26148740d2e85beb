#!/usr/bin/env python3
"""The independent Fernet peer: prints the plain text of the store in a storage
folder, opened with Python's cryptography. Usage: peer_open.py FOLDER PIN"""
import base64
import hashlib
import json
import sys
from pathlib import Path

from cryptography.fernet import Fernet

folder, pin = Path(sys.argv[1]), sys.argv[2]
meta = json.loads((folder / "app_meta.json").read_text(encoding="utf-8"))
key = base64.urlsafe_b64encode(hashlib.pbkdf2_hmac("sha256", pin.encode(), bytes.fromhex(meta["salt"]), 100000, 32))
sys.stdout.buffer.write(Fernet(key).decrypt((folder / "secure_notes.enc").read_bytes()))
