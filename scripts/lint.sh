#!/usr/bin/env bash
# clang-tidy over every source file, with the checks in .clang-tidy; any
# finding fails. Reads compile_commands.json from the build folder given
# (build/release, configured if it is not yet). Run it before committing: it is
# not part of scripts/test.sh, where it cost about 200 CPU-seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
[ -f "$BUILD/compile_commands.json" ] || cmake --preset release > /dev/null
run-clang-tidy-14 -quiet -p "$BUILD" -j "$(nproc)" "$PWD/src/.*\\.cpp" > "$BUILD/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$BUILD/clang-tidy.log" | sort -u
  echo "clang-tidy found problems (full log: $BUILD/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: no findings"
