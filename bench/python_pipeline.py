#!/usr/bin/env python3
"""Unlock and save of the notes store written with json and cryptography's
Fernet: the yardstick for the C++ store's own pipeline (pipeline_bench).

Works on the store under $HOME/.config/Orvenda as our C++ code writes it, and
saves it back in the same form (store file, then metadata, each written to a
temporary file, fsynced, renamed into place, and its folder fsynced), so the
store still opens in the app afterwards. The PIN is the first line of standard
input. Prints the medians as one JSON line.
"""

import argparse
import base64
import hashlib
import json
import os
import statistics
import sys
import time

from cryptography.fernet import Fernet

ITERATIONS = 100000
# The verifier's derivation salts with this prefix (see security.cpp), so the
# metadata written here still verifies the PIN.
VERIFIER_DOMAIN = b"orvenda-pin-verifier\x01"


def derive(pin, salt):
    return hashlib.pbkdf2_hmac("sha256", pin.encode(), salt, ITERATIONS, 32)


def read_salt(folder):
    with open(os.path.join(folder, "app_meta.json"), encoding="utf-8") as f:
        return bytes.fromhex(json.load(f)["salt"])


def unlock(folder, pin):
    salt = read_salt(folder)
    key = base64.urlsafe_b64encode(derive(pin, salt))
    with open(os.path.join(folder, "secure_notes.enc"), "rb") as f:
        token = f.read()
    return json.loads(Fernet(key).decrypt(token).decode("utf-8"))


def durable_write(path, data):
    temp = "%s.tmp-%s" % (path, os.urandom(6).hex())
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fsync(fd)
    finally:
        os.close(fd)
    os.replace(temp, path)
    folder = os.open(os.path.dirname(path), os.O_RDONLY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


def save(folder, pin, doc):
    salt = read_salt(folder)
    text = json.dumps(doc, ensure_ascii=False)
    key = base64.urlsafe_b64encode(derive(pin, salt))
    durable_write(os.path.join(folder, "secure_notes.enc"), Fernet(key).encrypt(text.encode("utf-8")))
    meta = {
        "has_pin": doc.get("settings", {}).get("has_pin", False),
        "pin_hash": derive(pin, VERIFIER_DOMAIN + salt).hex(),
        "salt": salt.hex(),
    }
    durable_write(os.path.join(folder, "app_meta.json"), json.dumps(meta, ensure_ascii=False, indent=2).encode("utf-8"))


def median_ms(runs, step):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        step()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    folder = os.path.join(os.path.expanduser("~"), ".config", "Orvenda")
    pin = sys.stdin.readline().rstrip("\r\n")

    doc = unlock(folder, pin)
    unlock_ms = median_ms(args.runs, lambda: unlock(folder, pin))
    save_ms = median_ms(args.runs, lambda: save(folder, pin, doc))
    print(json.dumps({
        "impl": "python",
        "notes": len(doc.get("notes", [])),
        "document_bytes": len(json.dumps(doc, ensure_ascii=False).encode("utf-8")),
        "runs": args.runs,
        "unlock_ms": round(unlock_ms, 3),
        "save_ms": round(save_ms, 3),
    }))


if __name__ == "__main__":
    main()
