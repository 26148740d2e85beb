#!/usr/bin/env bash
# clang-tidy over every source file, with the checks in .clang-tidy; any
# finding fails. Needs a configured build folder for compile_commands.json.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
run-clang-tidy-14 -quiet -p "$BUILD" -j "$(nproc)" "$PWD/src/.*\\.cpp" > "$BUILD/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$BUILD/clang-tidy.log" | sort -u
  echo "clang-tidy found problems (full log: $BUILD/clang-tidy.log)"
  exit 1
}
echo "clang-tidy: no findings"
