#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and starts the app.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release
echo "Built build/release/src/orvenda-cli. The desktop window is not built yet; try:"
echo "  build/release/src/orvenda-cli --help"
