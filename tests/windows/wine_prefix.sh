#!/usr/bin/env bash
# A throwaway Wine prefix for the Windows tests. `create DIR WINE_LOADER` makes
# a fresh one (removing any left from an earlier run) and leaves its wine
# server and services running, so the tests start in a fraction of a second;
# `remove DIR` stops them and deletes the prefix. Headless: no display needed.
#
# The servers hold no test's output pipe open: they start here, with their
# output sent nowhere. Wine's menu builder, which writes desktop entries into
# the home folder, is off, as are the .NET and HTML engine installers.
set -euo pipefail
action=$1
prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
server=/usr/lib/wine/wineserver64
case "$action" in
  create)
    if [ -d "$prefix" ]; then
      "$server" -k 2> /dev/null || true
      rm -rf "$prefix"
    fi
    "$3" wineboot.exe --init > /dev/null 2>&1  # it warns about the 32-bit half, which is not installed
    "$server" -w
    [ -d "$prefix/drive_c/windows" ] || { echo "wineboot made no prefix in $prefix"; exit 1; }
    "$server" -p > /dev/null 2>&1
    "$3" cmd.exe /c exit > /dev/null 2>&1  # starts the services
    echo "Wine prefix ready: $prefix ($("$3" --version))"
    ;;
  remove)
    "$server" -k 2> /dev/null || true
    "$server" -w 2> /dev/null || true
    rm -rf "$prefix"
    ;;
esac
