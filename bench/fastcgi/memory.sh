#!/usr/bin/env bash
# memory.sh BUILD_DIR [TOTAL]: whether one FastCGI process keeps its
# memory flat: the peak resident size (VmHWM) of one talvinor process after
# 1,000 requests and after TOTAL (100,000) requests, mixed over every Talvinor
# case of cases.tsv (pictures included) in turns of 101 of each.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [TOTAL]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_dir=$1
total=${2:-100000}
command -v spawn-fcgi >/dev/null || bench_fail "spawn-fcgi is not installed (scripts/install-deps.sh --test)"
bench_init "$build_dir"
client=$BENCH_WORK/fastcgi_requests
bench_fastcgi_client "$client"
names=()
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -ge 3 ] || continue
  case ${fields[0]} in '#'*) continue ;; esac
  [ "${fields[1]}" = talvinor ] && names+=("${fields[0]}")
done <"$BENCH_CASES"

socket=$BENCH_WORK/socket
env -i spawn-fcgi -n -s "$socket" -- "$BENCH_CGI_DIR/talvinor" >/dev/null 2>&1 &
pid=$!
for ((i = 0; i < 100; i++)); do
  [ ! -S "$socket" ] || break
  sleep 0.05
done
peak() { sed -n "s/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$pid/status"; }
sent=0
report=1000
echo "requests  peak_rss_kb"
while [ "$sent" -lt "$total" ]; do
  for name in "${names[@]}"; do
    # The first answer and five rounds of 20: 101 requests of the case, each
    # answer checked against the first.
    "$client" fastcgi "$socket" "$BENCH_CASES" "$name" 100 "$BENCH_WORK/answer" >/dev/null
    sent=$((sent + 101))
    if [ "$sent" -ge "$report" ]; then
      printf '%8d  %11d\n' "$sent" "$(peak)"
      report=$((report * 10))
    fi
    [ "$sent" -lt "$total" ] || break
  done
done
printf '%8d  %11d\n' "$sent" "$(peak)"
kill -TERM "$pid"
wait "$pid"
