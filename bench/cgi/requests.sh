#!/usr/bin/env bash
# requests.sh BUILD_DIR [CASE...]: times the CGI requests of cases.tsv (or
# only the cases named, shell patterns allowed) as a web server makes them,
# each against a floor program that writes an answer of the same size, and
# prints a table of medians in milliseconds with the ratio program/floor.
# A case that reads the database is also set against its engine floor
# (common/engine_floor.c: the build's SQL engine asked for what the page asks
# of it, confined as the confined floor, then the same answer in one write).
#
# BENCH_TOOL=callgrind counts instead of timing: per case, the instructions
# of one run under valgrind's callgrind (repeatable; user space only, so the
# floors run unconfined: valgrind cannot run under their filter) and the
# median of five runs' minor page faults (confined floors), of the program
# and of each floor (- where a case has no engine floor).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_dir=$1
shift

tool=${BENCH_TOOL:-hyperfine}
case $tool in
  hyperfine) ;;
  callgrind) command -v valgrind >/dev/null || bench_fail "valgrind is not installed" ;;
  *) bench_fail "BENCH_TOOL is hyperfine or callgrind, not $tool" ;;
esac

bench_init "$build_dir"

# count NAME PROGRAM STDIN ENV...: the row of counts of one case.
count() {
  local name=$1 program=$2 input=$3
  shift 3
  local size floor confined engine
  size=$(bench_capture "$BENCH_WORK/$name.answer" "$input" "$program" "$@")
  floor=$(bench_floor "$size")
  confined=$(bench_confined_floor "$size")
  engine=$(bench_engine_floor "$name" "$BENCH_WORK/$name.answer")
  local program_ir floor_ir engine_ir=- program_pf floor_pf confined_pf engine_pf=-
  program_ir=$(bench_instructions "$name.program" "$input" "$@" -- "$program")
  floor_ir=$(bench_instructions "$name.floor" - "$@" -- "$floor")
  program_pf=$(bench_faults 5 "$input" "$@" -- "$program")
  floor_pf=$(bench_faults 5 - "$@" -- "$floor")
  confined_pf=$(bench_faults 5 - "$@" -- "$confined")
  if [ -n "$engine" ]; then
    engine_ir=$(bench_instructions "$name.engine" - "$@" -- "$(BENCH_ENGINE_UNCONFINED=1 bench_engine_floor "$name" \
      "$BENCH_WORK/$name.answer")")
    engine_pf=$(bench_faults 5 - "$@" -- "$engine")
  fi
  printf '%-24s %10s %10s %10s %9s %8s %11s %9s\n' "$name" "$program_ir" "$engine_ir" "$floor_ir" "$program_pf" \
    "$floor_pf" "$confined_pf" "$engine_pf"
}

if [ "$tool" = callgrind ]; then
  echo "instructions (Ir) of one run under callgrind; minor page faults, the median of five runs"
  printf '%-24s %10s %10s %10s %9s %8s %11s %9s\n' case program_ir engine_ir floor_ir program_pf floor_pf \
    confined_pf engine_pf
else
  echo "runs per command: $BENCH_RUNS in $BENCH_ROUNDS rounds, each after $BENCH_WARMUP warm-up runs"
  bench_table_header
fi
found=0
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -eq 0 ] && continue
  case ${fields[0]} in '#'*) continue ;; esac
  [ ${#fields[@]} -ge 3 ] || bench_fail "cases.tsv: too few fields in the case ${fields[0]}"
  name=${fields[0]} program=${fields[1]} input=${fields[2]}
  bench_wanted "$name" "$@" || continue
  found=$((found + 1))
  input=$(bench_case_input "$input")
  if [ "$tool" = callgrind ]; then
    count "$name" "$BENCH_CGI_DIR/$program" "$input" "${fields[@]:3}"
  else
    bench_request "$name" "$BENCH_CGI_DIR/$program" "$input" "${fields[@]:3}"
  fi
done <"$BENCH_CASES"
[ "$found" -gt 0 ] || bench_fail "no case matches: $*"
