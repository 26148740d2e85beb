#!/usr/bin/env python3
"""The page while the host takes the daily backup, in the desktop program under
Xvfb: a copy of the page with a probe (backup_page/) types into a note of
10,000 and saves, four times; the first save of the day is followed by the
daily backup on the host's worker. Prints, for each save, how long it took as
the page saw it and the longest pause of the page's event loop meanwhile.
Prints figures; never fails on time.
Usage: backup_page_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [NOTES]"""

import glob
import os
import shutil
import sys

from window_run import copy_program, import_sample, read_report, run_report_page, window_home

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    notes = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    with window_home("orvenda-backup-page-bench-") as (home, env):
        import_sample(make_sample, cli, env, notes)  # into an empty folder: no backup yet today
        base = os.path.join(home, "app")
        shutil.copytree(os.path.join(ROOT, "ui"), os.path.join(base, "ui"))
        shutil.copy(os.path.join(HERE, "backup_page", "probe.js"), os.path.join(base, "ui", "probe.js"))
        index = os.path.join(base, "ui", "index.html")
        with open(index, encoding="utf-8") as f:
            page = f.read()
        with open(index, "w", encoding="utf-8") as f:
            f.write(page.replace('<script src="app/app.js" defer></script>',
                                 '<script src="app/app.js" defer></script>\n<script src="probe.js" defer></script>'))
        program = copy_program(app, base)
        run_report_page(program, env)
        backups = glob.glob(os.path.join(home, ".config", "Orvenda", "backups", "*-daily.zip"))
        report = read_report(cli, env, "probe")
        print(f"The page while the daily backup is taken, {report['notes']:,} notes, under Xvfb"
              f" ({len(backups)} daily backup taken)")
        for i, r in enumerate(report["rounds"]):
            label = "the first save of the day (+ backup)" if i == 0 else f"save {i + 1} (no backup)"
            print(f"  {label:<38} {r['save_ms']:7.1f} ms as the page saw it,"
                  f" longest pause of the page {r['longest_gap_ms']:6.1f} ms")


if __name__ == "__main__":
    main()
