#!/usr/bin/env python3
"""How long closing takes with a 10,000-note store, in the desktop program
under Xvfb: from the close request (a WM_DELETE_WINDOW, as the close button
sends) to the end of the process, in two cases:
  - unsaved edits: keys typed into a note, the close sent right after the last;
  - nothing unsaved: the close sent to an idle window.
With a second program (BASELINE, e.g. a build of an earlier commit) the same
is measured for it in the same run. Prints medians and ratios; never fails on
time. The edits' arrival in the store is checked by the tests, not here.
Usage: close_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [BASELINE_ORVENDA] [RUNS]"""

import os
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from window_run import UNLOCKED, Program, import_sample, window_home, xdotool  # noqa: E402
from x11_close import request_close  # noqa: E402

TARGET_S = 1.5
NOTES = 10000


def one_close(app, env, type_first):
    """Seconds from the close request to the process's end."""
    program = Program([app], env)
    try:
        program.wait_for(UNLOCKED, 60)
        window = program.window()
        time.sleep(2)  # the page shows the list; nothing is under way
        if type_first:
            xdotool(env, "windowfocus", "--sync", window)
            xdotool(env, "key", "Return")  # into the first note's text
            xdotool(env, "type", "--delay", "15", "edited just now")
        started = time.monotonic()
        request_close(env["DISPLAY"], window)
        program.process.wait(timeout=60)
        return time.monotonic() - started
    finally:
        program.stop(signal.SIGKILL)


def measure(app, env, type_first, runs):
    return statistics.median(one_close(app, env, type_first) for _ in range(runs))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    baseline = sys.argv[4] if len(sys.argv) > 4 and not sys.argv[4].isdigit() else None
    runs = int(sys.argv[-1]) if sys.argv[-1].isdigit() else 5
    with window_home("orvenda-close-bench-") as (_, env):
        import_sample(make_sample, cli, env, NOTES)

        programs = [("this build", app)] + ([("baseline", baseline)] if baseline else [])
        results = {}
        for name, program in programs:
            for case, type_first in (("unsaved edits", True), ("nothing unsaved", False)):
                results[(name, case)] = measure(program, env, type_first, runs)
                print(f"{name:10} {case:16} close request to exit: {results[(name, case)]:.2f} s "
                      f"(median of {runs}, {NOTES} notes)", flush=True)
        print()
        unsaved = results[("this build", "unsaved edits")]
        print(f"unsaved edits: {unsaved:.2f} s, {unsaved / TARGET_S:.2f} x the {TARGET_S} s target")
        if baseline:
            for case in ("unsaved edits", "nothing unsaved"):
                ratio = results[("this build", case)] / results[("baseline", case)]
                print(f"{case}: {ratio:.2f} x the baseline")


if __name__ == "__main__":
    main()
