#!/usr/bin/env python3
"""The page's main thread while a large store is edited and saved, in the
desktop program under Xvfb: a copy of the page with a probe (long_task_page/)
types into a note of 10,000, lets each autosave run, and reports every gap of
more than 50 ms in the page's event loop, with the longest save task, list
refresh and input handler. Prints figures; never fails on time.
Usage: long_task_bench.py ORVENDA ORVENDA_CLI MAKE_SAMPLE [NOTES]"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

from bridge_bench import run_page
from window_bench import copy_program, start_xvfb

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    app, cli, make_sample = sys.argv[1:4]
    notes = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="orvenda-long-task-bench-")
    try:
        env = dict(os.environ, HOME=home, DISPLAY=display, NO_AT_BRIDGE="1")
        env.pop("XDG_RUNTIME_DIR", None)
        document = json.loads(subprocess.run([make_sample, str(notes)], capture_output=True, check=True).stdout)
        document["settings"]["has_pin"] = False  # the page opens the store at once
        source = os.path.join(home, "notes.json")
        with open(source, "w", encoding="utf-8") as f:
            json.dump(document, f, ensure_ascii=False)
        subprocess.run([cli, "import", source], input="\n", text=True, env=env, check=True, capture_output=True)

        # A copy of the page with the probe loaded after its own scripts.
        base = os.path.join(home, "app")
        shutil.copytree(os.path.join(ROOT, "ui"), os.path.join(base, "ui"))
        shutil.copy(os.path.join(HERE, "long_task_page", "probe.js"), os.path.join(base, "ui", "probe.js"))
        index = os.path.join(base, "ui", "index.html")
        with open(index, encoding="utf-8") as f:
            page = f.read()
        with open(index, "w", encoding="utf-8") as f:
            f.write(page.replace('<script src="app.js" defer></script>',
                                 '<script src="app.js" defer></script>\n<script src="probe.js" defer></script>'))
        program = copy_program(app, base)
        run_page(program, env)

        exported = subprocess.run([cli, "export"], input="probe\n", text=True, encoding="utf-8", env=env,
                                  capture_output=True)
        if exported.returncode != 0:
            sys.exit(f"could not read the report: {exported.stderr.strip()}")
        report = json.loads(exported.stdout)["report"]
        print(f"The page's main thread, {report['notes']:,} notes, 8 rounds of 5 keys and an autosave, under Xvfb")
        gaps = report["long_gaps"]
        print(f"  gaps over 50 ms in the event loop: {len(gaps)}" + (f" ({', '.join(map(str, gaps))} ms)" if gaps else ""))
        for name, label in (("send", "a save's own task"), ("refresh", "a list refresh"), ("edit", "an input handler")):
            values = report["tasks"][name]
            if values:
                print(f"  {label:<20} longest {max(values):6.1f} ms, median {sorted(values)[len(values) // 2]:6.1f} ms"
                      f" ({len(values)} times)")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
