#!/usr/bin/env bash
# cache_compare.sh BUILD_A BUILD_B DATABASE...: the data pages of two builds
# (e.g. two settings of the engine's page cache) side by side over each
# DATABASE (the sample one, or one grown by grow_sample_db.sh), in both
# modes. For each database and page:
#   cgi_us      the client's wall time per CGI request (fastcgi_requests.cpp,
#               median of its five rounds, then of BENCH_ROUNDS rounds in which
#               the two builds take turns in a shuffled order)
#   fastcgi_us  the same for one long-lived FastCGI process (spawn-fcgi)
#   instr       instructions of one CGI request (callgrind)
#   faults      page faults of one CGI request of the confined program
#               (/usr/bin/time)
# The database is given to each request as TALVINOR_ALIAS_DBDEMOS. The orders
# page asks for customer 1351 on the sample database and for 100000 + half
# the new customers on a grown one (their orders spread over the table).
# Settings: BENCH_ROUNDS (3).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 BUILD_A BUILD_B DATABASE..." >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
builds=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
shift 2
rounds=${BENCH_ROUNDS:-3}
pages=(talvinor-customerlist talvinor-runquery talvinor-biolife talvinor-getimage-rgb32)
for b in "${builds[@]}"; do
  [ -x "$b/talvinor/talvinor" ] || { echo "bench: $b has no talvinor/talvinor" >&2; exit 1; }
done
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
bench_fastcgi_client "$work/client"

# The requests' count for a database of ROWS customers in each mode.
cgi_count() { if [ "$1" -le 100 ]; then echo 200; elif [ "$1" -le 2000 ]; then echo 100; elif [ "$1" -le 20000 ]; then echo 25; else echo 5; fi; }
fastcgi_count() { if [ "$1" -le 100 ]; then echo 2000; elif [ "$1" -le 2000 ]; then echo 400; elif [ "$1" -le 20000 ]; then echo 50; else echo 5; fi; }

median() { sort -n | awk '{ v[++n] = $1 } END { printf "%.1f", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }'; }

printf '%-10s %-22s %-5s %11s %11s %12s %7s\n' database page build cgi_us fastcgi_us instr faults
for database in "$@"; do
  database=$(cd "$(dirname "$database")" && pwd)/$(basename "$database")
  rows=$(sqlite3 "$database" 'SELECT count(*) FROM customer')
  label=$(basename "$database" .sqlite)
  cases=$work/$label.tsv
  grep -E "^($(
    IFS='|'
    echo "${pages[*]}"
  ))	" "$BENCH_CASES" | sed "s|\$|	TALVINOR_ALIAS_DBDEMOS=$database|" >"$cases"
  if [ "$rows" -gt 46 ]; then
    sed -i "s|QUERY_STRING=CustNo=1351|QUERY_STRING=CustNo=$((100000 + (rows - 46) / 2))|" "$cases"
  fi
  for page in "${pages[@]}"; do
    declare -A cgi=() fcgi=()
    for ((round = 0; round < rounds; round++)); do
      for i in $(printf '%s\n' 0 1 | shuf); do
        b=${builds[$i]}
        cgi[$i]+="$("$work/client" cgi "$b/talvinor/talvinor" "$cases" "$page" "$(cgi_count "$rows")" "$work/answer.$i") "
        rm -f "$work/socket"
        # The database in the process's environment: the confinement, applied
        # before the first request, lets the process read only that file.
        env -i TALVINOR_ALIAS_DBDEMOS="$database" spawn-fcgi -n -s "$work/socket" -- "$b/talvinor/talvinor" \
          >/dev/null 2>&1 &
        server=$!
        for ((w = 0; w < 100; w++)); do [ -S "$work/socket" ] && break; sleep 0.05; done
        fcgi[$i]+="$("$work/client" fastcgi "$work/socket" "$cases" "$page" "$(fastcgi_count "$rows")" "$work/fanswer.$i") "
        kill -TERM "$server"
        wait "$server" || true
        server=
      done
    done
    for answer in answer.1 fanswer.0 fanswer.1; do
      cmp -s "$work/answer.0" "$work/$answer" || { echo "bench: $label $page: $answer is not the CGI answer" >&2; exit 1; }
    done
    for i in 0 1; do
      b=${builds[$i]}
      mapfile -t env < <(grep "^$page	" "$cases" | cut -f4- | tr '\t' '\n')
      env -i "${env[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/cg.$i" \
        "$b/talvinor/talvinor" >/dev/null 2>"$work/cg.log" </dev/null
      instr=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/cg.$i")
      faults=$(env -i "${env[@]}" /usr/bin/time -f '%R' "$b/talvinor/talvinor" 2>&1 >/dev/null </dev/null | tail -1)
      printf '%-10s %-22s %-5s %11s %11s %12s %7s\n' "$label" "${page#talvinor-}" "$((i == 0 ? 1 : 2))" \
        "$(tr ' ' '\n' <<<"${cgi[$i]}" | grep . | median)" "$(tr ' ' '\n' <<<"${fcgi[$i]}" | grep . | median)" \
        "$instr" "$faults"
    done
  done
done
