#!/usr/bin/env python3
"""The page's main thread while a large store is edited and saved, in the
desktop program under Xvfb: a copy of the page with a probe (long_task_page/)
types into a note of 10,000, lets each autosave run, and reports every gap of
more than 50 ms in the page's event loop, with the longest save task, list
refresh and input handler. Prints figures; never fails on time.
Usage: long_task_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [NOTES]"""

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
    with window_home("orvenda-long-task-bench-") as (home, env):
        import_sample(make_sample, cli, env, notes)

        # A copy of the page with the probe loaded after its own scripts.
        base = os.path.join(home, "app")
        shutil.copytree(os.path.join(ROOT, "ui"), os.path.join(base, "ui"))
        shutil.copy(os.path.join(HERE, "long_task_page", "probe.js"), os.path.join(base, "ui", "probe.js"))
        index = os.path.join(base, "ui", "index.html")
        with open(index, encoding="utf-8") as f:
            page = f.read()
        with open(index, "w", encoding="utf-8") as f:
            f.write(page.replace('<script src="app/app.js" defer></script>',
                                 '<script src="app/app.js" defer></script>\n<script src="probe.js" defer></script>'))
        program = copy_program(app, base)
        run_report_page(program, env)

        report = read_report(cli, env, "probe")
        print(f"The page's main thread, {report['notes']:,} notes, 8 rounds of 5 keys and an autosave, under Xvfb")
        gaps = report["long_gaps"]
        print(f"  gaps over 50 ms in the event loop: {len(gaps)}" + (f" ({', '.join(map(str, gaps))} ms)" if gaps else ""))
        for name, label in (("send", "a save's own task"), ("refresh", "a list refresh"), ("edit", "an input handler")):
            values = report["tasks"][name]
            if values:
                print(f"  {label:<20} longest {max(values):6.1f} ms, median {sorted(values)[len(values) // 2]:6.1f} ms"
                      f" ({len(values)} times)")


if __name__ == "__main__":
    main()
