#!/usr/bin/env python3
"""Start-up time and idle memory of the desktop program under Xvfb, with a
store of 1,000 notes (or NOTES). Prints figures and ratios to the targets;
never fails on time. Usage: window_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [RUNS] [NOTES]

When webview_floor is built beside MAKE_SAMPLE, a bare engine view (no
toolkit, no host, no notes, the same engine settings) is measured the same way:
the floor the program's memory figure stands on."""

import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

START_TARGET_S = 1.0
MEMORY_TARGET_MB = 150


def start_xvfb():
    for number in range(150, 200):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return process, f":{number}"
            time.sleep(0.05)
        process.kill()
    raise RuntimeError("could not start Xvfb")


def copy_program(app, base):
    """Copies the program into base, with the bridge's page-side part (web-extensions/) when it was built."""
    shutil.copy(app, os.path.join(base, "orvenda"))
    extensions = os.path.join(os.path.dirname(app), "web-extensions")
    if os.path.isdir(extensions):
        shutil.copytree(extensions, os.path.join(base, "web-extensions"))
    return os.path.join(base, "orvenda")


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def running(pid):
    """True while the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def pss_mb(pid):
    """PSS of a process, in MB, and its command name."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        kb = int(re.search(r"^Pss:\s+(\d+) kB", f.read(), re.M).group(1))
    with open(f"/proc/{pid}/comm") as f:
        return kb / 1024, f.read().strip()


def one_run(command, env, ready_line="Unlocked storage successfully"):
    """Seconds from start to the ready line, and PSS by process name at idle."""
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    watchdog = threading.Timer(60, process.kill)
    watchdog.start()
    unlocked = None
    for line in process.stdout:
        if ready_line in line:
            unlocked = time.monotonic() - started
            break
    time.sleep(3)  # idle
    memory = {}
    pids = descendants(process.pid)
    for pid in pids:
        try:
            mb, name = pss_mb(pid)
            memory[name] = memory.get(name, 0) + mb
        except (OSError, AttributeError):
            pass
    process.send_signal(signal.SIGTERM)
    process.communicate(timeout=30)
    watchdog.cancel()
    # The engine's processes may outlive the program for a moment; pages they
    # still share would make the next run's PSS look smaller.
    deadline = time.monotonic() + 10
    while any(running(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    return unlocked, memory


def main():
    app, cli, make_sample = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    notes = int(sys.argv[5]) if len(sys.argv) > 5 else 1000
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="orvenda-window-bench-")
    try:
        document = json.loads(subprocess.run([make_sample, str(notes)], capture_output=True, check=True).stdout)
        document["settings"]["has_pin"] = False  # the page unlocks at once with the empty PIN
        path = os.path.join(home, "notes.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(document, f, ensure_ascii=False)
        env = dict(os.environ, HOME=home, DISPLAY=display, NO_AT_BRIDGE="1")
        env.pop("XDG_RUNTIME_DIR", None)
        subprocess.run([cli, "import", path], input="\n", text=True, env=env, check=True, capture_output=True)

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
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
