#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and starts the app.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release
exec build/release/src/orvenda
