#!/usr/bin/env bash
# list_scaling.sh BUILD... DATABASE...: what the customer list, the page
# that reads every customer, costs per customer in the table, over databases
# of different sizes (the sample one, ones grown by grow_sample_db.sh) or of
# the same size laid out differently (another index, another page size), in
# both modes, for one build or several side by side (the arguments that are
# folders are the builds, numbered from 1 in the order given; the files the
# databases). For each build and database:
#   b            the build's number
#   customers    the rows of its customer table
#   cgi_us       the client's wall time per CGI request (fastcgi_requests.cpp,
#                the median of its five rounds), the median over BENCH_ROUNDS
#                rounds in which every build and database take turns in a
#                shuffled order
#   cgi_spread   the slowest round's time over the fastest's
#   cgi_ns/row   cgi_us per customer, in ns
#   fcgi_us, fcgi_spread, fcgi_ns/row
#                the same for one long-lived FastCGI process (spawn-fcgi),
#                started anew for each build, database and round
#   cgi_instr    instructions of one CGI request (callgrind)
#   kept_instr   instructions of one request in process after the first, over
#                the kept connection (build/bench/request_in_process count,
#                a run of 11 minus a run of 1, over 10); - when the build has
#                no bench targets
#   cgi_faults   page faults of one CGI request (/usr/bin/time)
#   fcgi_faults  page faults per request of a FastCGI process that has
#                served one already (its /proc stat over 20 more)
#   cgi_preads   the reads of one CGI request from the database (strace)
#   fcgi_preads  the same per request of a FastCGI process that has served
#                one already (over 5 more)
# Every answer must be the first database's of the same size in the first
# build (the CGI answer, and every FastCGI answer). Settings: BENCH_ROUNDS (5).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD... DATABASE..." >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
builds=() databases=()
for argument in "$@"; do
  if [ -d "$argument" ]; then
    build=$(cd "$argument" && pwd)
    [ -x "$build/talvinor/talvinor" ] || bench_fail "$build has no talvinor/talvinor"
    bench_is_static "$build/talvinor/talvinor" ||
      echo "bench: $build/talvinor/talvinor is linked dynamically; measure a static build" >&2
    builds+=("$build")
  else
    [ -f "$argument" ] || bench_fail "$argument is neither a build folder nor a database"
    databases+=("$(cd "$(dirname "$argument")" && pwd)/$(basename "$argument")")
  fi
