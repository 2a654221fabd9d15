#!/bin/bash
# Builds the engine, its tests (tests/engine) and a one-run driver with
# Emscripten (Debian's emscripten package) into build-web-engine/, runs the
# tests with Node and compares the export table of a set of runs with the
# desktop batch output of build/hhcalc, byte for byte. GoogleTest is built
# from /usr/src/googletest. Exits non-zero, naming what failed, when the
# build, a test or a comparison fails, or build/hhcalc is missing.
# Usage: tools/web-engine-test.sh [--no-tests]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-web-engine"
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0
# Emscripten's JavaScript optimiser needs Debian's node modules (acorn).
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
# This Emscripten's loader fetches the .wasm by URL where fetch exists: Node
# reads it from the file instead without its fetch.
node=(node --no-experimental-fetch)

failed=()
fail() {
    echo "web-engine-test: FAILED: $*" >&2
    failed+=("$*")
}

if ! emcmake cmake -S "$root/tools/web-engine" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release ||
    ! cmake --build "$out"; then
    fail "the Emscripten build"
    exit 1
fi

if [ "$run_tests" = 1 ]; then
    (cd "$out" && "${node[@]}" test_engine.js) || fail "the engine tests under Node (tests/engine, see above)"
fi

desktop="$root/build/hhcalc"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -x "$desktop" ]; then
    fail "no desktop program at $desktop to compare the runs with (build it first)"
elif ! (cd "$work" && "$desktop" --batch --write-rate-tables "$work/rates.tbl"); then
    fail "the desktop program could not write the rate-table file"
else
    # Each run: a name, then the batch options that both programs take.
    runs=(
        "-15 mV|--initial-voltage -15"
        "current pulse|--current-pulse 1:1.5:-30"
        "two current pulses at -5 mV|--initial-voltage -5 --current-pulse 2:2.5:-20 --current-pulse 6:7:-8"
        "clamp|--clamp 2:4:-50"
        "clamp and release at +40 mV|--clamp 1:3:40 --clamp 5:8:-80"
        "voltage steps|--voltage-step 1:-15 --voltage-step 6:10"
        "rate tables at -15 mV|--rate-tables $work/rates.tbl --initial-voltage -15"
        "4 ms at -15 mV|--max-time 4 --initial-voltage -15"
        "1000 ms of repetitive firing|--max-time 1000 --current-pulse 0:1000:-10"
        "true current pulses|--true-current --current-pulse 1:2:-40 --current-pulse 6:9:-3"
        "a ramp, a sine and noise|--max-time 40 --ramp 0:40:0:-12 --sine 5:35:-4:120:30:-1 --noise 0:40:-2:4:0.5:2027"
        "a fast sine and short noise|--sine 1:9:-6:8000:0:0 --noise 2:8:-3:2:0.02:5"
    )
    for entry in "${runs[@]}"; do
        name=${entry%%|*}
        read -r -a options <<< "${entry#*|}"
        repeat=()
        [ "$name" = "-15 mV" ] && repeat=(--repeat 20)  # its engine time is printed
        web="$work/web.txt" native="$work/desktop.txt"
        if ! "${node[@]}" "$out/engine_run.js" "${options[@]}" "${repeat[@]}" > "$web" 2> "$work/web.err"; then
            cat "$work/web.err" >&2
            fail "$name: the web engine run (${options[*]})"
            continue
        fi
        # An empty folder: no start-up settings file changes the run.
        if ! (cd "$work" && "$desktop" --batch "${options[@]}") > "$native" 2> "$work/desktop.err"; then
            cat "$work/desktop.err" >&2
            fail "$name: the desktop batch run (${options[*]})"
            continue
        fi
        if cmp -s "$web" "$native"; then
            echo "$name: export table identical ($(wc -l < "$web") lines; $(grep '^steps' "$work/web.err"))"
            [ "$name" = "-15 mV" ] && grep '^engine time' "$work/web.err"
        else
            fail "$name: the export tables differ in $(diff "$web" "$native" | grep -c '^<') of $(wc -l < "$native") lines (${options[*]})"
        fi
    done
fi

if [ "${#failed[@]}" -gt 0 ]; then
    echo "web-engine-test: ${#failed[@]} failure(s):" >&2
    printf '  %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "web-engine-test: all passed"
