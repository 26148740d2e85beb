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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from window_bench import start_xvfb  # noqa: E402
from x11_close import request_close  # noqa: E402

TARGET_S = 1.5
NOTES = 10000


def one_close(app, env, type_first):
    """Seconds from the close request to the process's end."""
    process = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in process.stdout], daemon=True).start()
    try:
        deadline = time.monotonic() + 60
        while "Unlocked storage successfully" not in lines.get(timeout=max(0.1, deadline - time.monotonic())):
            pass
        window = None
        while not window:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)], env=env,
                                   capture_output=True, text=True).stdout.split()
            window = found[0] if found else None
            time.sleep(0.1)
        time.sleep(2)  # the page shows the list; nothing is under way
        if type_first:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)  # into the first note's text
            subprocess.run(["xdotool", "type", "--delay", "15", "edited just now"], env=env, check=True)
        started = time.monotonic()
        request_close(env["DISPLAY"], window)
        process.wait(timeout=60)
        return time.monotonic() - started
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def measure(app, env, type_first, runs):
    return statistics.median(one_close(app, env, type_first) for _ in range(runs))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    baseline = sys.argv[4] if len(sys.argv) > 4 and not sys.argv[4].isdigit() else None
    runs = int(sys.argv[-1]) if sys.argv[-1].isdigit() else 5
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="orvenda-close-bench-")
    try:
        env = dict(os.environ, HOME=home, DISPLAY=display, NO_AT_BRIDGE="1")
        env.pop("XDG_RUNTIME_DIR", None)
        document = json.loads(subprocess.run([make_sample, str(NOTES)], capture_output=True, check=True).stdout)
        document["settings"]["has_pin"] = False  # the page opens the store at once
        source = os.path.join(home, "sample.json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(document, f, ensure_ascii=False)
        subprocess.run([cli, "import", source], input="\n", text=True, env=env, check=True, capture_output=True)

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
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
