#!/usr/bin/env bash
# The Windows stage of the test command: builds (build.sh) and runs under Wine,
# in a throwaway prefix and headless, the core's tests and orvenda-cli.exe.
# Any failing test, and any compiler warning when CI is set, fails the run.
# ORVENDA_WINDOWS_BUILT=1 says build.sh has just run, as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

[ "${ORVENDA_WINDOWS_BUILT:-}" = 1 ] || scripts/windows/build.sh
scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev
# Side by side: one test at a time under Wine leaves a core idle much of the
# time (42 s one at a time, 28 s two at a time on 2 cores).
ctest --preset windows-cross -j "$(nproc)"
echo "Windows stage: $((SECONDS - started)) s"
