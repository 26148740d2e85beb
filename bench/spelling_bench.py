#!/usr/bin/env python3
"""Keys that begin and end words ("x", space, "y", space) at the end of 250 KB
texts of the kinds people keep in notes (and of 500,000 and 1,000,000
characters), in a bare engine view (webview_floor) checking Russian and English
spelling: each such key makes WebKitGTK check the whole sentence around it, at
a cost of about the sentence's length times the text's, and a share of the
text's length whatever its sentences. For each text: the longest line, each
key's time to its pixels with spelling checked throughout and with the field
checking spelling as the program decides it (ui/views/spelling_fit.js, loaded
into the page), and the CPU per key of the view's processes; "-" for a key
whose pixels did not change within two minutes. Then the CPU of leaving a long
text without spelling for a short one with it, as a note switch or an undo
does: spelling turned on before the short text is set, against after it.
Never fails on time.
Usage: spelling_bench.py WEBVIEW_FLOOR [KIND...]   (KINDS below; all, and the switches, by default)"""
import contextlib, json, os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_speed_bench as b
import long_field_bench as lf
from window_run import Program, cpu_ms, window_home, xdotool
from x11_capture import Screen

SIZE = 250 * 1024
KEYS = ["x", "space", "y", "space"]
FIT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "ui", "views", "spelling_fit.js")
WORDS = ("the plan for this week was made after the meeting with all of our people and we agreed on "
         "what to do next about the office move the budget and the new hires").split()


def fill(make_line, chars=SIZE):
    lines, size, i = [], 0, 0
    while size < chars:
        lines.append(make_line(i)); size += len(lines[-1]) + 1; i += 1
    return "\n".join(lines)[:chars].rstrip() + " "


def sentence(i, words=16):
    s = " ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(words))
    return s[0].upper() + s[1:] + "."


def paragraph(i, chars=2000, capital=True):
    out, k = "", 0
    while len(out) < chars:
        s = sentence(i * 31 + k); out += (s if capital else s.lower()) + " "; k += 1
    return out[:chars].rstrip()


def record(i):
    return {"id": f"{i * 2654435761 % (1 << 32):08x}", "name": f"Item {i}", "tags": ["alpha", "beta"],
            "price": i * 1.25, "active": i % 2 == 0, "note": "some words about the item"}


def log_line(i):
    return f"2024-05-01T12:{i // 60 % 60:02d}:{i % 60:02d}Z INFO [worker-{i % 8}] GET /api/v1/items/{i * 7919 % 100000} status=200 took={i % 300}ms"


def json_line(i, chars):
    out, k = [], i * 100
    while len(json.dumps(out, separators=(",", ":"))) < chars:
        out.append(record(k)); k += 1
    return json.dumps(out, separators=(",", ":"))[:chars]


KINDS = {
    "prose, paragraphs of 2,000, sentences of 100": lambda: fill(paragraph),
    "the same, small letters after full stops": lambda: fill(lambda i: paragraph(i, capital=False)),
    "the typing benchmarks' long note": lambda: b.LONG_BODY,
    "CSV, rows of about 50": lambda: fill(lambda i: f"2024-{1 + i % 12:02d}-{1 + i % 28:02d},{100000 + i},Anna Smith,{i % 1000}.50,shipped,Berlin"),
    "log, lines of about 80": lambda: fill(log_line),
    "JSON, indented": lambda: json.dumps([record(i) for i in range(1400)], indent=2)[:SIZE].rstrip() + " ",
    "JSON, indented, 500,000 characters": lambda: json.dumps([record(i) for i in range(2800)], indent=2)[:499999].rstrip() + " ",
    "log, 500,000 characters": lambda: fill(log_line, 499999),
    "JSON, indented, 1,000,000 characters": lambda: json.dumps([record(i) for i in range(5600)], indent=2)[:999999].rstrip() + " ",
    "log, 1,000,000 characters": lambda: fill(log_line, 999999),
    "code": lambda: fill(lambda i: ["def handle(request, session):", "    user = session.query(User).get(request.user_id)",
                                    "    if user is None:", "        raise NotFound(request.user_id)",
                                    "    return [item.to_dict() for item in user.items]", ""][i % 6]),
    "JSON lines of 2,000": lambda: fill(lambda i: json_line(i, 2000)),
    "JSON lines of 9,999": lambda: fill(lambda i: json_line(i, 9999)),
    "hex dump lines of 9,999": lambda: fill(lambda i: " ".join(f"{(i * 1111 + k) * 2654435761 % (1 << 32):08x}" for k in range(1111))[:9999]),
}


