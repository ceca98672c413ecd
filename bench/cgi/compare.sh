#!/usr/bin/env bash
# compare.sh BUILD_A BUILD_B [CASE...]: times the CGI requests of
# cases.tsv (or only the cases named) for two builds side by side, the
# two programs and the floor taking turns in every round, and prints the
# medians in milliseconds with the ratio B/A, beside the floor and the
# confined floor of the same answer size (taking turns with them), each
# build's ratio to the confined floor and the least and most of B/A over
# the rounds. A case that reads the database also has each build's engine
# floor (common/engine_floor.c linked with that build's SQL engine) in the
# same rounds, and each build's ratio to its own engine floor; - for the
# others. For a change whose cost is small beside the noise of a shared
# machine (the kernel confinement, the engine's settings).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_A BUILD_B [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_a=$1 build_b=$2
shift 2

bench_init "$build_a"
prefix_b=$BENCH_WORK/prefix-b
bench_install "$build_b" "$prefix_b"
echo "runs per command: $BENCH_RUNS in $BENCH_ROUNDS rounds, each after $BENCH_WARMUP warm-up runs"
printf '%-24s %9s %9s %9s %11s %9s %9s %6s %7s %7s %8s %8s %s\n' case a_ms b_ms floor_ms confined_ms engine_a engine_b \
  b/a a/conf b/conf a/engine b/engine 'b/a rounds'
found=0
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -eq 0 ] && continue
  case ${fields[0]} in '#'*) continue ;; esac
  name=${fields[0]} program=${fields[1]} input=${fields[2]}
  bench_wanted "$name" "$@" || continue
  found=$((found + 1))
  input=$(bench_case_input "$input")
  env=("${fields[@]:3}")
  a=$BENCH_CGI_DIR/$program b=$prefix_b/lib/cgi-bin/$program
  size_a=$(bench_capture "$BENCH_WORK/$name.a" "$input" "$a" "${env[@]}")
  bench_capture "$BENCH_WORK/$name.b" "$input" "$b" "${env[@]}" >/dev/null
  cmp -s "$BENCH_WORK/$name.a" "$BENCH_WORK/$name.b" || echo "bench: $name: the two builds answer differently" >&2
  floor=$(bench_floor "$size_a")
  confined=$(bench_confined_floor "$size_a")
  engine_a=$(bench_engine_floor "$name" "$BENCH_WORK/$name.a")
  engines=()
  if [ -n "$engine_a" ]; then
    engine_b=$(bench_engine_floor "$name" "$BENCH_WORK/$name.b" "$build_b" -b)
    engines=("$(bench_word "$engine_a")" "$(bench_word "$engine_b")")
  fi
  launch=""
  [ "$input" = - ] || launch="$(bench_word "$BENCH_STDIN_EXEC") $(bench_word "$input") "
  csv=$BENCH_WORK/$name.csv
  # The engine floors read no request body: they run directly.
  bench_hyperfine "$csv" "${env[@]}" -- "$launch$(bench_word "$a")" "$launch$(bench_word "$b")" \
    "$launch$(bench_word "$floor")" "$launch$(bench_word "$confined")" "${engines[@]}"
  ea=- eb=-
  if [ ${#engines[@]} -gt 0 ]; then
    ea=$(bench_median_ms "$csv" 5) eb=$(bench_median_ms "$csv" 6)
  fi
  awk -v name="$name" -v a="$(bench_median_ms "$csv" 1)" -v b="$(bench_median_ms "$csv" 2)" \
    -v f="$(bench_median_ms "$csv" 3)" -v c="$(bench_median_ms "$csv" 4)" -v ea="$ea" -v eb="$eb" \
    -v s="$(bench_ratio_spread "$csv" 1 2)" '
    function ms(v) { return v == "-" ? sprintf("%9s", "-") : sprintf("%9.3f", v) }
    function over(p, v) { return v == "-" ? sprintf("%8s", "-") : sprintf("%8.3f", p / v) }
    BEGIN {
      printf "%-24s %9.3f %9.3f %9.3f %11.3f %s %s %6.3f %7.3f %7.3f %s %s %s\n", name, a, b, f, c, ms(ea), ms(eb),
        b / a, a / c, b / c, over(a, ea), over(b, eb), s
    }'
done <"$BENCH_CASES"
[ "$found" -gt 0 ] || bench_fail "no case matches: $*"