done
if [ ${#builds[@]} -eq 0 ] || [ ${#databases[@]} -eq 0 ]; then bench_fail "give at least one build and one database"; fi
round_count=${BENCH_ROUNDS:-5}
page=talvinor-customerlist
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
bench_fastcgi_client "$work/client"

# The requests' count for a database of ROWS customers in each mode.
cgi_count() { if [ "$1" -le 100 ]; then echo 200; elif [ "$1" -le 2000 ]; then echo 100; elif [ "$1" -le 20000 ]; then echo 25; else echo 10; fi; }
fastcgi_count() { if [ "$1" -le 100 ]; then echo 2000; elif [ "$1" -le 2000 ]; then echo 500; elif [ "$1" -le 20000 ]; then echo 100; else echo 10; fi; }

median() { sort -n | awk '{ v[++n] = $1 } END { printf "%.1f", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }'; }
spread() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f", hi / lo }'; }
faults_of() { awk '{ print $10 + $12 }' "/proc/$1/stat"; }

# start_server PROGRAM DATABASE: one FastCGI process of PROGRAM on
# $work/socket reading DATABASE.
start_server() {
  rm -f "$work/socket"
  # The database in the process's environment: the confinement, applied
  # before the first request, lets the process read only that file.
  env -i TALVINOR_ALIAS_DBDEMOS="$2" spawn-fcgi -n -s "$work/socket" -- "$1" >/dev/null 2>&1 &
  server=$!
  for ((w = 0; w < 100; w++)); do [ -S "$work/socket" ] && break; sleep 0.05; done
}
stop_server() {
  kill -TERM "$server"
  wait "$server" || true
  server=
}

declare -A rows=() cases=() cgi=() fcgi=()
for d in "${!databases[@]}"; do
  database=${databases[$d]}
  rows[$d]=$(sqlite3 "$database" 'SELECT count(*) FROM customer')
  cases[$d]=$work/case.$d.tsv
  grep "^$page	" "$BENCH_CASES" | sed "s|\$|	TALVINOR_ALIAS_DBDEMOS=$database|" >"${cases[$d]}"
done
# Every build with every database, as "BUILD DATABASE" numbers.
subjects=()
for b in "${!builds[@]}"; do for d in "${!databases[@]}"; do subjects+=("$b $d"); done; done

for ((round = 0; round < round_count; round++)); do
  while read -r b d; do
    n=${rows[$d]}
    program=${builds[$b]}/talvinor/talvinor
    cgi[$b.$d]+="$("$work/client" cgi "$program" "${cases[$d]}" "$page" "$(cgi_count "$n")" "$work/answer.$b.$d") "
    start_server "$program" "${databases[$d]}"
    fcgi[$b.$d]+="$("$work/client" fastcgi "$work/socket" "${cases[$d]}" "$page" "$(fastcgi_count "$n")" "$work/fanswer.$b.$d") "
    stop_server
  done < <(printf '%s\n' "${subjects[@]}" | shuf)
done

# The first build over the first database of each size gives the answer the
# others must give.
declare -A first=()
for subject in "${subjects[@]}"; do
  read -r b d <<<"$subject"
  n=${rows[$d]}
  [ -n "${first[$n]:-}" ] || first[$n]=$b.$d
  for answer in answer.$b.$d fanswer.$b.$d; do
    cmp -s "$work/answer.${first[$n]}" "$work/$answer" ||
      bench_fail "build $((b + 1)), $(basename "${databases[$d]}"): $answer is not the first answer of its size"
  done
done

for b in "${!builds[@]}"; do echo "build $((b + 1)): ${builds[$b]}"; done
printf '%-2s %-24s %9s %10s %6s %9s %10s %6s %9s %12s %11s %7s %7s %7s %7s\n' b database customers cgi_us spread \
  cgi_ns/row fcgi_us spread fcgi_ns/row cgi_instr kept_instr cgi_flt fcgi_flt cgi_rd fcgi_rd
for subject in "${subjects[@]}"; do
  read -r b d <<<"$subject"
  database=${databases[$d]}
  n=${rows[$d]}
  program=${builds[$b]}/talvinor/talvinor
  in_process=${builds[$b]}/bench/request_in_process
  mapfile -t env < <(cut -f4- "${cases[$d]}" | tr '\t' '\n')
  env -i "${env[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$program" \
    >/dev/null 2>"$work/cg.log" </dev/null
  cgi_instr=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/cg")
  kept_instr=-
  if [ -x "$in_process" ]; then
    for count in 1 11; do
      env TALVINOR_ALIAS_DBDEMOS="$database" valgrind --tool=callgrind --callgrind-out-file="$work/cg.$count" \
        "$in_process" count "${cases[$d]}" "$page" "$count" >/dev/null 2>"$work/cg.log"
    done
    kept_instr=$((($(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/cg.11") - $(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/cg.1")) / 10))
  fi
  cgi_faults=$(env -i "${env[@]}" /usr/bin/time -f '%R' "$program" 2>&1 >/dev/null </dev/null | tail -1)
  # The reads of the database file: the engine reads its pages with pread.
  env -i "${env[@]}" strace -qq -e trace=pread64 -o "$work/strace" "$program" >/dev/null </dev/null
  cgi_reads=$(grep -c '^pread64' "$work/strace" || true)
  start_server "$program" "$database"
  "$work/client" fastcgi "$work/socket" "${cases[$d]}" "$page" 5 "$work/warm" >/dev/null
  before=$(faults_of "$server")
  "$work/client" fastcgi "$work/socket" "${cases[$d]}" "$page" 20 "$work/warm" >/dev/null
  fcgi_faults=$((($(faults_of "$server") - before) / 21))
  strace -qq -p "$server" -e trace=pread64 -o "$work/fstrace" &
  tracer=$!
  sleep 0.5
  "$work/client" fastcgi "$work/socket" "${cases[$d]}" "$page" 5 "$work/warm" >/dev/null
  kill -INT "$tracer"
  wait "$tracer" || true
  fcgi_reads=$((($(grep -c '^pread64' "$work/fstrace" || true)) / 6))
  stop_server
  c=$(tr ' ' '\n' <<<"${cgi[$b.$d]}" | grep . | median)
  f=$(tr ' ' '\n' <<<"${fcgi[$b.$d]}" | grep . | median)
  printf '%-2s %-24s %9s %10s %6s %9.0f %10s %6s %9.0f %12s %11s %7s %7s %7s %7s\n' $((b + 1)) "$(basename "$database" .sqlite)" "$n" \
    "$c" "$(tr ' ' '\n' <<<"${cgi[$b.$d]}" | grep . | spread)" "$(awk "BEGIN { print $c * 1000 / $n }")" \
    "$f" "$(tr ' ' '\n' <<<"${fcgi[$b.$d]}" | grep . | spread)" "$(awk "BEGIN { print $f * 1000 / $n }")" \
    "$cgi_instr" "$kept_instr" "$cgi_faults" "$fcgi_faults" "$cgi_reads" "$fcgi_reads"
done
