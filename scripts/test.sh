#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# Python with cryptography: the default python3, or Debian's own.
PYTHON=python3
python3 -c 'import cryptography' 2>/dev/null || PYTHON=/usr/bin/python3

step() { printf '\n== %s\n' "$*"; }

step "Build and run every test"
cmake --preset release -DPython3_EXECUTABLE="$(command -v "$PYTHON")"
cmake --build --preset release
ctest --preset release

step "The C++ tests again under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan -DPython3_EXECUTABLE="$(command -v "$PYTHON")" > /dev/null
cmake --build --preset asan
ctest --preset asan

# 15 s each keeps the whole run under 15 minutes on a fresh machine now that
# the Windows stage builds libcrypto there; FUZZ_SECONDS=45 (or more) fuzzes longer.
step "Fuzzers, ${FUZZ_SECONDS:-15} s each"
scripts/fuzz.sh "${FUZZ_SECONDS:-15}"

step "Windows: the core, the command-line program and their tests, cross-built and run under Wine"
scripts/windows/test.sh

step "clang-tidy"
scripts/lint.sh build/release
