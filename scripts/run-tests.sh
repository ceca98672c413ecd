#!/usr/bin/env bash
# Builds and runs every test in a normal build and under AddressSanitizer and
# UndefinedBehaviorSanitizer, then builds the two configurations users meet
# most (GCC's Release and clang's) and runs their tests but the site tests
# and the PostgreSQL tests (which start real servers: twice is enough).
# Warnings are errors in each of these builds.
# TALVINOR_BMP_CORPUS_REQUIRED=ON in the environment makes a missing BMP
# corpus a configure error instead of skipped tests (.ci/run sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
run() {
  local dir=$1 tests=$2; shift 2
  cmake -S . -B "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DTALVINOR_BMP_CORPUS_REQUIRED="${TALVINOR_BMP_CORPUS_REQUIRED:-OFF}" "$@"
  cmake --build "$dir" -j "$jobs"
  # shellcheck disable=SC2086  # $tests holds ctest's label options
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 $tests)
}
run build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-asan "" -DCMAKE_BUILD_TYPE=Debug -DTALVINOR_SANITIZE=ON
run build-release "-LE site|postgresql" -DCMAKE_BUILD_TYPE=Release
run build-clang "-LE site|postgresql" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
