#!/usr/bin/env python3
"""Imports as the user makes them, in the desktop program under Xvfb, from
files made for the run: an Evernote export of NOTES notes of about 1.4 KB of
ENML (a checklist, a table, a link), each with an image of IMAGE_KB (20,000
of 50 KB: 1 GB of images as base64); a Google Keep Takeout of NOTES notes,
each with a photo stored beside it (so the zip is well over 50 MB); and a
Markdown folder of FILES files with front matter in 50 subfolders. The test
build's Open and folder dialogs (orvenda-scripted-dialogs) choose them; a
copy of the page with a probe (import_page/) first times the converter
alone (DOMParser + turndown) over the same Evernote notes' HTML in memory,
then starts the import once the bench has noted the memory, times it from
the call until the summary shows and every note is saved, and watches the
page's event loop for gaps over 50 ms. Prints notes per second, the host's
and the page's peak memory above what each held just before the import,
every note counted, the page's own conversion alone over the same notes in
memory (timed after the import), where the page's main thread went (and,
unless BENCH_STEPS=0, inside the slices: the pass before the converter, the
converter, the mending, the notes made; the turns with the engine collecting
in them; the parts' JSON; the saves' page part and their round trips to the
host), the CPU each thread took, and each long gap with the import's tasks in
it; never fails on time.

Usage: import_bench.py ORVENDA_SCRIPTED_DIALOGS ORVENDA_CLI [enex[=NOTES[,IMAGE_KB]]] [keep[=NOTES]] [markdown[=FILES]]
(all three, at the sizes above, when none is named)."""

import base64
import json
import os
import shutil
import subprocess
import sys
import time
import zipfile

from window_run import REPORT_SAVED, UNLOCKED, Program, copy_program, descendants, read_report, window_home

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

ENML = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
        "<en-note><div>Agenda for the week &amp; the plan, with <b>bold</b> and <i>italic</i> words.</div>"
        "<ul style=\"--en-todo:true;\"><li style=\"--en-checked:true;\"><div>Book the room</div></li>"
        "<li style=\"--en-checked:false;\"><div>Send the invitations to everyone on the list</div></li>"
        "<li style=\"--en-checked:false;\"><div>Prepare the slides</div></li></ul>"
        "<table><tr><td>Name</td><td>Role</td><td>Due</td></tr><tr><td>Anna</td><td>Lead</td><td>Monday</td></tr>"
        "<tr><td>Boris</td><td>Notes</td><td>Tuesday</td></tr><tr><td>Chen</td><td>Design</td><td>Friday</td></tr></table>"
        "<div>A longer paragraph that says what was decided and why, so that the note has the length of a real one, "
        "with a <a href=\"https://example.com/doc?a=1&amp;b=2\">link</a> in it and some more words after it.</div>"
        "<en-media hash=\"00000000000000000000000000000000\" type=\"image/png\"/><div><br/></div></en-note>")


def write_enex(path, notes, image_kb):
    image = base64.encodebytes(os.urandom(image_kb * 1024)).decode()
    with open(path, "w", encoding="utf-8") as out:
        out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export export-date=\"20240101T000000Z\" "
                  "application=\"Evernote\" version=\"10.70\">\n")
        for i in range(notes):
            out.write(f"<note><title>Meeting notes {i}</title><created>20240102T030405Z</created>"
                      f"<updated>20240103T030405Z</updated><tag>work</tag><tag>bench</tag><content><![CDATA[{ENML}]]>"
                      f"</content><resource><data encoding=\"base64\">\n{image}</data><mime>image/png</mime>"
                      f"<resource-attributes><file-name>photo{i}.png</file-name></resource-attributes></resource></note>\n")
        out.write("</en-export>\n")


