#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows stage's cross compiler and Wine too, since its build starts early.
scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev

# Python with cryptography: the default python3, or Debian's own.
PYTHON=python3
python3 -c 'import cryptography' 2>/dev/null || PYTHON=/usr/bin/python3

step() { printf '\n== %s\n' "$*"; }

# Work that needs no display and no result of the Linux stages runs beside
# them at the lowest priority, on the CPU their tests leave idle: the Windows
# cross build, whose libraries take minutes on a fresh machine. It is waited
# for, and its output shown, where its stage comes.
mkdir -p build
background=()
trap 'for job in "${background[@]}"; do kill -- "-${job%%:*}" 2>/dev/null || true; done' EXIT
beside() {  # beside LOG COMMAND...: starts COMMAND in a session of its own
  # Where the kernel groups a session's processes for scheduling (autogroup),
  # nice only ranks them within the group: the group itself is niced too.
  setsid sh -c 'echo 19 > /proc/self/autogroup 2>/dev/null; exec nice -n 19 "$@"' beside "${@:2}" > "$1" 2>&1 &
  background+=("$!:$1")
}
finish() {  # finish LOG: waits for the job writing LOG and shows what it wrote
  local job
  for job in "${background[@]}"; do
    [ "${job#*:}" = "$1" ] || continue
    local status=0 pid=${job%%:*}
    # Its stage has come: from now on it is what the run waits for.
    renice -n 0 -g "$pid" > /dev/null 2>&1 || true
    echo 0 > "/proc/$pid/autogroup" 2>/dev/null || true
    wait "$pid" || status=$?
    cat "$1"
    return "$status"
  done
  return 1
}

beside build/windows-build.log scripts/windows/build.sh

step "Build and run every test"
cmake --preset release -DPython3_EXECUTABLE="$(command -v "$PYTHON")"
cmake --build --preset release
# The sanitizer and fuzzing builds too, on what the tests leave idle: the
# window runs spend most of their time waiting on the program they drive.
beside build/checks-build.log sh -c "cmake --preset asan -DPython3_EXECUTABLE='$(command -v "$PYTHON")' > /dev/null \
  && cmake --build --preset asan && scripts/fuzz.sh --build-only"
ctest --preset release

step "The C++ tests again under AddressSanitizer and UndefinedBehaviorSanitizer"
finish build/checks-build.log
ctest --preset asan -j "$(nproc)"  # C++ unit tests alone, which share nothing

# 10 s each keeps the whole run under 15 minutes on a fresh machine;
# FUZZ_SECONDS=45 (or more) fuzzes longer.
step "Fuzzers, ${FUZZ_SECONDS:-10} s each"
scripts/fuzz.sh "${FUZZ_SECONDS:-10}"

step "Windows: the core, the command-line program and their tests, cross-built and run under Wine"
finish build/windows-build.log
ORVENDA_WINDOWS_BUILT=1 scripts/windows/test.sh
