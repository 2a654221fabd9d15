#!/usr/bin/env bash
# What a batch process costs against its two parts: the default batch run as
# a process (hhcalc --batch --initial-voltage -15 > /dev/null), the same run
# in-process (engine_bench's BM_FormulaRun), and a program that loads the
# same shared libraries and exits at once (process_floor). The three are
# measured interleaved, one of each per round, and each figure is the median
# of the rounds. The batch process should cost at most 1.2 times the sum of
# the other two.
#
#   bench/batch_process.sh [build-folder] [rounds]
set -eu

build=${1:-build}
rounds=${2:-15}
hhcalc=$build/hhcalc
bench=$build/bench/engine_bench
floor=$build/bench/process_floor
for x in "$hhcalc" "$bench" "$floor"; do
  [ -x "$x" ] || { echo "$0: $x: not an executable (build hhcalc, engine_bench and process_floor first)" >&2; exit 2; }
done
case $rounds in '' | *[!0-9]* | 0) echo "$0: rounds must be a whole number above 0, not \"$rounds\"" >&2; exit 2 ;; esac
hhcalc=$(realpath "$hhcalc") bench=$(realpath "$bench") floor=$(realpath "$floor")

# A folder without ZELB.hxl, so that the run has the defaults.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Wall time of one command in microseconds.
usec() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}

batch=() run=() empty=()
for ((i = 0; i < rounds; i++)); do
  batch+=("$(usec "$hhcalc" --batch --initial-voltage -15)")
  empty+=("$(usec "$floor")")
  # Microseconds per run as the benchmark reports it.
  run+=("$("$bench" --benchmark_filter='BM_FormulaRun$' --benchmark_min_time=0.05 --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_FormulaRun"/ { printf "%.0f", $3 + 0 }')")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
b=$(median "${batch[@]}") r=$(median "${run[@]}") f=$(median "${empty[@]}")
awk -v b="$b" -v r="$r" -v f="$f" -v n="$rounds" 'BEGIN {
  printf "median of %d rounds\n", n
  printf "batch process            %9.2f ms\n", b / 1000
  printf "run in-process           %9.2f ms\n", r / 1000
  printf "process floor            %9.2f ms\n", f / 1000
  printf "batch / (run + floor)    %9.3f  (at most 1.2 expected)\n", b / (r + f)
}'