def write_keep(path, notes):
    photo = os.urandom(20 * 1024)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("Takeout/Keep/Labels.txt", "work\nhome\n")
        for i in range(notes):
            note = {"title": f"Keep note {i}", "textContent": "Remember to bring the documents and the keys. " * 6,
                    "isPinned": i % 50 == 0, "isArchived": i % 20 == 0, "isTrashed": False, "color": "DEFAULT",
                    "createdTimestampUsec": 1700000000000000 + i * 1000000, "userEditedTimestampUsec": 1700000500000000 + i,
                    "labels": [{"name": "work"}], "attachments": [{"filePath": f"IMG_{i}.jpg", "mimetype": "image/jpeg"}]}
            if i % 3 == 0:
                note["listContent"] = [{"text": "milk", "isChecked": True}, {"text": "bread", "isChecked": False}]
            z.writestr(f"Takeout/Keep/Keep note {i}.json", json.dumps(note), zipfile.ZIP_DEFLATED)
            z.writestr(f"Takeout/Keep/Keep note {i}.html", f"<html><body>{note['textContent']}</body></html>", zipfile.ZIP_DEFLATED)
            z.writestr(f"Takeout/Keep/IMG_{i}.jpg", photo, zipfile.ZIP_STORED)


def write_markdown(folder, files):
    os.makedirs(os.path.join(folder, ".obsidian"))
    with open(os.path.join(folder, ".obsidian", "app.json"), "w") as f:
        f.write("{}")
    for i in range(files):
        sub = os.path.join(folder, f"Folder {i % 50}")
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"Note {i}.md"), "w", encoding="utf-8") as f:
            f.write(f"---\ntitle: Note {i}\ntags: [work, folder{i % 50}]\ncreated: 2023-01-02T03:04:05Z\n"
                    f"updated: 2023-02-03T04:05:06Z\n---\n\n# Heading\n\n" + "Some words of the note, and a few more. " * 18
                    + "\n\n- [ ] a task\n- [x] a done one\n")


