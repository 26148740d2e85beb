#!/usr/bin/env python3
"""Typing and searching as the store or the note grows, and the start, in the
desktop program under Xvfb, side by side in one run. Every figure is from an
XTEST key to the changed pixels on screen (read straight from the X server):

- typing at the end of a note's text, with 10,000 notes and with 3;
- typing at the end of a 250 KB note and of a short one, in one store, and
  the same in a bare engine view holding only a text field with the same
  texts (webview_floor, when it is built beside MAKE_SAMPLE), without and with
  the spelling check the program does by default: the engine's own cost of a
  long text, which the page's figure stands on; and typing at the start of
  the long note, and of the same text in the bare view;
- search, from a key to a list that stays still for 0.3 s (the page's pause
  before it searches included), with 10,000 notes and with 3;
- opening the 250 KB note from the list and leaving it for a short one, from
  the key in the list to the text settled on screen; and opening it and
  typing at its end at once (Return, Ctrl+End and a key 50 ms after its text
  showed), from the key in the list to the typed key's pixels;
- the start, three times: from launching the program to its window's frame,
  to the page's "opening" state on screen, and to the list.

Each run of keys starts once the processes have settled after the caret was
put in place: a jump through a long text keeps the engine busy for seconds
(its overlay scrollbar shows and fades, repainting the text under it), which
would otherwise be counted against the first keys.

Prints medians and ratios beside the goals, and the CPU time per key of the
program's processes (the engine's included): on a shared machine a steadier
figure than the time to the pixels. Never fails on time.
With --words the keys typed begin and end words ("x", space, "y", space)
rather than staying inside one.
Usage: page_speed_bench.py [--words] ORVENDA ORVENDA_CLI MAKE_SAMPLE [TRIES]"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import time

from window_run import UNLOCKED, Program, cpu_ms, import_sample, window_home, xdotool
from x11_capture import Screen

BODY_AREA = (340, 110, 640, 570)   # x, y, width, height of the editor's text, window at the origin
LIST_AREA = (8, 260, 304, 360)     # the note list
WINDOW_AREA = (0, 0, 1000, 680)
OPENING_AREA = (380, 320, 240, 40)  # the middle of the window, where "opening" shows
KEY_GAP_S = 0.25                   # between keys: the caret does not blink meanwhile
# The keys typed: letters inside a word, or with --words keys that begin and
# end words, at which WebKitGTK checks the spelling of the sentence around them.
TYPED = ["x", "y", "z"]
WORD_KEYS = ["x", "space", "y", "space"]
SETTLED_S = 0.3                    # a list unchanged this long has settled
QUIET_MS_PER_S = 20                # processes using less CPU than this are idle (a caret's blink)
LONG_NOTE_BYTES = 250 * 1024
OPENINGS = 6                       # times the long note is opened and left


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


def settle(program, timeout=20):
    """Waits until the program's processes have used less than QUIET_MS_PER_S of CPU for a second."""
    deadline = time.monotonic() + timeout
    last, quiet_since = cpu_ms(program.process.pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.25)
        now = cpu_ms(program.process.pid)
        if now - last > QUIET_MS_PER_S / 4:
            quiet_since = time.monotonic()
        elif time.monotonic() - quiet_since >= 1:
            return
        last = now


def typing(screen, env, tries, program, notes_down=0, place="ctrl+End"):
    """From the list (which has the focus at start): the note `notes_down` rows down, into its text at
    `place`, keys. Returns the times and the CPU ms per key of the program's processes."""
    for _ in range(notes_down):
        xdotool(env, "key", "Down")
    time.sleep(2)  # the note is open, however long
    xdotool(env, "key", "Return")     # into the text
    xdotool(env, "key", place)
    settle(program)
    values, cpu = keys(screen, env, tries, program)
    time.sleep(1.5)  # the autosave of what was typed
    return values, cpu


def opening_and_leaving(screen, env, tries, program):
    """With the long note open and the list focused: Down to the short note below it, Up back to the long
    one, `tries` times. Returns the times to the text settled on screen and the CPU ms of each, leaving and
    opening. Ends with the long note open, as it began."""
    times = {"leave": [], "open": []}
    cpus = {"leave": [], "open": []}
    for _ in range(tries):
        for what, key in (("leave", "Down"), ("open", "Up")):
            settle(program)
            before = cpu_ms(program.process.pid)
            times[what].append(key_to_settled(screen, env, BODY_AREA, key))
            cpus[what].append(cpu_ms(program.process.pid) - before)
    return times, cpus


