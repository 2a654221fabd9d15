#!/bin/sh
# Prints the speed of the default run (-15 mV, formulas) against the plain
# Euler loop over the same six formula rates, and of the run with rate tables
# against the formula run; and the formula run against the Euler loop over
# the library's expl (the floor before the engine had its own exponential).
#
#   bench/ratios.sh [engine_bench] [rounds]
#
# The four benchmarks run interleaved in random order, pinned to one CPU,
# for several rounds; each figure is the fastest repetition seen, which on a
# shared or virtual machine is the one least disturbed by other work.
set -eu

bench=${1:-build/bench/engine_bench}
rounds=${2:-5}
[ -x "$bench" ] || { echo "$0: $bench: not an executable (build the target engine_bench first)" >&2; exit 2; }
case $rounds in '' | *[!0-9]*) echo "$0: rounds must be a whole number, not \"$rounds\"" >&2; exit 2 ;; esac

pin=""
command -v taskset >/dev/null 2>&1 && pin="taskset -c 0"

i=0
while [ "$i" -lt "$rounds" ]; do
  $pin "$bench" --benchmark_filter='BM_(FormulaRun|TableRun|EulerBaseline|EulerBaselineLibraryExp)$' \
    --benchmark_enable_random_interleaving=true --benchmark_repetitions=6 \
    --benchmark_min_time=0.1 --benchmark_format=csv 2>/dev/null
  i=$((i + 1))
done | awk -F, '
  /^"BM_[A-Za-z]*",/ {
    name = $1; gsub(/"/, "", name); t = $3 + 0
    if (!(name in best) || t < best[name]) best[name] = t
  }
  END {
    f = best["BM_FormulaRun"]; b = best["BM_EulerBaseline"]; tb = best["BM_TableRun"]
    lb = best["BM_EulerBaselineLibraryExp"]
    if (f == 0 || b == 0 || tb == 0 || lb == 0) { print "ratios.sh: the benchmark printed no figures" > "/dev/stderr"; exit 1 }
    printf "formula run   %8.1f us\ntable run     %8.1f us\nEuler loop    %8.1f us\n", f, tb, b
    printf "Euler loop over the library expl  %8.1f us\n", lb
    printf "formula run / Euler loop  %.3f\ntable run / formula run   %.3f\n", f / b, tb / f
    printf "formula run / Euler loop over the library expl  %.3f\n", f / lb
  }'