def vm(pid, key):
    """A /proc/PID/status figure in MB (VmRSS, VmHWM)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def web_process(program):
    for pid in descendants(program.process.pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    return pid
        except OSError:
            pass
    return None


def threads_cpu(root):
    """CPU seconds of every thread of root and the processes under it: {(process, thread name, tid): s}."""
    out = {}
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                process = f.read().strip()
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    head, rest = f.read().rsplit(")", 1)
                fields = rest.split()
                out[(process, head.split("(", 1)[1], tid)] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, ValueError, IndexError):
            pass
    return out


def cpu_spent(before, after):
    """CPU seconds between the two readings, by process and thread name, largest first."""
    spent = {}
    for key, s in after.items():
        name = (key[0], key[1])
        spent[name] = spent.get(name, 0) + s - before.get(key, 0)
    return sorted(((s, name) for name, s in spent.items() if s >= 0.05), reverse=True)


def run(kind, size, app, cli):
    with window_home(f"orvenda-import-bench-{kind}-") as (home, env):
        source = os.path.join(home, "source")
        os.makedirs(source)
        made = time.monotonic()
        if kind == "enex":
            notes, image_kb = size
            chosen = os.path.join(source, "Meetings.enex")
            write_enex(chosen, notes, image_kb)
            what = f"Evernote export, {notes:,} notes with {image_kb} KB images"
        elif kind == "keep":
            notes = size[0]
            chosen = os.path.join(source, "takeout.zip")
            write_keep(chosen, notes)
            what = f"Google Keep Takeout, {notes:,} notes with a 20 KB photo each"
        else:
            notes = size[0]
            chosen = os.path.join(source, "Vault")
            write_markdown(chosen, notes)
            what = f"Markdown folder, {notes:,} files in 50 folders"
        if os.path.isdir(chosen):
            total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(chosen) for f in fs)
        else:
            total = os.path.getsize(chosen)
        print(f"{what}: {total / 2**20:,.0f} MB, made in {time.monotonic() - made:.1f} s", flush=True)

        empty = os.path.join(home, "empty.json")
        with open(empty, "w") as f:
            json.dump({"settings": {"lang": "en", "theme": "light", "has_pin": False}, "notes": []}, f)
        subprocess.run([cli, "import", empty], input="\n", text=True, env=env, check=True, capture_output=True)
        dialogs = os.path.join(home, "dialogs")
        os.makedirs(dialogs)
        base = os.path.join(home, "app")
        shutil.copytree(os.path.join(ROOT, "ui"), os.path.join(base, "ui"))
        shutil.copy(os.path.join(HERE, "import_page", "probe.js"), os.path.join(base, "ui", "probe.js"))
        with open(os.path.join(base, "ui", "probe_config.js"), "w") as f:
            f.write("window.__importBench = " + json.dumps({"method": "importFolder" if kind == "markdown" else "importFiles",
                                                           "enml": ENML if kind == "enex" else "",
                                                           "notes": notes if kind == "enex" else 0,
                                                           "steps": os.environ.get("BENCH_STEPS") != "0"}) + ";\n")
        index = os.path.join(base, "ui", "index.html")
        with open(index, encoding="utf-8") as f:
            page = f.read()
        with open(index, "w", encoding="utf-8") as f:
            f.write(page.replace('<script src="app/app.js" defer></script>',
                                 '<script src="app/app.js" defer></script>\n<script src="probe_config.js" defer></script>\n'
                                 '<script src="probe.js" defer></script>'))
        program_path = copy_program(app, base)

        program = Program([program_path], dict(env, ORVENDA_SCRIPTED_DIALOGS=dialogs))
        try:
            program.wait_for(UNLOCKED, 120)
            window = program.window()

            def title():
                return subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                                      text=True).stdout.strip()
            while title() != "probe ready":  # the floor timed
                time.sleep(0.2)
            host, page = program.process.pid, web_process(program)
            idle = {pid: vm(pid, "VmRSS") for pid in (host, page) if pid}
            cpu_before = threads_cpu(program.process.pid)
            for pid in idle:  # the peak from here on
                with open(f"/proc/{pid}/clear_refs", "w") as f:
                    f.write("5")
            # The dialog the page keeps asking now answers with what was made.
            with open(os.path.join(dialogs, "open-folder.txt" if kind == "markdown" else "open.txt"), "w") as f:
                f.write(chosen + "\n")
            while title() != "probe imported":
                time.sleep(0.2)
            peak = {pid: vm(pid, "VmHWM") for pid in idle}
            cpu_after = threads_cpu(program.process.pid)
            program.wait_for(REPORT_SAVED, 3600)
        finally:
            program.stop()
        report = read_report(cli, env, "probe")
        if "failed" in report:
            raise SystemExit(f"  the import failed: {report['failed']}")
        saved = [int(line.split("Saved ")[1].split()[0]) for _, line in program.seen if "notes to disk successfully" in line]
        stored = max(saved) if saved else 0

    seconds = report["ms"] / 1000
    print(f"  {report['added']:,} notes added, {stored:,} in the store after its last save; "
          f"held {sum(a['held'] for a in report['accounts']):,}, skipped {sum(a['skipped'] for a in report['accounts'])}, "
          f"attachments {sum(a['attachments'] for a in report['accounts']):,}" if report["accounts"] else
          f"  {report['added']:,} notes added, {stored:,} in the store after its last save")
    print(f"  the whole import, click to every note saved: {seconds:.1f} s, {report['added'] / seconds:,.0f} notes/s, "
          f"{total / 2**20 / seconds:,.0f} MB/s (summary after {report['summary_ms'] / 1000:.1f} s)")
    if report["floor_notes"]:
        floor = report["floor_notes"] / (report["floor_ms"] / 1000)
        print(f"  the converter alone (DOMParser + turndown) over the same {report['floor_notes']:,} notes: "
              f"{floor:,.0f} notes/s; the whole import at {report['added'] / seconds / floor:.2f}x it")
    for pid, name in ((host, "host"), (page, "page")):
        if pid in idle:
            print(f"  {name} memory: {idle[pid]:.0f} MB before, peak {peak[pid]:.0f} MB: {peak[pid] - idle[pid]:.0f} MB above")
    if report.get("own_ms"):
        own = report["floor_notes"] / (report["own_ms"] / 1000)
        print(f"  the page's own conversion alone (Importers.plan) over the same notes in memory: {own:,.0f} notes/s, "
              f"{own / floor:.2f}x the converter alone")
    busy = report.get("busy", {})
    if busy:
        print(f"  the page's main thread during the import: slices {busy['slice'] / 1000:.1f} s (adding notes "
              f"{busy['add'] / 1000:.1f} s), turns between them {busy['turn'] / 1000:.1f} s, saves' page part "
              f"{busy['save'] / 1000:.1f} s, waits for a part {busy['between'] / 1000:.1f} s, from the click to the first "
              f"slice {busy['start'] / 1000:.2f} s, from the last to the summary {busy['end'] / 1000:.2f} s")
    steps = report.get("steps", {})
    if steps.get("markdown"):
        inner = steps["markdown"] - steps.get("prepare", 0) - steps.get("tidy", 0)
        print(f"  in the slices: ENML to Markdown {steps['markdown'] / 1000:.1f} s (the pass before the converter "
              f"{steps.get('prepare', 0) / 1000:.2f} s, the converter {inner / 1000:.2f} s, the mending after "
              f"{steps.get('tidy', 0) / 1000:.2f} s), notes made {steps.get('note', 0) / 1000:.2f} s, keys "
              f"{steps.get('hash', 0) / 1000:.2f} s; the rest of the slices "
              f"{(busy.get('slice', 0) - steps['markdown'] - steps.get('note', 0) - steps.get('hash', 0)) / 1000:.2f} s")
    if steps.get("turns"):
        print(f"  turns between slices: {steps['turns']:,}, of which {steps.get('idle', 0)} a timer's with the engine "
              f"collecting garbage in them, {steps.get('idle_ms', 0) / 1000:.2f} s; the host's parts read into the page "
              f"(JSON) {steps.get('reply', 0) / 1000:.2f} s; the progress shown {steps.get('paint', 0) / 1000:.2f} s")
    if steps.get("stringify") is not None or steps.get("changes"):
        print(f"  saves' page part: the changes found {steps.get('changes', 0) / 1000:.2f} s, written as JSON "
              f"{steps.get('stringify', 0) / 1000:.2f} s, versions coded {steps.get('history', 0) / 1000:.2f} s, the rest "
              f"(sent to the host) {(busy.get('save', 0) - steps.get('changes', 0) - steps.get('stringify', 0) - steps.get('history', 0) - steps.get('entries', 0)) / 1000:.2f} s")
    trips = report.get("save_trips", [])
    if trips:
        print(f"  saves from the page's ask to the host's answer (the host seals the whole store each time): "
              f"{sum(trips) / 1000:.1f} s in all, {', '.join(str(t) for t in trips)} ms")
    spent = cpu_spent(cpu_before, cpu_after)
    print(f"  CPU during the import: {sum(s for s, _ in spent):.1f} s on 2 cores in {seconds:.1f} s; "
          + ", ".join(f"{p}/{t} {s:.1f}" for s, (p, t) in spent[:8]))
    for gap in report.get("explained", [])[:20]:
        print(f"    gap {gap['ms']} ms at {gap['at'] / 1000:.2f} s: {gap['in']}")
    gaps = report["long_gaps"]
    print(f"  gaps over 50 ms in the page's event loop: {len(gaps)}"
          + (f" (longest {max(gaps)} ms; {', '.join(map(str, sorted(gaps)[-8:]))})" if gaps else ""))
    if report["saves"]:
        print(f"  saves on the way: {len(report['saves'])}, the page's part of each up to {max(report['saves'])} ms")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    app, cli = sys.argv[1:3]
    sizes = {"enex": (20000, 50), "keep": (5000,), "markdown": (10000,)}
    chosen = []
    for arg in sys.argv[3:] or list(sizes):
        kind, _, given = arg.partition("=")
        if kind not in sizes:
            sys.exit(__doc__)
        chosen.append((kind, tuple(int(n) for n in given.split(",")) + sizes[kind][len(given.split(",")):] if given else sizes[kind]))
    for kind, size in chosen:
        run(kind, size, app, cli)


if __name__ == "__main__":
    main()
