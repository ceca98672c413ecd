#!/usr/bin/env bash
# idle_memory.sh BUILD... DATABASE: what one FastCGI process keeps resident
# once large answers stop coming: for each build (folders holding
# talvinor/talvinor, numbered from 1 in the order given), one process reading
# DATABASE serves the home page 6 times (the client's least), then COUNT + 1
# (BENCH_COUNT, 20, at least 5) customer lists one after the other, then
# waits IDLE seconds (BENCH_IDLE, 1), then serves the home page 6 times again. Prints, in KiB, the resident size (VmRSS):
#   start        after the first home pages
#   busy         at once after the last list (within a few milliseconds)
#   idle         after the wait
#   home_after   after the home pages that follow
# and the peak (VmHWM). Each build's list must be the first build's (the
# home page shows the time).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD... DATABASE" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
command -v spawn-fcgi >/dev/null || bench_fail "spawn-fcgi is not installed (scripts/install-deps.sh --test)"
database=$(cd "$(dirname "${!#}")" && pwd)/$(basename "${!#}")
[ -f "$database" ] || bench_fail "$database is not a database"
builds=()
for argument in "${@:1:$#-1}"; do
  [ -x "$argument/talvinor/talvinor" ] || bench_fail "$argument has no talvinor/talvinor"
  builds+=("$(cd "$argument" && pwd)")
done
count=${BENCH_COUNT:-20}
idle=${BENCH_IDLE:-1}
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
bench_fastcgi_client "$work/client"
cases=$work/cases.tsv
grep -P '^talvinor-(home|customerlist)\t' "$BENCH_CASES" | sed "s|\$|	TALVINOR_ALIAS_DBDEMOS=$database|" >"$cases"
status_kb() { sed -n "s/^$2:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$1/status"; }

for b in "${!builds[@]}"; do echo "build $((b + 1)): ${builds[$b]}"; done
printf '%-2s %8s %8s %8s %11s %8s\n' b start busy idle home_after peak
for b in "${!builds[@]}"; do
  rm -f "$work/socket"
  env -i TALVINOR_ALIAS_DBDEMOS="$database" spawn-fcgi -n -s "$work/socket" -- "${builds[$b]}/talvinor/talvinor" \
    >/dev/null 2>&1 &
  server=$!
  for ((w = 0; w < 100; w++)); do [ -S "$work/socket" ] && break; sleep 0.05; done
  "$work/client" fastcgi "$work/socket" "$cases" talvinor-home 5 "$work/home.$b" >/dev/null
  start=$(status_kb "$server" VmRSS)
  "$work/client" fastcgi "$work/socket" "$cases" talvinor-customerlist "$count" "$work/list.$b" >/dev/null
  busy=$(status_kb "$server" VmRSS)
  sleep "$idle"
  after_idle=$(status_kb "$server" VmRSS)
  "$work/client" fastcgi "$work/socket" "$cases" talvinor-home 5 "$work/home2.$b" >/dev/null
  home_after=$(status_kb "$server" VmRSS)
  peak=$(status_kb "$server" VmHWM)
  kill -TERM "$server"
  wait "$server" || true
  server=
  cmp -s "$work/list.0" "$work/list.$b" || bench_fail "build $((b + 1)): its list is not the first build's"
  printf '%-2s %8s %8s %8s %11s %8s\n' $((b + 1)) "$start" "$busy" "$after_idle" "$home_after" "$peak"
done
