#!/usr/bin/env bash
# Installs the Debian packages that hhcalc needs, when missing.
# Usage: tools/install-deps.sh [run|test|web]
#   run   what building and running the program need (./run.sh)
#   test  that and what the tests, benchmarks and tools need (./test.sh;
#         the default)
#   web   what building and running the program need and what the browser
#         edition adds (tools/web-build.sh, tools/web-test.sh); --web too
# As root the packages are installed directly, otherwise with sudo; without
# either the script names the missing packages and stops with status 1.
set -euo pipefail

# One package per line, so that additions merge cleanly.
run_packages=(
  cmake
  ninja-build
  g++
  qt6-base-dev
  libgl-dev
  libtomlplusplus-dev
  libcli11-dev
  cmark
  fonts-dejavu-core
)
test_packages=(
  libgtest-dev
  libbenchmark-dev
  xvfb
  xauth
  x11-utils
  xdotool
  imagemagick
  clang
  libclang-rt-14-dev
  desktop-file-utils
  dpkg-dev
  groff-base
)
web_packages=(
  emscripten
  node-acorn
  libstb-dev
  chromium
  cmark
  fonttools
  binaryen
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  web | --web)
    packages=("${run_packages[@]}" "${web_packages[@]}")
    # Some Node packages bring npm along (and conflict with Debian's npm).
    command -v npm >/dev/null || packages+=(npm)
    ;;
  *)
    echo "usage: $0 [run|test|web]" >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null; then
  echo "No dpkg-query here (not a Debian system): make sure these are installed: ${packages[*]}" >&2
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    sudo=(sudo)
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this command again:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
