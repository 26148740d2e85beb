#!/usr/bin/env bash
# Runs the browser tests of the notes page against the in-memory host.
# Needs node, npm and Debian's chromium (/usr/bin/chromium, or $CHROMIUM).
set -euo pipefail
cd "$(dirname "$0")"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --silent --no-audit --no-fund >/dev/null
exec node --test lock_pin.test.js notes.test.js settings.test.js no_loss.test.js saving.test.js \
  tags.test.js trash.test.js history.test.js reader.test.js aids.test.js files.test.js backups.test.js
