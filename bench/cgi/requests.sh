#!/usr/bin/env bash
# requests.sh BUILD_DIR [CASE...]: times the CGI requests of cases.tsv (or
# only the cases named, shell patterns allowed) as a web server makes them,
# each against a floor program that writes an answer of the same size, and
# prints a table of medians in milliseconds with the ratio program/floor.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_dir=$1
shift

bench_init "$build_dir"
echo "runs per command: $BENCH_RUNS in $BENCH_ROUNDS rounds, each after $BENCH_WARMUP warm-up runs"
bench_table_header
found=0
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -eq 0 ] && continue
  case ${fields[0]} in '#'*) continue ;; esac
  [ ${#fields[@]} -ge 3 ] || bench_fail "cases.tsv: too few fields in the case ${fields[0]}"
  name=${fields[0]} program=${fields[1]} input=${fields[2]}
  bench_wanted "$name" "$@" || continue
  found=$((found + 1))
  input=$(bench_case_input "$input")
  bench_request "$name" "$BENCH_CGI_DIR/$program" "$input" "${fields[@]:3}"
done <"$BENCH_CASES"
[ "$found" -gt 0 ] || bench_fail "no case matches: $*"
