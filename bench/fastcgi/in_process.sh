#!/usr/bin/env bash
# in_process.sh BUILD_DIR [BUILD_B] [CASE...]: what one request costs served
# in process (request_in_process, with channels in memory, as a FastCGI
# process serves it), for one build or two side by side.
#
# Each build (configured with -DTALVINOR_BENCH=ON) is installed into a
# prefix of its own with its request_in_process beside the program. Each
# round runs every (case, build) pair once, in a shuffled order:
# request_in_process time, BENCH_IN_PROCESS_REQUESTS (5000) requests in
# process and BENCH_IN_PROCESS_CGI (200) CGI processes. Then, once per case
# and build, the minor page faults of a run of 2,001 requests in process
# (request_in_process count, under /usr/bin/time), and callgrind's
# instructions of one request: a run of 201 requests less a run of 1, over
# 200.
#
# Settings: BENCH_IN_PROCESS_ROUNDS (5), BENCH_IN_PROCESS_REQUESTS,
# BENCH_IN_PROCESS_CGI. Cases by default: the Talvinor cases of cases.tsv
# (a second argument that is a configured build directory is BUILD_B).
# Columns, per case and build: in_us, the time of one request in process
# (median of the rounds, with the lowest and highest), cgi_us, that of a CGI
# process (median of the rounds), faults over the 2,001 requests,
# instructions per request, and with two builds b/a of in_us.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [BUILD_B] [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
builds=("$1")
shift
if [ $# -gt 0 ] && [ -f "$1/CMakeCache.txt" ]; then
  builds+=("$1")
  shift
fi
rounds=${BENCH_IN_PROCESS_ROUNDS:-5}
requests=${BENCH_IN_PROCESS_REQUESTS:-5000}
cgi_requests=${BENCH_IN_PROCESS_CGI:-200}
command -v valgrind >/dev/null || bench_fail "valgrind is not installed"

bench_init "${builds[0]}"
labels=(a b)
declare -A dir_of
for i in "${!builds[@]}"; do
  label=${labels[$i]}
  [ -x "${builds[$i]}/bench/request_in_process" ] ||
    bench_fail "${builds[$i]} has no bench/request_in_process (configure it with -DTALVINOR_BENCH=ON)"
  prefix=$BENCH_WORK/prefix-$label
  bench_install "${builds[$i]}" "$prefix"
  cp "${builds[$i]}/bench/request_in_process" "$prefix/lib/cgi-bin/"
  dir_of[$label]=$prefix/lib/cgi-bin
done
used=("${labels[@]:0:${#builds[@]}}")

names=()
while IFS=$'\t' read -r name program _; do
  case $name in '#'* | '') continue ;; esac
  [ "$program" = talvinor ] || continue
  bench_wanted "$name" "$@" || continue
  names+=("$name")
done <"$BENCH_CASES"
[ ${#names[@]} -gt 0 ] || bench_fail "no case matches: $*"

results=$BENCH_WORK/results
pairs=()
for name in "${names[@]}"; do
  for label in "${used[@]}"; do pairs+=("$name $label"); done
done
echo "bench: ${#pairs[@]} runs a round, $rounds rounds" >&2
for ((round = 1; round <= rounds; round++)); do
  while read -r name label; do
    out=$(cd "${dir_of[$label]}" && ./request_in_process time ./talvinor \
      "$BENCH_CASES" "$name" "$requests" "$cgi_requests" 2>&1) || bench_fail "$name ($label): $out"
    # name in_us MED MIN MAX cgi_us MED MIN MAX ratio R
    awk -v label="$label" '$2 == "in_us" { print $1, label, $3, $7 }' <<<"$out" >>"$results"
  done < <(printf '%s\n' "${pairs[@]}" | shuf)
  echo "bench: round $round done" >&2
done

# faults NAME LABEL: the minor page faults of 2,001 requests in process.
faults() {
  (cd "${dir_of[$2]}" && /usr/bin/time -f 'faults %R' ./request_in_process count "$BENCH_CASES" "$1" 2001 2>&1 |
    awk '$1 == "faults" { print $2 }')
}

# instructions NAME LABEL: callgrind's count of one request in process.
instructions() {
  local counts=() n
  for n in 201 1; do
    (cd "${dir_of[$2]}" && valgrind --tool=callgrind --callgrind-out-file="$BENCH_WORK/cg.$n" \
      ./request_in_process count "$BENCH_CASES" "$1" "$n" >/dev/null 2>"$BENCH_WORK/cg.log") ||
      bench_fail "callgrind $1 ($2): $(tail -5 "$BENCH_WORK/cg.log")"
    counts+=("$(awk '/^summary:/ { print $2 }' "$BENCH_WORK/cg.$n")")
  done
  echo $(((counts[0] - counts[1]) / 200))
}

echo "in process: $requests requests and $cgi_requests CGI processes a run, $rounds rounds; builds: ${builds[*]}"
printf '%-26s %-5s %20s %9s %9s %10s %6s\n' case build in_us cgi_us faults instr b/a
for name in "${names[@]}"; do
  for label in "${used[@]}"; do
    instr=$(instructions "$name" "$label")
    faults=$(faults "$name" "$label")
    awk -v name="$name" -v label="$label" -v faults="$faults" -v instr="$instr" -v two="${#used[@]}" "$BENCH_AWK_STATS"'
      $1 == name && $2 == label { n++; t[n] = $3; c[n] = $4 }
      $1 == name && $2 == "a" { na++; ta[na] = $3 }
      END {
        m = median(t, n); lo = hi = t[1]
        for (i = 2; i <= n; i++) { if (t[i] < lo) lo = t[i]; if (t[i] > hi) hi = t[i] }
        ratio = two > 1 && label == "b" ? sprintf("%.2f", m / median(ta, na)) : "-"
        printf "%-26s %-5s %7.1f (%5.1f-%5.1f) %9.1f %9d %10d %6s\n", name, label, m, lo, hi, median(c, n),
          faults, instr, ratio
      }' "$results"
  done
done
