#!/usr/bin/env python3
"""How long a key typed while the autosave runs takes to show on screen, in the
desktop program under Xvfb, with a small store and with a large one. Each try
types a key into a note's title, waits until the save a second after typing
starts, types one more key and times it from the key to the changed title on
screen (pixels read straight from the X server). Prints medians and ratios;
never fails on time.
Usage: typing_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [TRIES]"""

import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from window_bench import start_xvfb
from x11_capture import Screen

SIZES = (10, 10000)
SAVE_DELAY_S = 1.0          # the page saves a second after typing stops
TITLE_AREA = (360, 72, 600, 44)  # x, y, width, height of the editor's title, window at the origin
TARGET_MS = 50


def wait_for_line(lines, text, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        line = lines.get(timeout=max(0.1, deadline - time.monotonic()))
        if line is None:
            raise RuntimeError("the program ended")
        if text in line:
            return


def latencies(app, env, screen, tries):
    process = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: ([lines.put(line) for line in process.stdout], lines.put(None)),
                     daemon=True).start()
    xdo = lambda *args: subprocess.run(["xdotool", *args], env=env, check=True)  # noqa: E731
    try:
        wait_for_line(lines, "Unlocked storage successfully")
        window = None
        while not window:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)], env=env,
                                   capture_output=True, text=True).stdout.split()
            window = found[0] if found else None
            time.sleep(0.1)
        time.sleep(2)
        xdo("windowfocus", "--sync", window)
        xdo("mousemove", "--sync", str(TITLE_AREA[0] + TITLE_AREA[2] - 10), str(TITLE_AREA[1] + 22), "click", "1")
        xdo("key", "End")
        results = []
        for _ in range(tries):
            xdo("key", "x")
            time.sleep(SAVE_DELAY_S + 0.08)  # the autosave has started
            before = screen.grab(*TITLE_AREA)
            started = time.monotonic()
            xdo("key", "y")
            while screen.grab(*TITLE_AREA) == before:
                if time.monotonic() - started > 10:
                    raise RuntimeError("the key never showed")
            results.append((time.monotonic() - started) * 1000)
            time.sleep(2.5)  # every save finished
        return results
    finally:
        process.terminate()
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    tries = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    xvfb, display = start_xvfb()
    screen = Screen(display)
    home = tempfile.mkdtemp(prefix="orvenda-typing-bench-")
    try:
        env = dict(os.environ, HOME=home, DISPLAY=display, NO_AT_BRIDGE="1")
        env.pop("XDG_RUNTIME_DIR", None)
        medians = {}
        for size in SIZES:
            shutil.rmtree(os.path.join(home, ".config"), ignore_errors=True)
            document = json.loads(subprocess.run([make_sample, str(size)], capture_output=True, check=True).stdout)
            document["settings"]["has_pin"] = False  # the page opens the store at once
            source = os.path.join(home, "sample.json")
            with open(source, "w", encoding="utf-8") as f:
                json.dump(document, f, ensure_ascii=False)
            subprocess.run([cli, "import", source], input="\n", text=True, env=env, check=True, capture_output=True)
            values = latencies(app, env, screen, tries)
            medians[size] = statistics.median(values)
            print(f"{size:6} notes: key to screen while the autosave runs: median {medians[size]:7.1f} ms "
                  f"(min {min(values):.1f}, max {max(values):.1f}, {tries} tries)", flush=True)
        small, large = medians[SIZES[0]], medians[SIZES[-1]]
        print(f"{SIZES[-1]} against {SIZES[0]} notes: {large - small:+.1f} ms "
              f"(target: no later, within {TARGET_MS} ms), ratio {large / small:.2f}")
    finally:
        screen.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
