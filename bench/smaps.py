"""A process's PSS by what it maps, from /proc/<pid>/smaps: the engine's code
(JavaScriptCore, WebKit), ICU's data and code, the spelling dictionaries, other
libraries, the C library's heap, anonymous memory (the JS heap, the DOM, the
allocators' arenas), shared memory and the rest. For window_bench.py's
--smaps, which says where a process's memory goes beside the floor's."""

import re

# (group, pattern on the mapping's path); the first that matches wins.
GROUPS = [
    ("JavaScriptCore code", re.compile(r"libjavascriptcoregtk")),
    ("WebKit code", re.compile(r"libwebkit2gtk")),
    ("ICU data", re.compile(r"libicudata")),
    ("ICU code", re.compile(r"libicu")),
    ("wxWidgets code", re.compile(r"libwx_")),
    ("GTK, GLib, cairo, pango", re.compile(r"lib(gtk|gdk|glib|gobject|gio|cairo|pango|harfbuzz|pixman)")),
    ("spelling (hunspell, enchant, dictionaries)", re.compile(r"hunspell|enchant|myspell|\.dic$|\.aff$")),
    ("libcrypto", re.compile(r"libcrypto")),
    ("fonts", re.compile(r"/fonts/|\.cache/fontconfig|\.ttf$|\.otf$")),
    ("other libraries", re.compile(r"\.so(\.[\d.]+)?$")),
    ("heap", re.compile(r"^\[heap\]$")),
    ("stacks", re.compile(r"^\[stack")),
    ("shared memory", re.compile(r"^/memfd:|^/dev/shm|SYSV|\(deleted\)$")),
]

HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")


def group_of(path):
    if not path:
        return "anonymous"
    for name, pattern in GROUPS:
        if pattern.search(path):
            return name
    return "other files" if path.startswith("/") else "other"


def pss_groups(pid):
    """{group: PSS in MB} of one process."""
    groups = {}
    current = "anonymous"
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            header = HEADER.match(line)
            if header:
                current = group_of(header.group(1).strip())
            elif line.startswith("Pss:"):
                groups[current] = groups.get(current, 0) + int(line.split()[1]) / 1024
    return groups


def print_groups(title, groups, against=None):
    """Prints the groups, largest first, each with its difference from `against` when given."""
    print(f"    {title}")
    names = sorted(set(groups) | set(against or {}), key=lambda name: -groups.get(name, 0))
    for name in names:
        mb = groups.get(name, 0)
        line = f"      {name:<44} {mb:7.1f} MB"
        if against is not None:
            line += f"  ({mb - against.get(name, 0):+6.1f})"
        print(line)