@contextlib.contextmanager
def view(floor, home, env, name, html):
    """The bare view showing `html`, focused, the caret at the end of its text and the view quiet."""
    page = os.path.join(home, name)
    with open(page, "w", encoding="utf-8") as f:
        f.write(html)
    program = Program([floor, "--spelling", "file://" + page], env)
    try:
        program.wait_for("loaded", 60)
        xdotool(env, "windowfocus", "--sync", program.window())
        xdotool(env, "key", "ctrl+End")
        b.settle(program)
        yield program
    finally:
        program.stop(timeout=60)


def run(floor, home, env, screen, text, program_rule):
    fit = f'<script src="file://{FIT}"></script>' if program_rule else ""
    html = lf.textarea_page(text).replace("<script>", fit + "<script>", 1)
    if program_rule:
        html = html.replace("field.focus();", "field.spellcheck = SpellingFit.fits(field.value); field.focus();")
    with view(floor, home, env, "spelling.html", html) as program:
        times = []
        before = cpu_ms(program.process.pid)
        for key in KEYS:
            times.append(b.key_to_pixels(screen, env, b.BODY_AREA, key, timeout=120))
            b.settle(program, timeout=300)
        return times, (cpu_ms(program.process.pid) - before) / len(KEYS)


SWITCHES = {
    "spelling on, then the short text": "field.spellcheck = true; field.value = 'a few words';",
    "the short text, then spelling on": "field.value = 'a few words'; field.spellcheck = true;",
}


def switch(floor, home, env, text, script):
    """CPU ms of the view's processes from a key that runs `script` in the focused field until they are quiet."""
    html = lf.textarea_page(text, spelling=False).replace(
        "field.focus();", f"field.focus(); addEventListener('keydown', (e) => {{ if (e.key === 'F2') {{ {script} }} }});")
    with view(floor, home, env, "switch.html", html) as program:
        before = cpu_ms(program.process.pid)
        xdotool(env, "key", "F2")
        b.settle(program)
        return cpu_ms(program.process.pid) - before


def main():
    floor = sys.argv[1]
    kinds = sys.argv[2:] or list(KINDS)
    with window_home("orvenda-spelling-") as (home, env):
        screen = Screen(env["DISPLAY"])
        print(f"{'text (250 KB unless said)':46} {'longest line':>12} | ms from each key to its pixels, CPU ms a key: "
              "spelling checked | as the program decides")
        for kind in kinds:
            text = KINDS[kind]()
            longest = max(len(line) for line in text.split("\n"))
            engine, engine_cpu = run(floor, home, env, screen, text, False)
            program, program_cpu = run(floor, home, env, screen, text, True)
            shown = lambda times: " ".join("-" if t is None else f"{t:5.0f}" for t in times)
            slowest = lambda times: max(t or 0 for t in times)
            print(f"{kind:46} {longest:12,} | {shown(engine)}, CPU {engine_cpu:5.0f} a key | {shown(program)}, "
                  f"CPU {program_cpu:5.0f} | slowest {slowest(engine) / max(slowest(program), 1):.1f}x", flush=True)
        if sys.argv[2:]:
            return
        print()
        for kind in ("prose, paragraphs of 2,000, sentences of 100", "JSON, indented"):
            cpu = {name: switch(floor, home, env, KINDS[kind](), script) for name, script in SWITCHES.items()}
            print(f"leaving {kind} for a short text: " + ", ".join(f"{name} {ms:.0f} ms CPU" for name, ms in cpu.items()),
                  flush=True)


if __name__ == "__main__":
    main()
