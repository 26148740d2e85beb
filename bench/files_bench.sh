#!/usr/bin/env bash
# Export of 10,000 notes as a Markdown archive and its import back, each as
# the host's side (files_bench) plus the page's (files_page_bench.js), summed.
# Prints figures; never fails on time. Needs `npm ci` in tests/ui.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/release/build.ninja ] || cmake --preset release
cmake --build --preset release --target files_bench > /dev/null
reply=$(mktemp "${TMPDIR:-/tmp}/orvenda-reply.XXXXXX")
trap 'rm -f "$reply"' EXIT
host=$(build/release/bench/files_bench 10000 "$reply")
page=$(node bench/files_page_bench.js "$reply")
echo "$host"
echo "$page"
python3 - "$host" "$page" <<'PY'
import re, sys
host, page = sys.argv[1:]
h = [float(x) for x in re.findall(r"([\d.]+) ms", host)]
p = [float(x) for x in re.findall(r"([\d.]+) ms", page)]
for name, total in (("export", h[0] + p[0]), ("import", h[1] + p[1])):
    print("  %-7s host + page %8.1f ms   target < 3000 ms  (%s)" % (name, total, "met" if total < 3000 else "not met"))
PY
