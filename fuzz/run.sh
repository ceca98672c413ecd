#!/usr/bin/env bash
# Builds the fuzz build (clang, libFuzzer, ASan + UBSan, optimised) and runs every fuzz
# target for a set time, a few at once, then prints for each target its
# executions, the inputs that brought new coverage, the coverage reached and
# its findings.
#
#   fuzz/run.sh [target...]          all targets when none is named
# Settings (environment):
#   FUZZ_SECONDS   time per target (600)
#   FUZZ_JOBS      targets run at once, one process each (2)
#   FUZZ_RSS_MB    memory limit of each process in MiB (2048)
#   FUZZ_BUILD     build folder (build-fuzz)
#
# Each target starts from its corpus fuzz/corpus/<target>/ (read, never
# written) and from what earlier runs found, kept in <build>/fuzz-work/<target>/.
# The BMP decoder also reads ../shared/bmpsuite in place when it is there.
# A finding is left as <build>/fuzz-work/<target>-findings/crash-* (or
# leak-*, timeout-*, oom-*); copy it into fuzz/corpus/<target>/ once the
# fault is mended, and the tests replay it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
jobs=${FUZZ_JOBS:-2}
rss=${FUZZ_RSS_MB:-2048}
build=${FUZZ_BUILD:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVINOR_FUZZ=ON \
  -DTALVINOR_SANITIZE=ON -DTALVINOR_TESTS=OFF ${TALVINOR_SQLITE_DIR:+-DTALVINOR_SQLITE_DIR=$TALVINOR_SQLITE_DIR} >/dev/null
all=(url_coding_fuzz field_list_fuzz whole_number_fuzz path_mask_fuzz transparent_tags_fuzz content_length_fuzz
     pindrel_request_fuzz cookie_fuzz request_fuzz bmp_fuzz text_bytes_fuzz)
targets=("${@:-${all[@]}}")
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >"$build/fuzz-build.log" ||
  { tail -30 "$build/fuzz-build.log"; exit 1; }

work=$build/fuzz-work
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local target=$1
  local corpus=$work/$target findings=$work/$target-findings
  mkdir -p "$corpus" "$findings"
  local args=(-max_total_time="$seconds" -rss_limit_mb="$rss" -timeout=20 -print_final_stats=1
              -artifact_prefix="$findings/")
  [ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
  local seeds=("fuzz/corpus/$target")
  case $target in
    bmp_fuzz)
      args+=(-max_len=65536)
      for extra in ../shared/bmpsuite/good ../shared/bmpsuite/questionable ../shared/bmpsuite/bad; do
        [ -d "$extra" ] && seeds+=("$extra")
      done ;;
    request_fuzz | pindrel_request_fuzz) args+=(-max_len=4096) ;;
    # An open tag whose quote hides every later ">" is scanned to the end of
    # the text, so texts of many such tags take time in the square of their
    # length: long ones would only slow the run.
    transparent_tags_fuzz) args+=(-max_len=256) ;;
    # Longer texts find nothing new in these parsers and only slow the runs.
    *) args+=(-max_len=1024) ;;
  esac
  "$build/fuzz/$target" "${args[@]}" "$corpus" "${seeds[@]}" >"$work/$target.log" 2>&1 || true
}

running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

printf '%-22s %14s %9s %8s %8s  %s\n' target executions exec/s "new" cov findings
for target in "${targets[@]}"; do
  log=$work/$target.log
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  execs=$(stat number_of_executed_units)
  rate=$(stat average_exec_per_sec)
  added=$(stat new_units_added)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$work/$target-findings" -type f | wc -l)
  printf '%-22s %14s %9s %8s %8s  %s\n' "$target" "${execs:-?}" "${rate:-?}" "${added:-?}" "${cov:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    find "$work/$target-findings" -type f | sed 's/^/    /'
    grep -m1 -E 'ERROR: |FINDING: |runtime error' "$log" | sed 's/^/    /' || true
  fi
done
