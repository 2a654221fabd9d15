#!/usr/bin/env bash
# Builds the whole tree with one compiler, warnings as errors, and runs the
# test suite there.
#
#   tools/compiler-test.sh clang|gcc [build-dir]   (default build-clang, build-gcc)
#
# Exits 0 only when the build has no warning and every test passed.
set -euo pipefail

usage() {
  echo "usage: $0 clang|gcc [build-dir]" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
case "$1" in
  clang) cxx=clang++ ;;
  gcc) cxx=g++ ;;
  *) usage ;;
esac
command -v "$cxx" >/dev/null || { echo "$0: $cxx is not installed (tools/install-deps.sh test)" >&2; exit 2; }

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${2:-"$source_dir/build-$1"}
jobs=${HH_JOBS:-$(nproc)}  # HH_JOBS: fewer on a shared machine

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHH_BUILD_TESTS=ON -DHH_BUILD_BENCH=ON -DHH_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$jobs"
cd "$build_dir"
ctest -j "$jobs" --timeout 600 --output-on-failure
echo "=== $1: the tree builds without warnings and every test passed"
