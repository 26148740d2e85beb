#!/usr/bin/env python3
"""What note history costs at 10,000 notes: stores with realistic edit
histories (5 and 20 versions a note; see history_docs.js), with versions in
the page's three forms: whole copies and deltas each on its own (as earlier
versions stored them), and packed (as the page stores them now: the newest
on its own, the others deflated into one pack), side by side with the same
store without history: the document's size, what an autosave writes (the
sealed store file: every save seals the whole document again), and with
--window the desktop program's start → unlocked and idle memory. Then the
page's own costs of history, timed in node (CPU time, so a busy machine
counts less): a save after typing in a 250 KB note, a version added to it,
its History opened, and the first save of a store of each earlier form
(every note stored anew). Prints figures and ratios; never fails on time.

Usage: history_bench.py ORVENDA_CLI MAKE_SAMPLE [--window ORVENDA] [--runs N] [--notes N] [--forms F,F]"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from window_run import UNLOCKED, Program, window_home

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(HERE, "history_docs.js")
STORES = [(0, "none"), (5, "copies"), (5, "deltas"), (5, "packed"), (20, "copies"), (20, "deltas"), (20, "packed")]
FORMS = {"none": "no history", "copies": "whole copies", "deltas": "deltas each on its own", "packed": "packed"}
GOAL_DOCUMENT = 1.5
GOAL_WINDOW = 1.2


def store_file(home):
    for folder, _, files in os.walk(home):
        if "secure_notes.enc" in files:
            return os.path.join(folder, "secure_notes.enc")
    raise RuntimeError("no store file under " + home)


def import_document(cli, env, path):
    """Makes the document at `path` the store in env's HOME (a new one), under the empty PIN."""
    try:
        shutil.rmtree(os.path.dirname(store_file(env["HOME"])))
    except RuntimeError:
        pass
    subprocess.run([cli, "import", path], input="\n", text=True, env=env, check=True, capture_output=True)


def put_back(path):
    """UTF-8 bytes of the text that versions coded each on its own put back (their deltas' strings,
    JSON-escaped): what no delta can do without, uncompressed."""
    with open(path, encoding="utf-8") as f:
        notes = json.load(f)["notes"]
    return sum(len(json.dumps(step, ensure_ascii=False).encode()) - 2 for n in notes for e in n.get("versions", [])
               if isinstance(e, list) for step in e[3:] if isinstance(step, str))


