#!/usr/bin/env python3
"""Round trips through the page-to-host bridge with a large store, in the
desktop program under Xvfb. A page of our own (bridge_page/) times unlock (the
whole document comes back), saveStore of that document and checkMeta (a call
that carries almost nothing), RUNS times each after one warm-up unlock, and
saves its timings as a report the script reads back with the CLI. The page's
clock ticks in whole milliseconds, so each checkMeta run is a batch of 100
calls. Prints figures and ratios; never fails on time.
Usage: bridge_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [NOTES] [RUNS]"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from window_run import UNLOCKED, copy_program, import_sample, read_report, run_report_page, window_home

HERE = os.path.dirname(os.path.abspath(__file__))
PIN = "bench"  # the page unlocks and saves with this PIN


def row(name, values, mb=None):
    median = statistics.median(values)
    text = f"  {name:<22} median {median:9.2f} ms  (min {min(values):9.2f}, max {max(values):9.2f})"
    if mb is not None and median > 0:
        text += f"  {mb / (median / 1000):7.1f} MB/s"
    return text


def store_medians(make_sample, notes):
    """The store's own unlock and save medians in ms for the same sample size, from store_bench
    beside make_sample (it measures 10 and 10,000 notes), or None."""
    store_bench = os.path.join(os.path.dirname(make_sample), "store_bench")
    if not os.path.exists(store_bench) or notes not in (10, 10000):
        return None
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([store_bench, f"--benchmark_filter=^(unlock|save)/{notes}/", f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json"], capture_output=True, check=True)
        entries = json.load(open(out.name, encoding="utf-8"))["benchmarks"]
    medians = {}
    for entry in entries:
        if entry.get("aggregate_name") == "median":
            medians[entry["run_name"].split("/")[0]] = entry["real_time"]
    return medians if {"unlock", "save"} <= medians.keys() else None


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    notes = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    if notes < 1 or runs < 1:
        sys.exit("NOTES and RUNS must be at least 1")

    with window_home("orvenda-bridge-bench-") as (home, env):
        import_sample(make_sample, cli, env, notes, pin=PIN, bench_runs=runs)  # how the page learns the run count

        # Our own base directory: a copy of the program beside the bench page as ui/.
        base = os.path.join(home, "app")
        os.makedirs(base)
        program = copy_program(app, base)
        shutil.copytree(os.path.join(HERE, "bridge_page"), os.path.join(base, "ui"))
        lines = run_report_page(program, env)

        report = read_report(cli, env, "report")
        if "exception" in report:
            sys.exit(f"the page stopped: {report['exception']}")

        timings = report["timings"]
        mb = report["bytes"] / 1e6
        unlock, save, meta = (statistics.median(timings[k]) for k in ("unlock", "saveStore", "checkMeta"))
        page_json = statistics.median(timings["stringify"]) + statistics.median(timings["parse"])
        print(f"Page-to-host bridge, {report['notes']:,} notes ({mb:.2f} MB of JSON), {runs} runs under Xvfb")
        print(row("unlock", timings["unlock"], mb))
        print(row("saveStore", timings["saveStore"], mb))
        print(row("checkMeta (per call)", timings["checkMeta"]))
        print(row("page JSON.stringify", timings["stringify"], mb))
        print(row("page JSON.parse", timings["parse"], mb))
        if meta > 0:
            print(f"  unlock {unlock / meta:.0f}x and saveStore {save / meta:.0f}x a checkMeta round trip")
        if unlock > 0 and save > 0:
            print(f"  page's own stringify + parse: {page_json / unlock:.0%} of an unlock,"
                  f" {page_json / save:.0%} of a saveStore")
        in_process = store_medians(make_sample, report["notes"])
        if in_process:
            # What a round trip can't go below: the page's own JSON work and the
            # store's own operation, here measured in-process on the same machine.
            unlock_floor = statistics.median(timings["parse"]) + in_process["unlock"]
            save_floor = statistics.median(timings["stringify"]) + in_process["save"]
            print(f"  in-process store: unlock {in_process['unlock']:.1f} ms, save {in_process['save']:.1f} ms")
            print(f"  unlock {unlock / unlock_floor:.2f}x (page parse + store unlock = {unlock_floor:.1f} ms),"
                  f" saveStore {save / save_floor:.2f}x (page stringify + store save = {save_floor:.1f} ms)")
        first_unlock = next((t for t, line in lines if UNLOCKED in line), None)
        if first_unlock is not None:
            print(f"  program start to first unlock line: {first_unlock:.2f} s;"
                  f" to the report saved: {lines[-1][0]:.2f} s")


if __name__ == "__main__":
    main()
