#!/usr/bin/env python3
"""Typing and searching as the store or the note grows, and the start, in the
desktop program under Xvfb, side by side in one run. Every figure is from an
XTEST key to the changed pixels on screen (read straight from the X server):

- typing at the end of a note's text, with 10,000 notes and with 3;
- typing at the end of a 250 KB note and of a short one, in one store;
- search, from a key to a list that stays still for 0.3 s (the page's pause
  before it searches included), with 10,000 notes and with 3;
- the start: from launching the program to its window's frame, to the page's
  "opening" state on screen, and to the list.

Prints medians and ratios beside the goals; never fails on time.
Usage: page_speed_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [TRIES]"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import time

from window_run import UNLOCKED, Program, import_sample, window_home, xdotool
from x11_capture import Screen

BODY_AREA = (340, 110, 640, 570)   # x, y, width, height of the editor's text, window at the origin
LIST_AREA = (8, 260, 304, 360)     # the note list
WINDOW_AREA = (0, 0, 1000, 680)
OPENING_AREA = (380, 320, 240, 40)  # the middle of the window, where "opening" shows
KEY_GAP_S = 0.25                   # between keys: the caret does not blink meanwhile
SETTLED_S = 0.3                    # a list unchanged this long has settled
LONG_NOTE_BYTES = 250 * 1024


def key_to_pixels(screen, env, area, key, timeout=10):
    """Milliseconds from the key to the first change in `area`, or None when nothing changed."""
    before = screen.grab(*area)
    started = time.monotonic()
    xdotool(env, "key", key)
    while screen.grab(*area) == before:
        if time.monotonic() - started > timeout:
            return None
    return (time.monotonic() - started) * 1000


def key_to_settled(screen, env, area, key, timeout=10):
    """Milliseconds from the key to the last change in `area` before it stays still SETTLED_S."""
    current = screen.grab(*area)
    started = time.monotonic()
    xdotool(env, "key", key)
    last_change = None
    while True:
        now = time.monotonic()
        shot = screen.grab(*area)
        if shot != current:
            current, last_change = shot, now
        elif last_change is not None and now - last_change >= SETTLED_S:
            return (last_change - started) * 1000
        if now - started > timeout:
            raise RuntimeError(f"the list never settled after {key}")


def open_program(app, env):
    program = Program([app], env)
    program.wait_for(UNLOCKED, 120)
    window = program.window()
    time.sleep(3)  # the list is in, the search texts warmed
    xdotool(env, "windowfocus", "--sync", window)
    return program


def typing(screen, env, tries, notes_down=0):
    """From the list (which has the focus at start): the note `notes_down` rows down, its text's end, keys."""
    for _ in range(notes_down):
        xdotool(env, "key", "Down")
    time.sleep(2)  # the note is open, however long
    xdotool(env, "key", "Return")     # into the text
    xdotool(env, "key", "ctrl+End")
    time.sleep(2)
    values = []
    for i in range(tries):
        values.append(key_to_pixels(screen, env, BODY_AREA, "xyz"[i % 3]))
        time.sleep(KEY_GAP_S)
    time.sleep(1.5)  # the autosave of what was typed
    return values


def searching(screen, env, tries):
    xdotool(env, "key", "ctrl+f")
    values = []
    for i in range(tries):
        values.append(key_to_settled(screen, env, LIST_AREA, "aeo"[i % 3]))
        xdotool(env, "key", "BackSpace")
        time.sleep(SETTLED_S + 0.2)
    xdotool(env, "key", "Escape")
    return values


def start_times(app, env, screen):
    """Seconds from launch to the window, to pixels in it, to "opening" in its middle, to the list."""
    program = Program([app], env)
    started = program.started
    window = frame = opening = None
    blank = None
    try:
        while opening is None and time.monotonic() - started < 30:
            now = time.monotonic() - started
            if window is None:
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.process.pid)],
                                       env=env, capture_output=True, text=True).stdout.split()
                if found:
                    window = now
                    blank = screen.grab(*WINDOW_AREA)
                continue
            shot = screen.grab(*OPENING_AREA)
            if frame is None and screen.grab(*WINDOW_AREA) != blank:
                frame = now
            if len(set(shot[i:i + 3] for i in range(0, len(shot), 4))) > 2:  # more than the background
                opening = now
            time.sleep(0.005)
        unlocked = program.wait_for(UNLOCKED, 120)
        return window, frame, opening, unlocked
    finally:
        program.stop(timeout=60)


