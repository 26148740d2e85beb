#!/usr/bin/env bash
# Cross-builds every layer but the desktop, orvenda-cli.exe and every test that needs no
# window with MinGW-w64, statically linked, into build/windows-cross (the
# libraries first, see deps.sh). Needs no display and no Wine: scripts/test.sh
# runs it at the lowest priority beside the Linux stages.
#
# The desktop layer (src/desktop/: the window, the engine, main) is not built: there is no
# wxWidgets or WebView2 for MinGW here.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS

scripts/setup.sh g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev

PYTHON=python3
python3 -c 'import cryptography' 2>/dev/null || PYTHON=/usr/bin/python3

ORVENDA_WINDOWS_DEPS=$(scripts/windows/deps.sh)
export ORVENDA_WINDOWS_DEPS
echo "Windows libraries ready after $((SECONDS - started)) s"

# --fresh: a library built anew (a newer version, other options) lives in
# another folder, and no path found in an earlier run may linger.
cmake --preset windows-cross --fresh -DPython3_EXECUTABLE="$(command -v "$PYTHON")" > /dev/null
cmake --build --preset windows-cross

# The installed Windows package takes other branches in a few sources: those
# are compiled that way too, with the real build's own command for each.
mapfile -t packaged < <(grep -rl --include='*.cpp' ORVENDA_PACKAGED_BUILD src | grep -v '^src/desktop/')
for source in "${packaged[@]}"; do
  command=$("$PYTHON" - build/windows-cross/compile_commands.json "$PWD/$source" <<'EOF'
import json, shlex, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"] == sys.argv[2])
args = shlex.split(entry["command"])
out = args.index("-o")
del args[out:out + 2]
print("cd " + shlex.quote(entry["directory"]) + " && " + shlex.join(args + ["-fsyntax-only", "-DORVENDA_PACKAGED_BUILD"]))
EOF
)
  (eval "$command") || { echo "FAILED  $source as the installed package"; exit 1; }
  echo "ok      $source as the installed package"
done

echo "Windows build: $((SECONDS - started)) s"
