#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the app (the program, the engine's
# module, its page extension and what they link; no tests, no benchmarks) and
# starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release --target orvenda
exec build/release/src/desktop/orvenda
