#!/usr/bin/env bash
# Builds hhcalc with one sanitizer and runs the test suite under it.
#
#   tools/sanitize.sh thread  [build-dir]   ThreadSanitizer (default build-tsan)
#   tools/sanitize.sh address [build-dir]   AddressSanitizer + UndefinedBehaviorSanitizer
#                                           (default build-asan)
#
# Every test of ctest runs, the batch and window scripts included (the window
# scripts need Xvfb, as in the plain suite). Each sanitizer writes its
# reports to files of its own, so that a report from a process whose exit
# status nobody looks at still counts. Exits 0 only when every test passed and
# no sanitizer reported anything; otherwise the reports are printed.
set -euo pipefail

usage() {
  echo "usage: $0 thread|address [build-dir]" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
kind=$1
case "$kind" in
  thread) default_build=build-tsan ;;
  address) default_build=build-asan ;;
  *) usage ;;
esac

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${2:-"$source_dir/$default_build"}
jobs=$(nproc)

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHH_SANITIZE="$kind" -DHH_BUILD_BENCH=OFF -DHH_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs"

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT

# halt_on_error: a report ends the process with a failure, so the test fails
# there and then; log_path: the report also lands in $reports.
if [ "$kind" = thread ]; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4 \
suppressions=$source_dir/tools/tsan.supp log_path=$reports/tsan"
else
  export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 detect_stack_use_after_return=1 \
check_initialization_order=1 strict_init_order=1 log_path=$reports/asan"
  export LSAN_OPTIONS="suppressions=$source_dir/tools/lsan.supp print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 log_path=$reports/ubsan"
fi

status=0
(cd "$build_dir" && ctest -j "$jobs" --timeout 600 --output-on-failure) || status=$?

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  echo
  echo "=== $kind sanitizer: ${#found[@]} report file(s)"
  for f in "${found[@]}"; do
    echo "--- $(basename "$f")"
    cat "$f"
  done
  status=1
fi
if [ "$status" -eq 0 ]; then
  echo "=== $kind sanitizer: every test passed, no reports"
else
  echo "=== $kind sanitizer: FAILED"
fi
exit "$status"
