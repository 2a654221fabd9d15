#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 30) on its seed corpus, after running every kept regression input once.
# Prints per target the inputs tried and the crashes found; exits 1 when any
# target crashed (or a regression input fails), 2 on a usage or build error.
#
#   tools/fuzz.sh [SECONDS] [TARGET...]
#
# The targets run side by side, one process each. New inputs and crash
# inputs go to BUILD/fuzz-runs/TARGET/ (BUILD is build-fuzz, or $HH_FUZZ_BUILD);
# the committed corpora are only read. A crash input worth keeping belongs in
# tests/fuzz/regressions/TARGET/ once its fault is fixed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
all_targets=(settings_file_fuzz number_syntax_fuzz rate_table_fuzz batch_options_fuzz batch_run_fuzz window_placement_fuzz)

seconds=30
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
if [ "$seconds" -lt 1 ]; then
    echo "fuzz.sh: SECONDS must be at least 1" >&2
    exit 2
fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
    if [[ ! " ${all_targets[*]} " =~ " $t " ]]; then
        echo "fuzz.sh: unknown target \"$t\" (targets: ${all_targets[*]})" >&2
        exit 2
    fi
done

"$root/tools/install-deps.sh" test || exit 2

build=${HH_FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
# Configured once; later builds re-run CMake by themselves when a CMakeLists changes.
if ! grep -qs '^HH_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
    if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DHH_FUZZ=ON -DHH_BUILD_BENCH=OFF; then
        echo "fuzz.sh: configuring $build failed" >&2
        exit 2
    fi
fi
if ! cmake --build "$build" --target "${targets[@]}" -j "$jobs"; then
    echo "fuzz.sh: building the fuzz targets failed" >&2
    exit 2
fi

# Per target: the slowest input allowed before it counts as a hang, in seconds,
# and the longest input (the rate tables need room for patches).
timeout_of() { case $1 in batch_run_fuzz) echo 60 ;; *) echo 10 ;; esac; }
max_len_of() { case $1 in rate_table_fuzz) echo 8192 ;; *) echo 4096 ;; esac; }

# Runs one target: the regression inputs once, then the fuzzer. Writes
# "regressions-failed executed crashes regression-inputs" to WORK/result.
run_target() {
    local t=$1 bin="$build/tests/fuzz/$1" work="$build/fuzz-runs/$1"
    local corpus="$root/tests/fuzz/corpus/$t" regressions="$root/tests/fuzz/regressions/$t"
    local dict="$root/tests/fuzz/dict/$t.dict"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    local common=(-timeout="$(timeout_of "$t")" -rss_limit_mb=2048 -max_len="$(max_len_of "$t")")

    local failed=0
    local inputs=()
    if [ -d "$regressions" ]; then
        while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$regressions" -type f ! -name '.*' -print0 | sort -z)
    fi
    if [ ${#inputs[@]} -gt 0 ]; then
        if ! "$bin" "${common[@]}" -artifact_prefix="$work/artifacts/regression-" "${inputs[@]}" \
                >"$work/regressions.log" 2>&1; then
            failed=1
        fi
    fi

    local extra=()
    [ -f "$dict" ] && extra+=(-dict="$dict")
    "$bin" "${common[@]}" "${extra[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "$corpus" >"$work/fuzz.log" 2>&1
    local executed
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -1)
    local crashes
    crashes=$(find "$work/artifacts" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' \
        -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
    echo "$failed ${executed:-?} $crashes ${#inputs[@]}" >"$work/result"
}

echo "Fuzzing ${targets[*]} for $seconds s each (side by side)"
pids=()
for t in "${targets[@]}"; do
    run_target "$t" &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

status=0
printf '%-20s %12s %8s %s\n' target inputs crashes regressions
for t in "${targets[@]}"; do
    work="$build/fuzz-runs/$t"
    read -r failed executed crashes kept <"$work/result" 2>/dev/null || { failed=1; executed='?'; crashes='?'; kept='?'; }
    regression_text="$kept passed"
    if [ "$failed" != 0 ]; then
        regression_text="FAILED (see $work/regressions.log)"
        status=1
    fi
    printf '%-20s %12s %8s %s\n' "$t" "$executed" "$crashes" "$regression_text"
    if [ "$crashes" != 0 ]; then
        status=1
        find "$work/artifacts" -type f ! -name 'regression-*' | sed 's/^/    crash input: /'
        grep -m1 -E 'ERROR: |check failed|runtime error' "$work/fuzz.log" | sed 's/^/    /'
    fi
done
exit $status
