#!/usr/bin/env bash
# Regenerates the engine's exponential constants (engine/exp_constants.hpp)
# and its test's reference values (tests/engine/fixtures/exp_reference.inc)
# with MPFR (Debian libmpfr-dev), and, with --measure, prints the measured
# error of the engine's exponential and logarithm against MPFR.
# The build itself never needs MPFR: both files are checked in.
# Usage: tools/make-exp-constants.sh [--measure]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -e /usr/include/mpfr.h ]; then
  echo "make-exp-constants: MPFR is missing: install Debian's libmpfr-dev" >&2
  exit 1
fi
if [ "${1:-}" = "--measure" ]; then
  g++ -std=c++20 -O2 -ffp-contract=off -I"$root" "$root/tools/exp-constants/measure.cpp" -o "$work/measure" -lmpfr -lgmp
  "$work/measure"
  exit 0
fi
g++ -std=c++20 -O2 "$root/tools/exp-constants/generate.cpp" -o "$work/generate" -lmpfr -lgmp
"$work/generate" "$root/engine/exp_constants.hpp" "$root/tests/engine/fixtures/exp_reference.inc"
echo "written: engine/exp_constants.hpp, tests/engine/fixtures/exp_reference.inc"
