#!/usr/bin/env python3
"""No path of the program becomes narrow text through path::string().

On Windows, std::filesystem::path::string() converts through the ANSI code
page: a file name that page can't hold (Cyrillic under a Western one, any
emoji) throws, and a name it holds in part comes back changed. Paths stay
wide, or become UTF-8 through u8string() (path_text); a narrow path is made
from UTF-8 through a u8string. MinGW's string() gives UTF-8 instead, so the
Windows tests built here can't see such a call: this looks for it in the
sources, which the Windows build compiles with MSVC.
"""
import re
import sys
from pathlib import Path

NARROWING = re.compile(r"\.(?:generic_)?string\(\)")


def main(source_root):
    found = []
    for source in sorted(Path(source_root).rglob("*")):
        if source.suffix not in (".cpp", ".hpp"):
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            if NARROWING.search(line.split("//")[0]):
                found.append(f"{source.relative_to(source_root)}:{number}: {line.strip()}")
    for line in found:
        print(line)
    if found:
        print("use path_text(path) (UTF-8) or the path itself (wide on Windows), not string()")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