def opening_and_typing(screen, env, tries, program):
    """With the long note open and the list focused: Down to the short note, Up back to the long one, and as soon
    as its text shows, Return into it, Ctrl+End and a key 50 ms later. Returns the times from Up to the key's
    pixels. Ends with the long note open and the list focused, as it began."""
    values = []
    for i in range(tries):
        xdotool(env, "key", "Down")
        settle(program)
        before = screen.grab(*BODY_AREA)
        started = time.monotonic()
        xdotool(env, "key", "Up")
        while screen.grab(*BODY_AREA) == before and time.monotonic() - started < 10:
            pass
        xdotool(env, "key", "Return")
        xdotool(env, "key", "ctrl+End")
        time.sleep(0.05)
        typed = key_to_pixels(screen, env, BODY_AREA, TYPED[i % len(TYPED)])
        values.append(None if typed is None else (time.monotonic() - started) * 1000)
        settle(program)
        xdotool(env, "key", "ctrl+f")
        xdotool(env, "key", "Escape")  # back to the list
        time.sleep(1.5)  # the autosave of what was typed
    return values


def keys(screen, env, tries, program):
    before = cpu_ms(program.process.pid)
    values = []
    for i in range(tries):
        values.append(key_to_pixels(screen, env, BODY_AREA, TYPED[i % len(TYPED)]))
        time.sleep(KEY_GAP_S)
    return values, (cpu_ms(program.process.pid) - before) / tries


FLOOR_PAGE = """<!doctype html><meta charset="utf-8"><style>
body {{ margin: 0; }}
textarea {{ position: absolute; left: {x}px; top: {y}px; width: {w}px; height: {h}px; border: 0; outline: none;
  resize: none; padding: 4px 0 32px; font: 16px/1.65 system-ui, sans-serif; tab-size: 4; }}
</style><textarea dir="auto" spellcheck="{spelling}"></textarea><script>
const field = document.querySelector("textarea");
field.value = {text};
field.focus();
</script>"""


def floor_typing(screen, env, floor, home, text, tries, spelling=False, place="ctrl+End"):
    """Keys at `place` in `text` in a bare engine view's text field, where the program's editor is; with
    `spelling`, checked in Russian and English as the program does by default."""
    x, y, w, h = BODY_AREA
    page = os.path.join(home, "floor.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(FLOOR_PAGE.format(x=x, y=y, w=w, h=h - 10, text=json.dumps(text),
                                  spelling="true" if spelling else "false"))
    program = Program([floor, *(["--spelling"] if spelling else []), "file://" + page], env)
    try:
        program.wait_for("loaded", 60)
        window = program.window()
        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "key", place)  # as in the program's editor
        settle(program)
        return keys(screen, env, tries, program)
    finally:
        program.stop(timeout=60)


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


