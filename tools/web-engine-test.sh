#!/bin/bash
# Builds the engine, its tests (tests/engine) and a one-run driver with
# Emscripten (Debian's emscripten package) into build-web-engine/, runs the
# tests with Node and compares the -15 mV run with the desktop batch output
# when build/hhcalc exists. GoogleTest is built from /usr/src/googletest.
# Usage: tools/web-engine-test.sh [--no-tests]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-web-engine"
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0
# Emscripten's JavaScript optimiser needs Debian's node modules (acorn).
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
# This Emscripten's loader fetches the .wasm by URL where fetch exists: Node
# reads it from the file instead without its fetch.
node=(node --no-experimental-fetch)

emcmake cmake -S "$root/tools/web-engine" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$out"

status=0
if [ "$run_tests" = 1 ]; then
    (cd "$out" && "${node[@]}" test_engine.js) || status=1
fi

"${node[@]}" "$out/engine_run.js" -15 > "$out/run-15.txt"
if [ -x "$root/build/hhcalc" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # An empty folder: no start-up settings file changes the run.
    (cd "$work" && "$root/build/hhcalc" --batch --initial-voltage -15) > "$out/desktop-15.txt"
    if cmp -s "$out/run-15.txt" "$out/desktop-15.txt"; then
        echo "-15 mV run: export text identical to the desktop batch output"
    else
        echo "-15 mV run: export text differs from the desktop batch output" >&2
        status=1
    fi
fi
exit "$status"
