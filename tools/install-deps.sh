#!/usr/bin/env bash
# Installs the Debian packages that building and testing hhcalc need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ qt6-base-dev libgl-dev libgtest-dev libbenchmark-dev xvfb xauth fonts-dejavu-core x11-utils xdotool imagemagick clang libclang-rt-14-dev desktop-file-utils dpkg-dev groff-base)
# The browser edition (tools/web-build.sh, tools/web-test.sh): tools/install-deps.sh --web
if [ "${1:-}" = "--web" ]; then packages+=(emscripten node-acorn libstb-dev chromium); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
