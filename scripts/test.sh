#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# Python with cryptography: the default python3, or Debian's own.
PYTHON=python3
python3 -c 'import cryptography' 2>/dev/null || PYTHON=/usr/bin/python3

cmake --preset release -DPython3_EXECUTABLE="$(command -v "$PYTHON")"
cmake --build --preset release
ctest --preset release