LINE = "Заметка о встрече и планах на неделю, with some English words too. "
LONG_BODY = (LINE * (LONG_NOTE_BYTES // len(LINE.encode()) + 1)).replace(". З", ".\nЗ", 4000)
SHORT_BODY = LINE * 8


def long_and_short_store(home, cli, env):
    shutil.rmtree(os.path.join(home, ".config"), ignore_errors=True)
    now = int(time.time() * 1000)
    line, long_body = LINE, LONG_BODY
    note = lambda id, title, body, age: {"id": id, "title": title, "body": body, "created": now - age,
                                         "updated": now - age, "pinned": False}
    document = {"settings": {"lang": "en", "theme": "light", "has_pin": False},
                "notes": [note("long", "Long", long_body, 1000), note("short", "Short", SHORT_BODY, 2000),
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
    # The mean beside it: with spelling checked, a long text's keys come in two kinds, fast and slow.
    print(f"{name:52} median {median:7.1f} ms (mean {statistics.mean(seen):.1f}, min {min(seen):.1f}, "
          f"max {max(seen):.1f}, {len(seen)} keys{missed})", flush=True)
    return median


FLOOR_START = "floor long start, spelling checked"


def ratio_line(name, medians, cpu, long, short, goal=""):
    print(f"{name}: ratio {medians[long] / medians[short]:.2f}{goal}; CPU per key {cpu[long]:.0f} against "
          f"{cpu[short]:.0f} ms (ratio {cpu[long] / max(cpu[short], 1):.2f})")


def main():
    global TYPED
    if "--words" in sys.argv:
        sys.argv.remove("--words")
        TYPED = WORD_KEYS
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    tries = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    with window_home("orvenda-page-speed-") as (home, env):
        screen = Screen(env["DISPLAY"])
        try:
            medians = {}
            cpu = {}  # CPU ms per key
            for size in (3, 10000):
                store(home, make_sample, cli, env, size)
                program = open_program(app, env)
                try:
                    values, _ = typing(screen, env, tries, program)
                    medians[("typing", size)] = report(f"typing at the end of a note, {size} notes", values)
                    medians[("search", size)] = report(f"search, key to a settled list, {size} notes",
                                                       searching(screen, env, tries))
                finally:
                    program.stop(timeout=60)
            long_and_short_store(home, cli, env)
            program = open_program(app, env)
            try:
                # The long note opens first (the newest); the short one is next in the list.
                times, cpus = opening_and_leaving(screen, env, OPENINGS, program)
                for what, name in (("open", "opening the 250 KB note from the list"),
                                   ("leave", "leaving the 250 KB note for a short one")):
                    medians[what] = report(name + ", key to the text settled", times[what])
                    cpu[what] = statistics.median(cpus[what])
                medians["open and type"] = report("opening it and typing at its end at once, to the key's pixels",
                                                  opening_and_typing(screen, env, OPENINGS, program))
                values, cpu["long"] = typing(screen, env, tries, program)
                medians["long"] = report("typing at the end of a 250 KB note", values)
                xdotool(env, "key", "ctrl+f")
                xdotool(env, "key", "Escape")  # back to the list
                values, cpu["short"] = typing(screen, env, tries, program, 1)
                medians["short"] = report("typing at the end of a short note", values)
                xdotool(env, "key", "ctrl+f")
                xdotool(env, "key", "Escape")
                # The short note, edited last, now heads the list; the long one is next.
                values, cpu["long start"] = typing(screen, env, tries, program, 1, "ctrl+Home")
                medians["long start"] = report("typing at the start of a 250 KB note", values)
            finally:
                program.stop(timeout=60)
            floor = os.path.join(os.path.dirname(make_sample), "webview_floor")
            if os.access(floor, os.X_OK):
                for spelling, checked in ((False, ""), (True, ", spelling checked")):
                    for name, text in (("long", LONG_BODY), ("short", SHORT_BODY)):
                        key = "floor " + name + checked
                        values, cpu[key] = floor_typing(screen, env, floor, home, text, tries, spelling)
                        medians[key] = report(f"bare engine view, a {name} text field{checked}", values)
                values, cpu[FLOOR_START] = floor_typing(screen, env, floor, home, LONG_BODY, tries, True, "ctrl+Home")
                medians[FLOOR_START] = report("bare engine view, at the start of the long text, spelling checked",
                                              values)
            store(home, make_sample, cli, env, 10000)
            shown = lambda t: f"{t:.2f} s" if t is not None else "never"
            starts = []
            for _ in range(3):
                starts.append(start_times(app, env, screen))
                window, frame, opening, unlocked = starts[-1]
                print(f"start with 10000 notes: window {shown(window)}, its first pixels {shown(frame)}, "
                      f"\"opening\" {shown(opening)}, unlocked {shown(unlocked)}", flush=True)
            seen = [start[2] for start in starts if start[2] is not None]
            if seen:
                print(f"start: \"opening\" after {statistics.median(seen):.2f} s, the median of {len(seen)} "
                      f"(min {min(seen):.2f}, max {max(seen):.2f}; goal: frame and opening within 0.30 s)")
            print(f"typing, 10000 against 3 notes: ratio {medians[('typing', 10000)] / medians[('typing', 3)]:.2f} "
                  f"(goal at most 1.10)")
            ratio_line("typing, 250 KB against a short note", medians, cpu, "long", "short", " (goal at most 1.20)")
            if "floor long" in medians:
                ratio_line("the engine alone, a bare view with one text field, long against short",
                           medians, cpu, "floor long", "floor short")
                ratio_line("the same, spelling checked as the program does", medians, cpu,
                           "floor long, spelling checked", "floor short, spelling checked")
            print(f"typing at the start of the 250 KB note: {medians['long start']:.0f} ms, CPU {cpu['long start']:.0f} "
                  f"ms a key" + (f" (the bare view, spelling checked: {medians[FLOOR_START]:.0f} ms, CPU "
                                 f"{cpu[FLOOR_START]:.0f} ms)" if FLOOR_START in medians else ""))
            print(f"the 250 KB note from the list: opened in {medians['open']:.0f} ms (CPU {cpu['open']:.0f} ms), "
                  f"left for a short one in {medians['leave']:.0f} ms (CPU {cpu['leave']:.0f} ms), key to the text "
                  f"settled (the medians of {OPENINGS}); opened and typed into at its end at once, "
                  f"{medians['open and type']:.0f} ms to the key's pixels")
            print(f"search at 10000 notes: {medians[('search', 10000)]:.0f} ms, key to settled list "
                  f"(goal at most 100 ms, the pause before searching included)")
        finally:
            screen.close()


if __name__ == "__main__":
    main()
