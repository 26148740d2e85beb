#!/usr/bin/env bash
# Compiles the core and the command-line program for Windows with MinGW-w64,
# syntax only, so the _WIN32 branches cannot rot unseen on a Linux machine.
# The window is left out: there is no wxWidgets for Windows here. Any error
# fails the run; warnings fail it too when CI is set, as in the real build.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=x86_64-w64-mingw32-g++-posix

# The cross compiler, beside what the build itself needs (headers included).
scripts/setup.sh g++-mingw-w64-x86-64-posix

# The third-party headers in a folder of their own: adding /usr/include itself
# would bring glibc's headers in over MinGW's. OpenSSL's two configuration
# headers live in the Linux arch folder; they go beside the others, set for
# Windows' 32-bit long (its 64-bit word is a long long).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/include"
cp -r /usr/include/openssl "$work/include/"
cp /usr/include/x86_64-linux-gnu/openssl/*.h "$work/include/openssl/"
sed -i -e 's/define SIXTY_FOUR_BIT_LONG$/undef SIXTY_FOUR_BIT_LONG/' -e 's/undef SIXTY_FOUR_BIT$/define SIXTY_FOUR_BIT/' \
  "$work/include/openssl/configuration.h"
ln -s /usr/include/rapidjson "$work/include/rapidjson"
ln -s /usr/include/simdjson.h "$work/include/simdjson.h"

# The same definitions the MSVC build sets, and its warning level's GNU peer.
FLAGS=(-fsyntax-only -std=c++20 -Wall -Wextra -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN
       -Isrc -isystem "$work/include")
if [ -n "${CI:-}" ]; then FLAGS+=(-Werror); fi

# Every source of orvenda_core, read from its list in src/CMakeLists.txt.
mapfile -t sources < <(sed -n '/^add_library(orvenda_core/,/)/{/\.cpp$/s/^ *//p}' src/CMakeLists.txt)
((${#sources[@]})) || { echo "no orvenda_core sources found in src/CMakeLists.txt"; exit 1; }
sources+=(cli.cpp)

echo "$($CXX --version | head -1), ${#sources[@]} files"
failed=0
check() {
  if "$CXX" "${FLAGS[@]}" "$@" 2> "$work/out"; then
    [ -s "$work/out" ] && cat "$work/out"
    echo "ok      $*"
  else
    cat "$work/out"
    echo "FAILED  $*"
    failed=$((failed + 1))
  fi
}
for source in "${sources[@]}"; do
  check "src/$source"
  # The installed Windows package takes other branches in these.
  if grep -q ORVENDA_PACKAGED_BUILD "src/$source"; then check -DORVENDA_PACKAGED_BUILD "src/$source"; fi
done

if ((failed)); then
  echo "Windows check: $failed of the compiles above failed"
  exit 1
fi
echo "Windows check: no errors"
