#!/usr/bin/env bash
# Builds the release preset when needed and runs every benchmark:
#   1. store_bench: unlock, save and PBKDF2 against their floors, with a summary;
#   2. C++ (pipeline_bench) against Python (python_pipeline.py) on one store
#      made by the CLI from the sample document;
#   3. the CLI's peak memory for export and import of that store.
# Everything prints figures and ratios; nothing fails on time.
# NOTES (10000) and RUNS (7, for step 2) can be set in the environment.
set -euo pipefail

cd "$(dirname "$0")/.."
build=build/release
notes=${NOTES:-10000}
runs=${RUNS:-7}
pin=4821

[ -f "$build/build.ninja" ] || cmake --preset release
cmake --build --preset release --target orvenda-cli store_bench pipeline_bench make_sample

cli=$build/src/cli/orvenda-cli
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvenda-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
home=$scratch/home  # every store below lives here, never in the real HOME
mkdir -p "$home"

echo
echo "== 1. Store benchmarks (median of 21 runs each)"
"$build/bench/store_bench" 2>&1

echo
echo "== 2. C++ vs Python on one $notes-note store (median of $runs runs each)"
"$build/bench/make_sample" "$notes" > "$scratch/sample.json"
printf '%s\n' "$pin" | HOME=$home "$cli" import "$scratch/sample.json"
cpp=$(printf '%s\n' "$pin" | HOME=$home "$build/bench/pipeline_bench" "$runs")
python=$(printf '%s\n' "$pin" | HOME=$home python3 bench/python_pipeline.py --runs "$runs")
echo "C++:    $cpp"
echo "Python: $python"
# Python saved last: the store it wrote must still open with our code.
printf '%s\n' "$pin" | HOME=$home "$cli" check
python3 - "$cpp" "$python" <<'EOF'
import json, sys
cpp, py = (json.loads(arg) for arg in sys.argv[1:])
print("  %-8s %12s %12s %14s" % ("", "C++", "Python", "Python / C++"))
for step in ("unlock", "save"):
    ratio = py[step + "_ms"] / cpp[step + "_ms"]
    print("  %-8s %9.2f ms %9.2f ms %13.2fx  target >= 4x  (%s)"
          % (step, cpp[step + "_ms"], py[step + "_ms"], ratio, "met" if ratio >= 4 else "not met"))
EOF

echo
echo "== 3. Peak memory of orvenda-cli on the $notes-note store"
# Prints the command's maximum resident set size in kB; its output is dropped.
peak_rss_kb() {
    if [ -x /usr/bin/time ]; then
        HOME=$home /usr/bin/time -v -o "$scratch/time.txt" "$@" > /dev/null
        awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/time.txt"
    else
        HOME=$home python3 -c '
import os, subprocess, sys
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
print(usage.ru_maxrss)
sys.exit(os.waitstatus_to_exitcode(status))' "$@"
    fi
}
document_bytes=$(stat -c %s "$scratch/sample.json")
info_kb=$(peak_rss_kb "$cli" info < /dev/null)
export_kb=$(printf '%s\n' "$pin" | peak_rss_kb "$cli" export)
import_kb=$(printf '%s\n' "$pin" | peak_rss_kb "$cli" import --replace "$scratch/sample.json")
python3 - "$document_bytes" "$info_kb" "$export_kb" "$import_kb" <<'EOF'
import sys
document, info, export, imported = (int(arg) for arg in sys.argv[1:])
print("  document: %.2f MB" % (document / 1e6))
print("  %-26s %9.2f MB  (no document: the program's own footprint)" % ("info", info * 1024 / 1e6))
for name, kb in (("export", export), ("import --replace", imported)):
    ratio = kb * 1024 / document
    print("  %-26s %9.2f MB  %5.2fx the document  target <= 4x  (%s)"
          % (name, kb * 1024 / 1e6, ratio, "met" if ratio <= 4 else "not met"))
EOF
