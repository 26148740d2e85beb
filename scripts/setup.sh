#!/usr/bin/env bash
# Installs what building and testing need on Debian 12. Only missing packages
# are installed, so a second run does not touch the network.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libssl-dev rapidjson-dev libsimdjson-dev nlohmann-json3-dev libzip-dev libexpat1-dev libarchive-dev libicu-dev
  hunspell-ru hunspell-en-us
  libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk-webview3.2-dev libwebkit2gtk-4.0-dev
  xvfb x11-utils dpkg-dev
  clang-14 libclang-rt-14-dev clang-tidy
  chromium xdotool
  python3
)
PACKAGES+=("$@")

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
# The page's browser tests run on Node.js (any recent one on the PATH will do).
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
# The tests use Python's cryptography as an independent Fernet peer.
if ! python3 -c 'import cryptography' 2>/dev/null; then
  missing+=(python3-cryptography)
fi

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
