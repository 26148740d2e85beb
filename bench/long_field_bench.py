#!/usr/bin/env python3
"""Typing at the end of a 250 KB text against a short one in a bare engine
view (webview_floor), spelling checked as the program does unless a variant
says otherwise, for variants of the page around the text field: the engine's
text settings (kerning, ligatures, optimizeSpeed), containment, wrapping,
direction, the field's place (fixed, in a flex column as the program had it,
the program's own page without its scripts) and, for comparison, a
contenteditable with one block per paragraph, and one line of short words of
5,000 to 50,000 characters (words-line-*). Each line: medians, means and max of
the key-to-pixels times, the CPU per key of the view's processes, the ratios.
With VALUES=1 it prints each long text's key times too (a key is painted in
the next frame or one later: the times come in steps of about 17 ms), with
SPLIT=1 the CPU per key of each process. Never fails on time.
Usage: long_field_bench.py WEBVIEW_FLOOR TRIES VARIANT...   (VARIANTS below; `all` for every one)"""
import json, os, statistics, sys, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_speed_bench as b
from window_run import Program, window_home, xdotool, descendants
from x11_capture import Screen

X, Y, W, H = b.BODY_AREA
BASE_TA = f"position: absolute; left: {X}px; top: {Y}px; width: {W}px; height: {H-10}px; border: 0; outline: none; resize: none; padding: 4px 0 32px; font: 16px/1.65 system-ui, sans-serif; tab-size: 4;"

def textarea_page(text, ta_css="", page_css="", spelling=True, pre="", dir="auto"):
    return f"""<!doctype html><meta charset="utf-8"><style>body {{ margin: 0; }} {page_css}
textarea {{ {BASE_TA} {ta_css} }}</style><textarea dir="{dir}" spellcheck="{'true' if spelling else 'false'}"></textarea><script>
const field = document.querySelector("textarea"); {pre} field.value = {json.dumps(text)}; field.focus();
</script>"""

def page_scroll_page(text, spelling=True):
    # the field as tall as its text, in a box that scrolls it (the page scrolls, not the field)
    return f"""<!doctype html><meta charset="utf-8"><style>body {{ margin: 0; }}
.box {{ position: absolute; left: {X}px; top: {Y}px; width: {W}px; height: {H-10}px; overflow-y: auto; }}
textarea {{ display: block; width: 100%; border: 0; outline: none; resize: none; overflow: hidden; padding: 4px 0 32px; font: 16px/1.65 system-ui, sans-serif; tab-size: 4; }}
</style><div class="box"><textarea dir="auto" spellcheck="{'true' if spelling else 'false'}"></textarea></div><script>
const field = document.querySelector("textarea"); field.value = {json.dumps(text)};
field.style.height = (field.scrollHeight + 2000) + "px"; field.focus();
</script>"""

def ce_page(text, spelling=True, css=""):
    # one <div> per paragraph, caret put at the end by ctrl+End
    return f"""<!doctype html><meta charset="utf-8"><style>body {{ margin: 0; }}
#ed {{ {BASE_TA} overflow: auto; white-space: pre-wrap; overflow-wrap: break-word; {css} }}</style>
<div id="ed" contenteditable="true" dir="auto" spellcheck="{'true' if spelling else 'false'}"></div><script>
const ed = document.getElementById("ed"); const f = document.createDocumentFragment();
for (const line of {json.dumps(text)}.split("\\n")) {{ const d = document.createElement("div");
  if (line) d.textContent = line; else d.appendChild(document.createElement("br")); f.appendChild(d); }}
ed.appendChild(f); ed.focus();
</script>"""

