#!/usr/bin/env bash
# Runs the browser tests of the notes page against the in-memory host.
# Needs node, npm and Debian's chromium (/usr/bin/chromium, or $CHROMIUM).
set -euo pipefail
cd "$(dirname "$0")"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --silent --no-audit --no-fund >/dev/null
# Every test file here, so that a new one can't be left out of the run.
exec node --test ./*.test.js
