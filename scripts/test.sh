#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh                 the normal tree in build/
#   scripts/test.sh --asan          AddressSanitizer + UndefinedBehaviorSanitizer tree in build-asan/
#   scripts/test.sh --tsan          ThreadSanitizer tree in build-tsan/ (tests labelled "tsan")
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-normal}
jobs=$(nproc)

bash "$top/scripts/setup.sh" "$top/build"

case $mode in
  normal) dir=$top/build; opts=(); ctest_opts=() ;;
  --asan) dir=$top/build-asan; opts=(-DVONDREL_SANITIZE=ON -DVONDREL_BUILD_BENCH=OFF); ctest_opts=(-LE no-asan) ;;
  --tsan) dir=$top/build-tsan; opts=(-DVONDREL_TSAN=ON -DVONDREL_BUILD_BENCH=OFF); ctest_opts=(-L tsan) ;;
  *) echo "usage: $0 [--asan|--tsan]" >&2; exit 2 ;;
esac

cmake -S "$top" -B "$dir" "${opts[@]}" >/dev/null
cmake --build "$dir" -j"$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/support/tsan_gui.supp}
cd "$dir"
ctest --output-on-failure -j"$jobs" "${ctest_opts[@]}"