def flex_page(text, ta_css="", spelling=True):
    # as the app lays it out: a grid of list and editor, the editor a flex column, the text field its flex: 1 item
    return f"""<!doctype html><meta charset="utf-8"><style>html, body {{ margin: 0; height: 100%; }}
.app {{ display: grid; grid-template-columns: 340px 1fr; height: 100%; }}
.ed {{ display: flex; flex-direction: column; height: 100%; max-width: 860px; padding: 110px 20px 0 0; box-sizing: border-box; }}
.bar {{ min-height: 44px; }}
textarea {{ flex: 1; width: 100%; margin-top: 8px; padding: 4px 0 32px; border: 0; outline: none; resize: none; font: 16px/1.65 system-ui, sans-serif; tab-size: 4; {ta_css} }}
</style><div class="app"><aside>list</aside><section><div class="ed"><textarea dir="auto" spellcheck="{'true' if spelling else 'false'}"></textarea><div class="bar">x</div></div></section></div><script>
const field = document.querySelector("textarea"); field.value = {json.dumps(text)}; field.focus();
</script>"""

def app_static_page(text, spelling=True, css="", js=""):
    import re
    ui = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "ui")
    html = open(os.path.join(ui, "index.html"), encoding="utf-8").read()
    html = re.sub(r'<script[^>]*></script>\n?', "", html)
    html = re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>', f'<base href="file://{ui}/">', html)
    tail = f"""<style>{css}</style><script>
for (const id of ["app", "editor"]) document.getElementById(id).hidden = false;
for (const el of document.querySelectorAll(".boot, #boot, .boot-screen")) el.hidden = true;
document.getElementById("editor-empty").hidden = true;
const field = document.getElementById("note-body"); field.spellcheck = {'true' if spelling else 'false'};
document.getElementById("note-title").value = "Long";
field.value = {json.dumps(text)}; {js} field.focus();
</script>"""
    return html.replace("</body>", tail + "</body>")

