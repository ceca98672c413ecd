#!/usr/bin/env bash
# in_process.sh BUILD_DIR [BUILD_B] [CASE...]: what one data page costs in
# process on PostgreSQL, kept connection, against SQLite in the same run,
# for one build or two side by side.
#
# Starts a cluster as the tests do (tests/postgresql/fixture.sh: the first
# build's sample loaded by its talvinor-load-postgresql, read as the
# SELECT-only role) and a pgbouncer in transaction mode in front of it
# (tests/postgresql/pgbouncer.sh), both stopped at the end. Each build
# (configured with -DTALVINOR_BENCH=ON, its bench/request_in_process and
# bench/request_in_process_postgresql built) gets a prefix of its own with
# the first build's sample. Each round runs every (case, build, reach) once
# in a shuffled order, BENCH_PG_REQUESTS (2000) requests in process: reach
# sqlite (request_in_process, the sample file), socket, tcp (127.0.0.1) and
# pgbouncer (its socket), the last three with TALVINOR_ALIAS_DBDEMOS naming
# the server's copy. Every answer must equal the first and the CGI
# program's on the sample file (20 runs). Then, once per case and build,
# callgrind's instructions of one request of the client over the socket: a
# run of 51 requests less a run of 1, over 50.
#
# Settings: BENCH_PG_ROUNDS (5), BENCH_PG_REQUESTS, BENCH_PG_REACHES (all
# four). Cases by default: customer list, orders, employees, species, the
# pal8 picture. Columns, per case, build and reach: us (median of the
# rounds' medians), lowest and highest round, over SQLite's median of the
# same build, and instr (socket only).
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
rounds=${BENCH_PG_ROUNDS:-5}
requests=${BENCH_PG_REQUESTS:-2000}
reaches=${BENCH_PG_REACHES:-sqlite socket tcp pgbouncer}
cases=("$@")
[ ${#cases[@]} -gt 0 ] ||
  cases=(talvinor-customerlist talvinor-runquery talvinor-employeelist talvinor-biolife talvinor-getimage-pal8)
command -v valgrind >/dev/null || bench_fail "valgrind is not installed"

bench_init "${builds[0]}"
# shellcheck source=bench/common/postgresql_servers.sh
source "$(dirname "$0")/../common/postgresql_servers.sh"
stage=$BENCH_PREFIX
labels=(a b)
declare -A dir_of
for i in "${!builds[@]}"; do
  label=${labels[$i]}
  for program in bench/request_in_process bench/request_in_process_postgresql talvinor/talvinor-postgresql; do
    [ -x "${builds[$i]}/$program" ] || bench_fail "${builds[$i]} has no $program (configure it with -DTALVINOR_BENCH=ON)"
  done
  prefix=$BENCH_WORK/prefix-$label
  mkdir -p "$prefix/lib/cgi-bin" "$prefix/share"
  cp -r "$stage/share/talvinor" "$prefix/share/"
  cp "${builds[$i]}/bench/request_in_process" "${builds[$i]}/bench/request_in_process_postgresql" \
    "${builds[$i]}/talvinor/talvinor-postgresql" "$prefix/lib/cgi-bin/"
  dir_of[$label]=$prefix/lib/cgi-bin
done
used=("${labels[@]:0:${#builds[@]}}")

trap 'pg_servers_stop; bench_cleanup' EXIT
pg_servers_start "$stage"
server=$pg_server
bouncer=$pg_bouncer
declare -A uri_of=([socket]=$(cat "$server/uri") [tcp]=$(cat "$server/tcp_uri") [pgbouncer]=$(cat "$bouncer/uri"))

# run NAME LABEL REACH: one timed run, "NAME LABEL REACH in_us".
run() {
  local client=./request_in_process_postgresql out
  [ "$3" = sqlite ] && client=./request_in_process
  out=$(cd "${dir_of[$2]}" && if [ "$3" = sqlite ]; then
    env -u TALVINOR_ALIAS_DBDEMOS "$client" time ./talvinor-postgresql "$BENCH_CASES" "$1" "$requests" 20
  else
    TALVINOR_ALIAS_DBDEMOS=${uri_of[$3]} "$client" time ./talvinor-postgresql "$BENCH_CASES" "$1" "$requests" 20
  fi 2>&1) || bench_fail "$1 ($2, $3): $out"
  # name in_us MED MIN MAX cgi_us ...
  awk -v label="$2" -v reach="$3" '$2 == "in_us" { print $1, label, reach, $3 }' <<<"$out"
}

results=$BENCH_WORK/results
runs=()
for name in "${cases[@]}"; do
  for label in "${used[@]}"; do
    for reach in $reaches; do runs+=("$name $label $reach"); done
  done
done
echo "bench: ${#runs[@]} runs a round, $rounds rounds" >&2
for ((round = 1; round <= rounds; round++)); do
  while read -r name label reach; do
    run "$name" "$label" "$reach" >>"$results"
  done < <(printf '%s\n' "${runs[@]}" | shuf)
  echo "bench: round $round done" >&2
done

# instructions NAME LABEL: callgrind's instructions of one request over the socket.
instructions() {
  local n total=()
  for n in 1 51; do
    (cd "${dir_of[$2]}" && TALVINOR_ALIAS_DBDEMOS=${uri_of[socket]} valgrind --tool=callgrind \
      --callgrind-out-file="$BENCH_WORK/callgrind.$2.$n" ./request_in_process_postgresql count "$BENCH_CASES" "$1" \
      "$n" >/dev/null 2>"$BENCH_WORK/callgrind.$2.$n.log")
    total+=("$(awk '/^summary:/ { print $2 }' "$BENCH_WORK/callgrind.$2.$n")")
  done
  echo $(((total[1] - total[0]) / 50))
}

printf '%-24s %-5s %-9s %9s %9s %9s %8s %10s\n' case build reach us lowest highest "/sqlite" instr
for name in "${cases[@]}"; do
  for label in "${used[@]}"; do
    instr=$(instructions "$name" "$label")
    sqlite=$(awk -v n="$name" -v l="$label" '$1 == n && $2 == l && $3 == "sqlite" { print $4 }' "$results" |
      sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
    for reach in $reaches; do
      awk -v n="$name" -v l="$label" -v r="$reach" '$1 == n && $2 == l && $3 == r { print $4 }' "$results" | sort -g |
        awk -v n="$name" -v l="$label" -v r="$reach" -v s="$sqlite" -v i="$([ "$reach" = socket ] && echo "$instr" || echo -)" '
          { v[NR] = $1 }
          END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%-24s %-5s %-9s %9.1f %9.1f %9.1f %8.2f %10s\n", n, l, r, m, v[1], v[NR], m / s, i
          }'
    done
  done
done
