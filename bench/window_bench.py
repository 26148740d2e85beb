#!/usr/bin/env python3
"""Start-up time and idle memory of the desktop program under Xvfb, with a
store of 1,000 notes (or NOTES). Prints figures and ratios to the targets;
never fails on time. Usage: window_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [RUNS] [NOTES]

When webview_floor is built beside MAKE_SAMPLE, a bare engine view (no
toolkit, no host, no notes, the same engine settings) is measured the same way:
the floor the program's memory figure stands on."""

import os
import statistics
import sys
import time

from window_run import UNLOCKED, Program, import_sample, window_home

START_TARGET_S = 1.0
MEMORY_TARGET_MB = 150


def one_run(command, env, ready_line=UNLOCKED):
    """Seconds from start to the ready line (None without one), and PSS by process name at idle."""
    program = Program(command, env)
    try:
        try:
            unlocked = program.wait_for(ready_line, 60)
        except RuntimeError:
            unlocked = None
        time.sleep(3)  # idle
        return unlocked, program.pss_by_name()
    finally:
        program.stop()


def main():
    app, cli, make_sample = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    notes = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    with window_home("orvenda-window-bench-") as (_, env):
        path = import_sample(make_sample, cli, env, notes)
        one_run([app], env)  # warm the file cache
        results = [one_run([app], env) for _ in range(runs)]
        starts = [r[0] for r in results if r[0] is not None]
        if not starts:
            print("The program never reached the unlocked line.")
            return
        totals = [sum(r[1].values()) for r in results]
        last = results[-1][1]
        print(f"Desktop program, {notes:,} notes ({os.path.getsize(path) / 1e6:.2f} MB), {runs} runs under Xvfb")
        print(f"  start to unlocked: median {statistics.median(starts):.3f} s"
              f" (min {min(starts):.3f}, max {max(starts):.3f});"
              f" {statistics.median(starts) / START_TARGET_S:.2f}x the {START_TARGET_S:.1f} s target")
        print(f"  idle memory (PSS, all processes): median {statistics.median(totals):.1f} MB;"
              f" {statistics.median(totals) / MEMORY_TARGET_MB:.2f}x the {MEMORY_TARGET_MB} MB target")
        for name, mb in sorted(last.items(), key=lambda item: -item[1]):
            print(f"    {name:<24} {mb:7.1f} MB")
        floor = os.path.join(os.path.dirname(make_sample), "webview_floor")
        if os.path.exists(floor):
            floor_runs = [one_run([floor], env, "loaded") for _ in range(runs)]
            floor_mb = statistics.median(sum(r[1].values()) for r in floor_runs)
            print(f"  bare engine view (about:blank, same engine settings): median {floor_mb:.1f} MB;"
                  f" {floor_mb / MEMORY_TARGET_MB:.2f}x the target; the program is"
                  f" {statistics.median(totals) - floor_mb:.1f} MB ({statistics.median(totals) / floor_mb:.2f}x) above it")
            for name, mb in sorted(floor_runs[-1][1].items(), key=lambda item: -item[1]):
                print(f"    {name:<24} {mb:7.1f} MB")


if __name__ == "__main__":
    main()
