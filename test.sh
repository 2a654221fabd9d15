#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHH_BUILD_TESTS=ON -DHH_BUILD_BENCH=ON
cmake --build build
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600
