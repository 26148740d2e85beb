#!/usr/bin/env bash
# Runs the browser tests of the notes page against the in-memory host.
# Needs node, npm and Debian's chromium (/usr/bin/chromium, or $CHROMIUM).
set -euo pipefail
cd "$(dirname "$0")"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --silent --no-audit --no-fund >/dev/null
# Every test file here, so that a new one can't be left out of the run:
# the note's text field is the text area, as in WebView2.
node --test ./*.test.js
# Again the files whose tests type, paste, undo and restore in the note's
# text field, with the field WebKitGTK gets: one block per line.
PAGE_TEXT_FIELD=lines exec node --test files.test.js no_loss.test.js history.test.js history_store.test.js \
  undo.test.js notes.test.js reader.test.js keyboard.test.js saving.test.js libraries.test.js lock_pin.test.js
