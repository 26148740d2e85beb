#!/usr/bin/env python3
"""How long a key typed while the autosave runs takes to show on screen, in the
desktop program under Xvfb, with a small store and with a large one. Each try
types a key into a note's title, waits until the save a second after typing
starts, types one more key and times it from the key to the changed title on
screen (pixels read straight from the X server). Prints medians and ratios;
never fails on time.
Usage: typing_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [TRIES]"""

import os
import shutil
import statistics
import sys
import time

from window_run import UNLOCKED, Program, import_sample, window_home, xdotool
from x11_capture import Screen

SIZES = (10, 10000)
SAVE_DELAY_S = 1.0          # the page saves a second after typing stops
TITLE_AREA = (360, 72, 600, 44)  # x, y, width, height of the editor's title, window at the origin
TARGET_MS = 50


def latencies(app, env, screen, tries):
    program = Program([app], env)
    try:
        program.wait_for(UNLOCKED, 60)
        window = program.window()
        time.sleep(2)
        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "mousemove", "--sync", str(TITLE_AREA[0] + TITLE_AREA[2] - 10), str(TITLE_AREA[1] + 22),
                "click", "1")
        xdotool(env, "key", "End")
        results = []
        for _ in range(tries):
            xdotool(env, "key", "x")
            time.sleep(SAVE_DELAY_S + 0.08)  # the autosave has started
            before = screen.grab(*TITLE_AREA)
            started = time.monotonic()
            xdotool(env, "key", "y")
            while screen.grab(*TITLE_AREA) == before:
                if time.monotonic() - started > 10:
                    raise RuntimeError("the key never showed")
            results.append((time.monotonic() - started) * 1000)
            time.sleep(2.5)  # every save finished
        return results
    finally:
        program.stop(timeout=60)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    tries = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    with window_home("orvenda-typing-bench-") as (home, env):
        screen = Screen(env["DISPLAY"])
        try:
            medians = {}
            for size in SIZES:
                shutil.rmtree(os.path.join(home, ".config"), ignore_errors=True)
                import_sample(make_sample, cli, env, size)
                values = latencies(app, env, screen, tries)
                medians[size] = statistics.median(values)
                print(f"{size:6} notes: key to screen while the autosave runs: median {medians[size]:7.1f} ms "
                      f"(min {min(values):.1f}, max {max(values):.1f}, {tries} tries)", flush=True)
            small, large = medians[SIZES[0]], medians[SIZES[-1]]
            print(f"{SIZES[-1]} against {SIZES[0]} notes: {large - small:+.1f} ms "
                  f"(target: no later, within {TARGET_MS} ms), ratio {large / small:.2f}")
        finally:
            screen.close()


if __name__ == "__main__":
    main()