def window_figures(app, env, runs):
    """Median start → unlocked (s), idle PSS and idle Private_Dirty (MB, all processes) of `runs` starts."""
    starts, memory, private = [], [], []
    for run in range(runs + 1):
        program = Program([app], env)
        try:
            unlocked = program.wait_for(UNLOCKED, 180)
            time.sleep(4)  # idle
            if run:  # the first run warms the file cache
                starts.append(unlocked)
                memory.append(sum(program.pss_by_name().values()))
                private.append(program.private_mb())
        finally:
            program.stop()
    return statistics.median(starts), statistics.median(memory), statistics.median(private)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("make_sample")
    parser.add_argument("--window", metavar="ORVENDA")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--notes", type=int, default=10000)
    parser.add_argument("--forms", default="none,copies,deltas,packed",
                        help="the forms to build (with --window, each costs runs + 1 starts)")
    args = parser.parse_args()
    forms = set(args.forms.split(",")) | {"none"}
    print(f"load average at the start: {' '.join(f'{x:.1f}' for x in os.getloadavg())} ({os.cpu_count()} cores)")
    scratch = tempfile.mkdtemp(prefix="orvenda-history-bench-")
    try:
        sample = os.path.join(scratch, "sample.json")
        with open(sample, "wb") as f:
            subprocess.run([args.make_sample, str(args.notes)], stdout=f, check=True)
        rows = []
        with window_home("orvenda-history-bench-") as (_, env):
            for versions, form in [s for s in STORES if s[1] in forms]:
                doc = os.path.join(scratch, f"{form}-{versions}.json")
                subprocess.run(["node", DOCS, sample, str(versions), form, doc], check=True)
                import_document(args.cli, env, doc)
                row = {"versions": versions, "form": form, "document": os.path.getsize(doc),
                       "autosave": os.path.getsize(store_file(env["HOME"])), "put_back": put_back(doc)}
                if args.window:
                    row["start"], row["memory"], row["private"] = window_figures(args.window, env, args.runs)
                rows.append(row)
                os.remove(doc)
        none = rows[0]
        print(f"\n{args.notes:,} notes; each version one editing session (a line added 50%, a few words changed 35%,"
              " a paragraph removed 15%)")
        head = f"  {'store':<38} {'document':>18} {'autosave writes':>22}"
        if args.window:
            head += f" {'start → unlocked':>20} {'idle memory (PSS)':>20} {'written, private':>20}"
        print(head)
        for row in rows:
            name = FORMS["none"] if row["form"] == "none" else f"{row['versions']} versions, {FORMS[row['form']]}"
            line = (f"  {name:<38} {row['document'] / 1e6:8.1f} MB {row['document'] / none['document']:5.2f}x"
                    f" {row['autosave'] / 1e6:12.1f} MB {row['autosave'] / none['autosave']:5.2f}x")
            if args.window:
                line += (f" {row['start']:11.2f} s {row['start'] / none['start']:5.2f}x"
                         f" {row['memory']:10.0f} MB {row['memory'] / none['memory']:5.2f}x"
                         f" {row['private']:10.0f} MB {row['private'] / none['private']:5.2f}x")
            print(line)
        for row in rows:
            if row["form"] == "deltas":
                extra = row["document"] - none["document"]
                print(f"  {row['versions']} versions as deltas each on its own: {extra / 1e6:.1f} MB over no history,"
                      f" of which {row['put_back'] / 1e6:.1f} MB is text the versions put back (the floor of any"
                      f" uncompressed delta: {(none['document'] + row['put_back']) / none['document']:.2f}x) and"
                      f" {(extra - row['put_back']) / 1e6:.1f} MB times, checks and steps"
                      f" ({(extra - row['put_back']) / (row['versions'] * args.notes):.0f} bytes a version)")
            if row["form"] == "packed":
                extra = row["document"] - none["document"]
                print(f"  {row['versions']} versions packed: {extra / 1e6:.1f} MB over no history"
                      f" ({extra / (row['versions'] * args.notes):.0f} bytes a version, all told)")
        twenty = next((r for r in rows if r["versions"] == 20 and r["form"] == "packed"), None)
        if twenty:
            goals = [f"document {twenty['document'] / none['document']:.2f}x (goal <= {GOAL_DOCUMENT}x)"]
            if args.window:
                goals += [f"start {twenty['start'] / none['start']:.2f}x (goal <= {GOAL_WINDOW}x)",
                          f"idle memory {twenty['memory'] / none['memory']:.2f}x (goal <= {GOAL_WINDOW}x;"
                          f" written and private {twenty['private'] / none['private']:.2f}x)"]
            print("  20 versions packed against no history: " + "; ".join(goals))

        timing = json.loads(subprocess.run(["node", DOCS, "--timing", sample], capture_output=True, text=True,
                                           check=True).stdout)
        print("\nThe page's history work, in node (CPU ms, median)")
        print("  a save after typing in a 250 KB note with 20 versions (re-coding its newest two):")
        for form in ("deltas", "packed"):
            print(f"    {FORMS[form] + ':':<24} {timing['save_250k_' + form + '_ms']:5.1f} ms"
                  f" (the first five saves: {timing['save_250k_' + form + '_first_ms']:.1f} ms)")
        print(f"  a version added to that note, packed (two editing sessions' ends):              {timing['version_added_250k_ms']:.1f} ms")
        print(f"  its History opened, packed (20 versions decoded):                               {timing['history_opened_250k_ms']:.1f} ms")
        for form in ("copies", "deltas"):
            print(f"  the first save of {args.notes:,} notes x 20 versions as {FORMS[form]} (all stored anew; the page does"
                  f" it in 8 ms slices): {timing['upgrade_10000x20_' + form + '_ms'] / 1000:.1f} s")
        print(f"load average at the end: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
