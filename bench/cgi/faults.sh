#!/usr/bin/env bash
# faults.sh BUILD... [-- CASE...]: the repeatable measures of one CGI request
# of each case of cases.tsv (or only the cases named), for each build
# installed into a prefix of its own:
#   instr       instructions (callgrind, the case's environment)
#   faults      page faults of the program alone (perf stat -e page-faults,
#               the median of BENCH_FAULT_RUNS runs, default 21, with the
#               least and most)
#   minor       minor faults of the same median run's kind (minor-faults)
# and each build's instructions over the first's. An answer that is not the
# first build's, byte for byte, is reported.
set -euo pipefail
builds=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  builds+=("$1")
  shift
done
[ $# -gt 0 ] && shift
[ ${#builds[@]} -ge 1 ] || { echo "usage: $0 BUILD... [-- CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
runs=${BENCH_FAULT_RUNS:-21}
command -v perf >/dev/null || bench_fail "perf is not installed"
command -v valgrind >/dev/null || bench_fail "valgrind is not installed"

bench_init "${builds[0]}"
prefixes=("$BENCH_PREFIX")
for ((i = 1; i < ${#builds[@]}; i++)); do
  prefix=$BENCH_WORK/prefix-$i
  bench_install "${builds[$i]}" "$prefix"
  prefixes+=("$prefix")
done

# counts INPUT PROGRAM ENV...: "faults minor" of one run of the program.
counts() {
  local input=$1 program=$2 out=$BENCH_WORK/perf.csv
  shift 2
  env -i "$@" perf stat -x, -e page-faults,minor-faults -o "$out" -- "$program" <"$input" >/dev/null 2>&1 ||
    bench_fail "$program exited with status $? under perf"
  awk -F, '$3 == "page-faults" { f = $1 } $3 == "minor-faults" { m = $1 } END { print f, m }' "$out"
}

printf '%-24s %5s %10s %7s %9s %7s %7s\n' case build instr faults range minor instr/1
found=0
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -eq 0 ] && continue
  case ${fields[0]} in '#'*) continue ;; esac
  name=${fields[0]} program=${fields[1]} input=${fields[2]}
  bench_wanted "$name" "$@" || continue
  found=$((found + 1))
  input=$(bench_case_input "$input")
  [ "$input" = - ] && input=/dev/null
  env=("${fields[@]:3}")
  first_instr=
  for ((i = 0; i < ${#prefixes[@]}; i++)); do
    binary=${prefixes[$i]}/lib/cgi-bin/$program
    bench_capture "$BENCH_WORK/$name.$i" "$input" "$binary" "${env[@]}" >/dev/null 2>&1
    # The home page's cookie carries the time: a second may pass between two.
    cmp -s "$BENCH_WORK/$name.0" "$BENCH_WORK/$name.$i" || echo "bench: $name: build $((i + 1)) answers differently" >&2
    instr=$(bench_instructions "$name.$i" "$input" "${env[@]}" -- "$binary")
    [ -n "$first_instr" ] || first_instr=$instr
    for ((r = 0; r < runs; r++)); do counts "$input" "$binary" "${env[@]}"; done | sort -n >"$BENCH_WORK/counts"
    awk -v name="$name" -v build=$((i + 1)) -v instr="$instr" -v first="$first_instr" '
      { f[NR] = $1; m[NR] = $2 }
      END {
        mid = int((NR + 1) / 2)
        printf "%-24s %5s %10d %7d %4d-%-4d %7d %7.3f\n", name, build, instr, f[mid], f[1], f[NR], m[mid], instr / first
      }' "$BENCH_WORK/counts"
  done
done <"$BENCH_CASES"
[ "$found" -gt 0 ] || bench_fail "no case matches: $*"
