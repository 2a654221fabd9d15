#!/usr/bin/env bash
# Installs what is missing, builds hhcalc and starts it; arguments go to hhcalc.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target hhcalc
exec build/hhcalc "$@"