def store(home, make_sample, cli, env, notes):
    shutil.rmtree(os.path.join(home, ".config"), ignore_errors=True)
    import_sample(make_sample, cli, env, notes)


def long_and_short_store(home, cli, env):
    shutil.rmtree(os.path.join(home, ".config"), ignore_errors=True)
    now = int(time.time() * 1000)
    line = "Заметка о встрече и планах на неделю, with some English words too. "
    long_body = (line * (LONG_NOTE_BYTES // len(line.encode()) + 1)).replace(". З", ".\nЗ", 4000)
    note = lambda id, title, body, age: {"id": id, "title": title, "body": body, "created": now - age,
                                         "updated": now - age, "pinned": False}
    document = {"settings": {"lang": "en", "theme": "light", "has_pin": False},
                "notes": [note("long", "Long", long_body, 1000), note("short", "Short", line * 8, 2000),
                          note("other", "Other", "text", 3000)]}
    path = os.path.join(home, "notes.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, ensure_ascii=False)
    subprocess.run([cli, "import", path], input="\n", text=True, env=env, check=True, capture_output=True)


def report(name, values):
    seen = [v for v in values if v is not None]
    missed = f", {len(values) - len(seen)} never seen in 10 s" if len(seen) < len(values) else ""
    if not seen:
        print(f"{name:52} no key seen{missed}", flush=True)
        return float("nan")
    median = statistics.median(seen)
    print(f"{name:52} median {median:7.1f} ms (min {min(seen):.1f}, max {max(seen):.1f}, {len(seen)} keys{missed})",
          flush=True)
    return median


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    tries = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    with window_home("orvenda-page-speed-") as (home, env):
        screen = Screen(env["DISPLAY"])
        try:
            medians = {}
            for size in (3, 10000):
                store(home, make_sample, cli, env, size)
                program = open_program(app, env)
                try:
                    medians[("typing", size)] = report(f"typing at the end of a note, {size} notes",
                                                       typing(screen, env, tries))
                    medians[("search", size)] = report(f"search, key to a settled list, {size} notes",
                                                       searching(screen, env, tries))
                finally:
                    program.stop(timeout=60)
            long_and_short_store(home, cli, env)
            program = open_program(app, env)
            try:
                # The long note opens first (the newest); the short one is next in the list.
                medians["long"] = report("typing at the end of a 250 KB note", typing(screen, env, tries))
                xdotool(env, "key", "ctrl+f")
                xdotool(env, "key", "Escape")  # back to the list
                medians["short"] = report("typing at the end of a short note", typing(screen, env, tries, 1))
            finally:
                program.stop(timeout=60)
            store(home, make_sample, cli, env, 10000)
            window, frame, opening, unlocked = start_times(app, env, screen)
            shown = lambda t: f"{t:.2f} s" if t is not None else "never"
            print(f"start with 10000 notes: window {shown(window)}, its first pixels {shown(frame)}, "
                  f"\"opening\" {shown(opening)}, unlocked {shown(unlocked)} (goal: frame and opening within 0.30 s)")
            print(f"typing, 10000 against 3 notes: ratio {medians[('typing', 10000)] / medians[('typing', 3)]:.2f} "
                  f"(goal at most 1.10)")
            print(f"typing, 250 KB against a short note: ratio {medians['long'] / medians['short']:.2f} "
                  f"(goal at most 1.20)")
            print(f"search at 10000 notes: {medians[('search', 10000)]:.0f} ms, key to settled list "
                  f"(goal at most 100 ms, the pause before searching included)")
        finally:
            screen.close()


if __name__ == "__main__":
    main()