VARIANTS = {
    "base": dict(),
    "nospell": dict(spelling=False),
    "optspeed": dict(ta_css="text-rendering: optimizeSpeed;"),
    "nokern": dict(ta_css="font-kerning: none;"),
    "noliga": dict(ta_css="font-variant-ligatures: none;"),
    "simple": dict(ta_css="text-rendering: optimizeSpeed; font-kerning: none; font-variant-ligatures: none;"),
    "contain-strict": dict(ta_css="contain: strict;"),
    "contain-content": dict(ta_css="contain: content;"),
    "cv-auto": dict(ta_css="content-visibility: auto;"),
    "willchange": dict(ta_css="will-change: transform;"),
    "willscroll": dict(ta_css="will-change: scroll-position;"),
    "breakword": dict(ta_css="overflow-wrap: break-word;"),
    "anywhere": dict(ta_css="overflow-wrap: anywhere;"),
    "prewrap-normal-break": dict(ta_css="word-break: normal; line-break: auto;"),
    "ltr": dict(ta_css="direction: ltr; unicode-bidi: plaintext;"),
    "nowrap": dict(ta_css="white-space: pre; overflow-wrap: normal;"),
    "mono": dict(ta_css="font-family: monospace;"),
    "page-scrolls": dict(kind="pagescroll"),
    "ce": dict(kind="ce"),
    "start": dict(place="ctrl+Home"),
    "appstatic": dict(kind="app"),
    "appstatic-nospell": dict(kind="app", spelling=False),
    "app-fixedh": dict(kind="app", css=".note-body { flex: none; height: 500px; }"),
    "app-flex-field": dict(kind="app", css=".note-frame { display: contents; } .note-body { position: static; flex: 1; height: auto; margin-top: 8px; }"),
    "app-smooth": dict(kind="app", css="html, body { -webkit-font-smoothing: auto; }"),
    "app-opaque": dict(kind="app", css=".note-body { background: var(--bg); }"),
    "app-strict": dict(kind="app", css=".note-body { contain: strict; }"),
    "app-narrow-floor": dict(ta_css="width: 600px;"),
    "flexcol": dict(kind="flex"),
    "flexcol-strict": dict(kind="flex", ta_css="contain: strict;"),
    "flexcol-size": dict(kind="flex", ta_css="contain: size layout;"),
    "ltrdir": dict(dir="ltr"),
    "ltrdir-nospell": dict(dir="ltr", spelling=False),
    "bidi-normal": dict(ta_css="unicode-bidi: normal;"),
    "bidi-isolate": dict(ta_css="unicode-bidi: isolate;"),
    "late": dict(pre="field.offsetHeight;"),
    "late-nospell": dict(pre="field.offsetHeight;", spelling=False),
    "late-start": dict(pre="field.offsetHeight;", place="ctrl+Home"),
    "start-nospell": dict(place="ctrl+Home", spelling=False),
    "oneline": dict(text=lambda t: t.replace("\n", " ")),
    "oneline-nospell": dict(text=lambda t: t.replace("\n", " "), spelling=False),
    "blanklines": dict(text=lambda t: t.replace("\n", "\n\n")),
    "half": dict(text=lambda t: t[:len(t)//2]),
    "half-nospell": dict(text=lambda t: t[:len(t)//2], spelling=False),
    "ce-nospell": dict(kind="ce", spelling=False),
}
# One line of short words in place of the long text: the first key begins a word after the line's last blank, and at
# such a key the engine checks the whole sentence around it (here the line), in a time that grows with the square of
# the line's length (the max column; the keys after it go on with the same word). spelling_bench.py types keys that
# begin and end words into texts of other kinds.
for size in (5000, 10000, 20000, 50000):
    words = ("word " * (size // 5 + 1))[:size]
    VARIANTS[f"words-line-{size // 1000}k"] = dict(text=lambda t, words=words: words if t is b.LONG_BODY else t)
    VARIANTS[f"words-line-{size // 1000}k-nospell"] = dict(text=lambda t, words=words: words if t is b.LONG_BODY else t, spelling=False)

def run(floor, home, env, screen, text, tries, variant, place="ctrl+End"):
    v = dict(VARIANTS[variant]); kind = v.pop("kind", "ta"); spelling = v.get("spelling", True)
    place = v.pop("place", place); text = v.pop("text", lambda t: t)(text)
    page = os.path.join(home, "floor.html")
    html = page_scroll_page(text, spelling) if kind == "pagescroll" else app_static_page(text, **v) if kind == "app" else ce_page(text, spelling) if kind == "ce" else flex_page(text, **v) if kind == "flex" else textarea_page(text, **v)
    with open(page, "w", encoding="utf-8") as f: f.write(html)
    program = Program([floor, *(["--spelling"] if spelling else []), "file://" + page], env)
    try:
        program.wait_for("loaded", 60)
        window = program.window()
        xdotool(env, "windowfocus", "--sync", window)
        if kind == "ce": time.sleep(1)
        xdotool(env, "key", place)
        b.settle(program)
        def per():
            out={}
            for p in descendants(program.process.pid):
                try:
                    name=open(f"/proc/{p}/comm").read().strip(); f=open(f"/proc/{p}/stat").read().rsplit(")",1)[1].split()
                    out[name]=out.get(name,0)+(int(f[11])+int(f[12]))*10
                except OSError: pass
            return out
        p0=per()
        values, cpu = b.keys(screen, env, tries, program)
        p1=per()
        if os.environ.get("SPLIT"): print("   split", {k: round((p1[k]-p0.get(k,0))/tries,1) for k in p1})
        return values, cpu
    finally:
        program.stop(timeout=60)

def main():
    floor, tries = sys.argv[1], int(sys.argv[2])
    with window_home("orvenda-exp-") as (home, env):
        screen = Screen(env["DISPLAY"])
        names = list(VARIANTS) if sys.argv[3:] == ["all"] else sys.argv[3:]
        for variant in names:
            res = {}
            for name, text in (("long", b.LONG_BODY), ("short", b.SHORT_BODY)):
                values, cpu = run(floor, home, env, screen, text, tries, variant)
                seen = [x for x in values if x is not None]
                res[name] = (statistics.median(seen), statistics.mean(seen), cpu)
                if name == "long": res["vals"] = [round(x) for x in seen]
            l, s = res["long"], res["short"]
            if os.environ.get("VALUES"): print("   values", res["vals"])
            print(f"{variant:22} long {l[0]:6.1f} ms (mean {l[1]:5.1f}, max {max(res['vals']):5d}) cpu {l[2]:5.1f} | short {s[0]:6.1f} (mean {s[1]:5.1f}) cpu {s[2]:5.1f} | ratio {l[0]/s[0]:.2f} cpu ratio {l[2]/max(s[2],1):.2f}", flush=True)

if __name__ == "__main__":
    main()
