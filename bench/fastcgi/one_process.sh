#!/usr/bin/env bash
# one_process.sh BUILD_DIR [CASE...]: the cost of one request of each Talvinor
# case of cases.tsv (or of the cases named) served by one long-lived FastCGI
# process, against the same request as a fresh CGI process, in the same run.
#
# For each case the installed talvinor is started by spawn-fcgi on a unix
# socket (each request gets a new module and its own read snapshot; the
# process keeps its connection, table schemas and statements); a client of our
# own (fastcgi_requests.cpp) sends the request BENCH_REQUESTS times (5000),
# one after the other, and checks that every answer is the first; the
# process's CPU time over them comes from /proc/PID/schedstat. The same client
# then runs the CGI program BENCH_CGI_REQUESTS times (500). The FastCGI answer
# must be the CGI answer byte for byte (the home page's cookie expiry aside,
# which moves with the clock). Instructions per request come from callgrind:
# the process's count after 206 requests less its count after 6, over 200,
# counted on the installed program (its confinement lets valgrind run).
#
# Columns: cgi_us and fastcgi_us, the client's wall time per request (median
# of five rounds); ratio, the two; server_us, the FastCGI process's CPU time
# per request; instr, its instructions per request.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_dir=$1
shift
command -v spawn-fcgi >/dev/null || bench_fail "spawn-fcgi is not installed (scripts/install-deps.sh --test)"
command -v valgrind >/dev/null || bench_fail "valgrind is not installed"
requests=${BENCH_REQUESTS:-5000}
cgi_requests=${BENCH_CGI_REQUESTS:-500}

bench_init "$build_dir"
client=$BENCH_WORK/fastcgi_requests
bench_fastcgi_client "$client"
talvinor=$BENCH_CGI_DIR/talvinor
valgrind=$(command -v valgrind)

# start_server SOCKET PROGRAM...: the FastCGI process on SOCKET (PROGRAM
# and its arguments, absolute paths), its pid in SERVER_PID once the socket
# is there.
start_server() {
  local socket=$1 i
  shift
  rm -f "$socket"
  env -i spawn-fcgi -n -s "$socket" -- "$@" >/dev/null 2>&1 &
  SERVER_PID=$!
  for ((i = 0; i < 100; i++)); do
    [ ! -S "$socket" ] || return 0
    sleep 0.05
  done
  bench_fail "the FastCGI process did not start on $socket"
}

stop_server() {
  local status=0
  kill -TERM "$SERVER_PID"
  wait "$SERVER_PID" || status=$?
  [ "$status" -eq 0 ] || bench_fail "the FastCGI process ended with $status on SIGTERM"
}

# Instructions of the process after COUNT + 1 requests (COUNT at least 5),
# under callgrind.
instructions_after() {
  local name=$1 count=$2 out=$BENCH_WORK/$1.$2.callgrind
  start_server "$BENCH_WORK/$name.cg.socket" "$valgrind" --tool=callgrind --callgrind-out-file="$out" "$talvinor"
  "$client" fastcgi "$BENCH_WORK/$name.cg.socket" "$BENCH_CASES" "$name" "$count" \
    "$BENCH_WORK/$name.cg.answer" >/dev/null
  stop_server
  sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out"
}

# The answer with the cookie's expiry blanked: it moves with the clock.
steady() {
  sed -e 's/expires=[^\r]*/expires=/' "$1"
}

echo "FastCGI requests per case: $requests; CGI requests: $cgi_requests"
printf '%-24s %9s %10s %6s %9s %9s\n' case cgi_us fastcgi_us ratio server_us instr
found=0
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -ge 3 ] || continue
  name=${fields[0]}
  case $name in '#'*) continue ;; esac
  [ "${fields[1]}" = talvinor ] || continue
  bench_wanted "$name" "$@" || continue
  found=$((found + 1))
  socket=$BENCH_WORK/$name.socket
  start_server "$socket" "$talvinor"
  "$client" fastcgi "$socket" "$BENCH_CASES" "$name" 100 "$BENCH_WORK/$name.fastcgi" >/dev/null
  read -r cpu_before _ <"/proc/$SERVER_PID/schedstat"
  fastcgi_us=$("$client" fastcgi "$socket" "$BENCH_CASES" "$name" "$requests" "$BENCH_WORK/$name.fastcgi")
  read -r cpu_after _ <"/proc/$SERVER_PID/schedstat"
  stop_server
  cgi_us=$("$client" cgi "$talvinor" "$BENCH_CASES" "$name" "$cgi_requests" "$BENCH_WORK/$name.cgi")
  cmp -s <(steady "$BENCH_WORK/$name.cgi") <(steady "$BENCH_WORK/$name.fastcgi") ||
    bench_fail "$name: the FastCGI answer is not the CGI answer (both in $BENCH_WORK with BENCH_KEEP=1)"
  one=$(instructions_after "$name" 5)
  many=$(instructions_after "$name" 205)
  # 206 requests against 6: 200 apart.
  awk -v name="$name" -v c="$cgi_us" -v f="$fastcgi_us" -v n="$requests" -v b="$cpu_before" -v a="$cpu_after" \
    -v one="$one" -v many="$many" 'BEGIN {
      printf "%-24s %9.1f %10.1f %6.1f %9.1f %9d\n", name, c, f, c / f, (a - b) / 1000 / n, (many - one) / 200 }'
done <"$BENCH_CASES"
[ "$found" -gt 0 ] || bench_fail "no case matches: $*"
