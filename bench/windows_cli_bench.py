#!/usr/bin/env python3
"""orvenda-cli export and import of one large store: the Windows build under
Wine beside the Linux build, in the same run. A sanity check that nothing on
the Windows path is pathologically slow; Wine's own costs are not Windows'.

Usage: windows_cli_bench.py LINUX_CLI WINDOWS_CLI_EXE MAKE_SAMPLE [NOTES] [RUNS]
(build/release/src/cli/orvenda-cli, build/windows-cross/src/cli/orvenda-cli.exe,
build/release/bench/make_sample; 10000 notes, median of 5 runs). Prints
figures and ratios; fails on nothing but a wrong result."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
PIN = "пин 4821\n".encode("utf-8")


def timed(command, env, stdin=b"", cwd=None):
    started = time.perf_counter()
    result = subprocess.run(command, input=stdin, env=env, cwd=cwd, capture_output=True, check=False)
    elapsed = (time.perf_counter() - started) * 1000
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr.decode("utf-8", "replace")))
    return elapsed, result.stdout


def median_ms(command, env, runs, stdin=b"", cwd=None):
    timed(command, env, stdin, cwd)  # warm the caches (and Wine's server)
    times = []
    for _ in range(runs):
        elapsed, output = timed(command, env, stdin, cwd)
        times.append(elapsed)
    return statistics.median(times), output


def main():
    linux_cli, windows_cli, make_sample = (os.path.abspath(path) for path in sys.argv[1:4])
    notes = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    with tempfile.TemporaryDirectory(prefix="orvenda-winbench-") as scratch:
        sample = os.path.join(scratch, "sample.json")
        with open(sample, "wb") as f:
            f.write(subprocess.run([make_sample, str(notes)], capture_output=True, check=True).stdout)
        linux_env = dict(os.environ, HOME=os.path.join(scratch, "home"))
        os.makedirs(linux_env["HOME"])
        # A throwaway prefix with one wine server for the whole run, as a
        # Windows session has one system; the Windows store lives in its APPDATA.
        wine_env = dict(os.environ, WINEPREFIX=os.path.join(scratch, "wine"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        quiet = dict(env=wine_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINE, "wineboot.exe", "--init"], check=True, **quiet)
        subprocess.run([WINESERVER, "-w"], check=True, **quiet)
        subprocess.run([WINESERVER, "-p"], check=True, **quiet)
        subprocess.run([WINE, "cmd.exe", "/c", "exit"], check=True, **quiet)  # starts the services

        rows = {}
        for name, command, env in (("Linux", [linux_cli], linux_env), ("Windows under Wine", [WINE, windows_cli], wine_env)):
            startup, _ = median_ms(command + ["--help"], env, runs)
            imported, _ = median_ms(command + ["import", "--replace", "sample.json"], env, runs, PIN, cwd=scratch)
            exported, text = median_ms(command + ["export"], env, runs, PIN)
            rows[name] = (startup, imported, exported, text)

        if rows["Linux"][3] != rows["Windows under Wine"][3]:
            sys.exit("the two builds exported different documents")
        print("%d notes, %.2f MB document; median of %d runs each" % (notes, os.path.getsize(sample) / 1e6, runs))
        print("  %-20s %14s %14s %14s" % ("", "start (--help)", "import", "export"))
        for name, (startup, imported, exported, _) in rows.items():
            print("  %-20s %11.1f ms %11.1f ms %11.1f ms" % (name, startup, imported, exported))
        linux, wine = rows["Linux"], rows["Windows under Wine"]
        print("  %-20s %13.2fx %13.2fx %13.2fx" % ("Wine / Linux", wine[0] / linux[0], wine[1] / linux[1], wine[2] / linux[2]))
        print("  %-20s %14s %11.1f ms %11.1f ms" % ("less the start", "", wine[1] - wine[0], wine[2] - wine[0]))
        print("  (the same document came back from both exports)")
        subprocess.run([WINESERVER, "-k"], check=False, **quiet)
        subprocess.run([WINESERVER, "-w"], check=False, **quiet)


if __name__ == "__main__":
    main()
