#!/usr/bin/env python3
"""Start-up time and idle memory of the desktop program under Xvfb, with a
store of 1,000 notes (or NOTES), beside the engine's own floors. Prints
figures and ratios to the targets; never fails on time.
Usage: window_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [RUNS] [NOTES] [--smaps]

When webview_floor is built beside MAKE_SAMPLE, two floors are measured the
same way, their runs taken in turn with the program's so that a busy machine
weighs on all three alike:
- the bare view: one engine view of about:blank with the program's engine
  settings, no toolkit, no host, no notes; the program's start is read
  against its load;
- the spelling view: the same view checking spelling in Russian and English
  at once, as the program does by default, in a focused text field; the
  program's idle memory is read against it, since the program can't do
  without what spelling costs.
Each prints its start (to "loaded"), its idle memory by process (PSS, the
last run's), and the program's ratios to it. The program's start is also
timed to its list on screen: the first row's title drawn, read from the
screen's pixels every few milliseconds (the page has painted it, and the
window has shown what the page painted). PSS splits a shared page among
every process that maps it, other programs' included, so on a shared machine
it moves with what else runs (and so do the clean pages of USS); the memory
the processes wrote and hold alone (Private_Dirty) is printed beside it, as
the comparison that does not. --smaps adds, for the last
run, each process's PSS by what it maps (the engine's code, ICU, anonymous
memory, the heap, ...), the program's beside the spelling view's."""

import os
import statistics
import sys
import time

from smaps import pss_groups, print_groups
from window_run import UNLOCKED, Program, descendants, import_sample, private_mb, window_home
from x11_capture import Screen

START_TARGET_S = 1.0
MEMORY_TARGET_MB = 150
IDLE_S = 3
# Where the first row's title shows, window at the origin: the background
# alone until the list is there (the boot screen's mark is in the middle).
FIRST_TITLE_AREA = (30, 280, 160, 14)


def list_shown(program, screen, timeout=60):
    """Seconds from the program's start until its first row's title is on screen, or None."""
    while time.monotonic() - program.started < timeout and program.process.poll() is None:
        shot = screen.grab(*FIRST_TITLE_AREA)
        if len(set(shot[i:i + 3] for i in range(0, len(shot), 4))) > 2:  # text, not the background
            return time.monotonic() - program.started
        time.sleep(0.002)
    return None


def one_run(command, env, ready_line=UNLOCKED, smaps=False, screen=None):
    """Seconds from start to the ready line (None without one), PSS by process name at idle, with
    `smaps` each process's PSS by mapping group ({name: {group: MB}}), the written and private MB,
    and with `screen` the seconds to the list on it."""
    program = Program(command, env)
    try:
        shown = list_shown(program, screen) if screen else None
        try:
            ready = program.wait_for(ready_line, 60)
        except RuntimeError:
            ready = None
        time.sleep(IDLE_S)
        groups = {}
        private = 0.0
        for pid in descendants(program.process.pid):
            try:
                private += private_mb(pid)
                if smaps:
                    with open(f"/proc/{pid}/comm") as f:
                        groups[f.read().strip()] = pss_groups(pid)
            except OSError:
                pass
        return ready, program.pss_by_name(), groups, private, shown
    finally:
        program.stop()


class Series:
    """The runs of one program: its starts and its idle totals."""

    def __init__(self, label):
        self.label = label
        self.runs = []

    def starts(self):
        return [r[0] for r in self.runs if r[0] is not None]

    def start(self):
        return statistics.median(self.starts()) if self.starts() else None

    def memory(self):
        return statistics.median(sum(r[1].values()) for r in self.runs)

    def private(self):
        return statistics.median(r[3] for r in self.runs)

    def shown(self):
        return [r[4] for r in self.runs if r[4] is not None]

    def print(self, heading):
        starts = self.starts()
        print(heading)
        if starts:
            print(f"  start: median {statistics.median(starts):.3f} s (min {min(starts):.3f}, max {max(starts):.3f})")
        if self.shown():
            shown = self.shown()
            print(f"  to the list on screen: median {statistics.median(shown):.3f} s"
                  f" (min {min(shown):.3f}, max {max(shown):.3f})")
        print(f"  idle memory (PSS, all processes): median {self.memory():.1f} MB; written and private to them: {self.private():.1f} MB")
        for name, mb in sorted(self.runs[-1][1].items(), key=lambda item: -item[1]):
            print(f"    {name:<24} {mb:7.1f} MB")


def main():
    args = [a for a in sys.argv[1:] if a != "--smaps"]
    smaps = len(args) < len(sys.argv) - 1
    app, cli, make_sample = args[0:3]
    runs = int(args[3]) if len(args) > 3 else 5
    notes = int(args[4]) if len(args) > 4 else 1000
    floor = os.path.join(os.path.dirname(make_sample), "webview_floor")
    program = Series("the program")
    bare = Series("the bare view")
    spelling = Series("the spelling view")
    kinds = [(program, [app], UNLOCKED)]
    if os.path.exists(floor):
        kinds += [(bare, [floor], "loaded"), (spelling, [floor, "--spelling"], "loaded")]
    with window_home("orvenda-window-bench-") as (_, env):
        size = os.path.getsize(import_sample(make_sample, cli, env, notes))
        screen = Screen(env["DISPLAY"])
        for _, command, ready in kinds:
            one_run(command, env, ready)  # warm the file cache
        for i in range(runs):
            for series, command, ready in kinds:
                series.runs.append(one_run(command, env, ready, smaps and i == runs - 1,
                                           screen if series is program else None))
        screen.close()
    if not program.starts():
        print("The program never reached the unlocked line.")
        return
    load = os.getloadavg()
    print(f"Desktop program, {notes:,} notes ({size / 1e6:.2f} MB), {runs} runs under Xvfb"
          f" (load average {load[0]:.2f}, {load[1]:.2f}, {load[2]:.2f} at the end)")
    program.print("The program (start: to the unlocked line)")
    print(f"  {program.start() / START_TARGET_S:.2f}x the {START_TARGET_S:.1f} s start target;"
          f" {program.memory() / MEMORY_TARGET_MB:.2f}x the {MEMORY_TARGET_MB} MB memory target")
    if not bare.runs:
        return
    bare.print("The bare view (about:blank, the program's engine settings; start: to \"loaded\")")
    spelling.print("The spelling view (the same, checking Russian and English spelling in a focused text field)")
    print("The program against the floors:")
    print(f"  start: {program.start():.3f} s against the bare view's load {bare.start():.3f} s:"
          f" {program.start() / bare.start():.2f}x (goal at most 1.2x)")
    for series, goal in ((bare, ""), (spelling, " (goal at most 1.2x)")):
        print(f"  idle memory: {program.memory():.1f} MB against {series.label}'s {series.memory():.1f} MB:"
              f" {program.memory() - series.memory():+.1f} MB, {program.memory() / series.memory():.2f}x{goal};"
              f" private {program.private():.1f} MB against {series.private():.1f} MB,"
              f" {program.private() / series.private():.2f}x")
    if smaps:
        print("By mapping, last run (the program's, with its difference from the spelling view's):")
        for name, groups in sorted(program.runs[-1][2].items()):
            floor_name = "webview_floor" if name == "orvenda" else name
            print_groups(name, groups, spelling.runs[-1][2].get(floor_name, {}))
        for name, groups in sorted(spelling.runs[-1][2].items()):
            print_groups(f"{name} (spelling view)", groups)


if __name__ == "__main__":
    main()
