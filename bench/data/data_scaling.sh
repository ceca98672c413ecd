#!/usr/bin/env bash
# data_scaling.sh BUILD_DIR: times the dataset layer over a database of 28
# records and one of 100,000 (make_large_db.sh), reached through
# TALVINOR_ALIAS_DBDEMOS, and fails when what a request pays (a fresh
# session that opens a table and reads its first record, or opens it and
# locates one record) is more than 1.2 times as much for the large one. The
# Warm* figures (searches on a connection kept open, which no request makes)
# are shown, not judged: there a search costs the few page visits of a
# deeper index. BUILD_DIR is configured with -DTALVINOR_BENCH=ON.
# Settings: BENCH_LARGE_ROWS (100000), BENCH_LIMIT (1.2), BENCH_ROUNDS (5).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
large_rows=${BENCH_LARGE_ROWS:-100000}
limit=${BENCH_LIMIT:-1.2}
rounds=${BENCH_ROUNDS:-5}

cmake --build "$build_dir" --target data_scaling -j 4 > /dev/null
program=$build_dir/bench/data_scaling
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/make_large_db.sh" "$work/small.sqlite" 28
"$here/make_large_db.sh" "$work/large.sqlite" "$large_rows"

# Median CPU time (ns) of each benchmark in one run (time the machine gave
# to other processes does not count), as "name value" lines.
measure() {
  TALVINOR_ALIAS_DBDEMOS=$1 BENCH_ROWS=$2 "$program" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2> /dev/null |
    awk -F, '$1 ~ /_median"?$/ { name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); print name, $4 }'
}
# The two databases take turns, so that a change in the machine's load falls
# on both alike; each figure is the median of the rounds.
for ((round = 0; round < rounds; round++)); do
  measure "$work/small.sqlite" 28 >> "$work/small.txt"
  measure "$work/large.sqlite" "$large_rows" >> "$work/large.txt"
done
median() {
  sort -k1,1 -k2,2n "$1" | awk '
    function flush() { if (n) print name, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }
    $1 != name { flush(); name = $1; n = 0 }
    { v[++n] = $2 }
    END { flush() }'
}
median "$work/small.txt" > "$work/small.median"
median "$work/large.txt" > "$work/large.median"

printf '%-34s %12s %12s %7s  %s\n' benchmark "28_rows_ns" "${large_rows}_rows_ns" ratio judged
awk -v limit="$limit" '
  NR == FNR { small[$1] = $2; next }
  $1 in small {
    ratio = $2 / small[$1]; shown++
    judged = $1 !~ /^Warm/
    verdict = !judged ? "-" : (ratio > limit ? "TOO SLOW" : "ok")
    printf "%-34s %12.0f %12.0f %7.2f  %s\n", $1, small[$1], $2, ratio, verdict
    if (judged && ratio > limit) bad = 1
  }
  END { if (!shown) { print "no figures" > "/dev/stderr"; exit 1 } exit bad }' "$work/small.median" "$work/large.median"
