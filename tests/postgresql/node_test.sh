#!/usr/bin/env bash
# node_test.sh STAGE POSTGRESQL WORK: one web node of deploy/postgresql,
# served for real on loopback from the recipe's own files filled in with sed:
# nginx (nginx-node.conf) in front of a FastCGI pool of talvinor-postgresql
# started as the unit's drop-in runs it (talvinor-postgresql.conf: multiwatch,
# the socket on its standard input) with the variables of node.env or
# node-pgbouncer.env, over the fixture's primary (whose state is POSTGRESQL),
# a streaming standby of it (cluster.sh) and a pgbouncer in front of each
# (pgbouncer.ini, started by pgbouncer.sh).
#
# Every sample page through nginx must answer the status, content type and
# body that the static talvinor answers as a CGI program on the SQLite
# sample: through the servers' URI while the standby serves, through the
# pgbouncers' URI, and after the standby stopped, from the primary. The
# recipe's account of a standby that stopped behind its pgbouncer is held
# too: its pgbouncer fails the requests until it is stopped as well, and the
# reads then move to the primary's.
#
# STAGE is the test stage (an install prefix), WORK a scratch folder for the
# answers. Exit code 0 when every check passes, 1 otherwise, 77 (skipped)
# when a server the node needs is not installed.
set -uo pipefail
export LC_ALL=C

[ $# -eq 3 ] || { echo "usage: $0 STAGE POSTGRESQL_STATE WORK" >&2; exit 2; }
stage=$(cd "$1" && pwd) || exit 2
pgstate=$(cd "$2" && pwd) || exit 2
work=$(mkdir -p "$3" && cd "$3" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)
recipe=$(cd "$here/../../deploy/postgresql" && pwd)
# shellcheck source-path=SCRIPTDIR source=../site/servers.sh
. "$here/../site/servers.sh"

for program in nginx spawn-fcgi multiwatch pgbouncer curl sqlite3; do
  site_sbin "$program" >/dev/null || { echo "SKIP: $program is not installed (scripts/install-deps.sh --test)"; exit 77; }
done
[ -f "$pgstate/env" ] || { echo "no PostgreSQL fixture in $pgstate (postgresql_start first)" >&2; exit 1; }

# The standby and the pgbouncers live in folders of the fixture's state, so
# that the fixture's stop sweeps them away even if this test is killed.
standby=$pgstate/node-standby
bouncer_standby=$pgstate/node-bouncer-standby
bouncer_primary=$pgstate/node-bouncer-primary
node_cleanup() {
  site_cleanup
  "$here/pgbouncer.sh" stop "$bouncer_standby"
  "$here/pgbouncer.sh" stop "$bouncer_primary"
  "$here/cluster.sh" stop "$standby"
}
trap node_cleanup EXIT
trap 'exit 130' INT TERM

answers=$work/answers
rm -rf "${work:?}"/*
mkdir -p "$answers/expected"
section() {
  printf -- '--- %s\n' "$1"
}

# --- What the static talvinor answers on the SQLite sample

# expect_cgi N PATH_INFO QUERY_STRING: runs the stage's static talvinor as a
# CGI program for a GET of /cgi-bin/talvinor PATH_INFO?QUERY_STRING, with the
# sample database beside it, and keeps its status, content type and body as
# expected/N.{status,type,body}.
expect_cgi() {
  local out=$answers/expected/$1 line offset=0 status=200 type=
  env -i REQUEST_METHOD=GET SERVER_PROTOCOL=HTTP/1.1 SCRIPT_NAME=/cgi-bin/talvinor \
    PATH_INFO="$2" QUERY_STRING="$3" ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
    "$stage/lib/cgi-bin/talvinor" </dev/null >"$out.raw" 2>>"$answers/expected/stderr.log"
  while IFS= read -r line; do
    offset=$((offset + ${#line} + 1))
    line=${line%$'\r'}
    [ -n "$line" ] || break
    case $line in
      Status:*) status=${line#Status: } status=${status%% *} ;;
      Content-Type:*) type=${line#Content-Type: } ;;
    esac
  done <"$out.raw"
  tail -c +$((offset + 1)) "$out.raw" >"$out.body"
  echo "$status" >"$out.status"
  echo "$type" >"$out.type"
}

# The sample's pages: the fixed ones, every customer's orders and every
# species picture, as the SQLite pages link them.
section "the pages of the static talvinor on the SQLite sample"
requests=("/|" "/customerlist|" "/employeelist|" "/biolife|" "/runquery|CustNo=1")
for i in "${!requests[@]}"; do
  expect_cgi "$i" "${requests[i]%%|*}" "${requests[i]#*|}"
done
while IFS= read -r custno; do
  requests+=("/runquery|CustNo=$custno")
done < <(grep -a -o 'HREF="/cgi-bin/talvinor/runquery?CustNo=[0-9]*"' "$answers/expected/1.body" | tr -dc '0-9\n')
while IFS= read -r id; do
  requests+=("/getimage|id=$id")
done < <(sqlite3 -batch -noheader "$stage/share/talvinor/dbdemos.sqlite" \
  'SELECT CAST("Species No" AS INTEGER) FROM biolife ORDER BY 1')
for ((i = 5; i < ${#requests[@]}; i++)); do
  expect_cgi "$i" "${requests[i]%%|*}" "${requests[i]#*|}"
done
# 46 customers and 24 species in the sample: a page that lost its links
# would leave little to compare.
((${#requests[@]} > 60)) || fail "only $((${#requests[@]} - 5)) orders pages and pictures to compare"

# --- The servers

section "a standby of the primary, and a pgbouncer in front of each"
"$here/cluster.sh" standby "$standby" "$pgstate/env" || exit 1
"$here/pgbouncer.sh" start "$bouncer_standby" "$standby/env" "$recipe/pgbouncer.ini" || exit 1
"$here/pgbouncer.sh" start "$bouncer_primary" "$pgstate/env" "$recipe/pgbouncer.ini" || exit 1
# shellcheck disable=SC1091
PGBIN=$(. "$pgstate/env" && echo "$PGBIN")
server() {  # server ENV_FILE: the host and port options of psql for a cluster
  # shellcheck disable=SC1090
  (. "$1" && echo "-h $PGSOCKET -p $PGPORT")
}
standby_at=$(server "$standby/env")
psql_on() {  # psql_on HOST_OPTIONS SQL: one value, as postgres on dbdemos
  # shellcheck disable=SC2086 # the host and port options, split
  "$PGBIN/psql" -X -q -A -t $1 -U postgres -d dbdemos -c "$2" 2>&1
}
[ "$(psql_on "$standby_at" 'SELECT pg_is_in_recovery()')" = t ] || fail "the standby is not in recovery"

# --- The node

# The words of the environment files: the servers by address, as on a node
# of its own (TCP, the ports the confinement lets the processes connect to),
# or the node's pgbouncers by their socket folders.
# shellcheck disable=SC1091
servers_words=(
  -e "s|@STANDBY_HOST@|127.0.0.1|g"
  -e "s|@PRIMARY_HOST@|127.0.0.1|g"
  -e "s|@STANDBY_PORT@|$(. "$standby/env" && echo "$PGPORT")|g"
  -e "s|@PRIMARY_PORT@|$(. "$pgstate/env" && echo "$PGPORT")|g")
# shellcheck disable=SC1091
bouncers_words=(
  -e "s|@STANDBY_SOCKET@|$(. "$bouncer_standby/env" && echo "$BOUNCER_SOCKET")|g"
  -e "s|@PRIMARY_SOCKET@|$(. "$bouncer_primary/env" && echo "$BOUNCER_SOCKET")|g"
  -e "s|@STANDBY_PORT@|$(. "$bouncer_standby/env" && echo "$BOUNCER_PORT")|g"
  -e "s|@PRIMARY_PORT@|$(. "$bouncer_primary/env" && echo "$BOUNCER_PORT")|g")

site_init || exit 1
site_copy_prefix "$stage" || exit 1
program=$SITE_PREFIX/lib/cgi-bin/talvinor-postgresql
[ -x "$program" ] || { echo "the stage has no $program" >&2; exit 1; }

# node_start NAME ENV_FILE WORDS...: the node, in a state folder of its own:
# the recipe's ENV_FILE filled in with WORDS, the pool as the drop-in's
# ExecStart runs it (its program the stage's) with that file's variables and
# nothing else (the sanitizers' options aside) on a unix socket that
# spawn-fcgi makes and hands on as systemd's socket unit would, and nginx
# from nginx-node.conf as its head says. Sets NODE_URL and NODE_FIRST (the
# first of SITE_PIDS that belongs to the node).
node_start() {
  local name=$1 env_file=$2 state=$SITE_ROOT/$1 command vars=() attempt port spawn nginx
  shift 2
  NODE_FIRST=${#SITE_PIDS[@]}
  rm -rf "$state"
  mkdir -p "$state"
  sed "$@" "$recipe/$env_file" >"$state/node.env"
  ! grep -n '@[A-Z_]*@' "$state/node.env" || { fail "$env_file: words left unfilled"; return 1; }
  mapfile -t vars < <(grep -v -e '^#' -e '^$' "$state/node.env")
  [ -z "$ASAN_OPTIONS$UBSAN_OPTIONS" ] || vars+=(ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS")
  command=$(sed -n 's/^ExecStart=\(..*\)$/\1/p' "$recipe/talvinor-postgresql.conf")
  command=${command//\/usr\/lib\/cgi-bin\/talvinor-postgresql/$program}
  [[ $command == *"$program"* ]] || { fail "the drop-in's ExecStart does not run talvinor-postgresql: $command"; return 1; }
  chown -R "$SITE_UID:$SITE_GID" "$state"
  spawn=$(site_sbin spawn-fcgi)
  # shellcheck disable=SC2086 # the drop-in's command line, split into its words
  site_spawn --user env -i "${vars[@]}" "$spawn" -s "$state/talvinor.socket" -M 0660 -n -- $command \
    >>"$state/pool.log" 2>&1
  site_wait_socket "${SITE_PIDS[-1]}" "$state/talvinor.socket" || { fail "$name: the pool did not start"; return 1; }
  nginx=$(site_sbin nginx)
  for attempt in 1 2 3; do
    port=$(free_port) || return 1
    sed -e "s|@STATE@|$state|g" -e "s|@PORT@|127.0.0.1:$port|g" -e "s|@TALVINOR@|unix:$state/talvinor.socket|g" \
      "$recipe/nginx-node.conf" >"$state/nginx.conf"
    rm -f "$state/error.log"
    site_spawn --user "$nginx" -p "$state" -c "$state/nginx.conf" -g 'daemon off;' 2>>"$state/nginx-stderr.log"
    NODE_URL=http://127.0.0.1:$port/cgi-bin/talvinor
    local i
    for ((i = 0; i < 100; i++)); do
      site_alive "${SITE_PIDS[-1]}" || break
      [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$NODE_URL/")" != 200 ] || return 0
      sleep 0.1
    done
    site_stop_from $((${#SITE_PIDS[@]} - 1))
    grep -q 'Address already in use' "$state/error.log" 2>/dev/null || break
  done
  fail "$name: nginx did not answer" "$(cat "$state/error.log" "$state/nginx-stderr.log" 2>/dev/null)"
  return 1
}

node_stop() {
  site_stop_from "$NODE_FIRST"
}

# fetch NAME I: request I through the node into answers/NAME/I.body; sets
# STATUS, TYPE and SECONDS_TAKEN.
fetch() {
  local meta
  BODY=$answers/$1/$2.body
  mkdir -p "$answers/$1"
  local url=$NODE_URL${requests[$2]%%|*} query=${requests[$2]#*|}
  meta=$(curl -sS --max-time 30 -o "$BODY" -w '%{http_code}\n%{content_type}\n%{time_total}\n' \
    "$url${query:+?$query}") || meta=$'curl-failed\n\n'
  { IFS= read -r STATUS; IFS= read -r TYPE; IFS= read -r SECONDS_TAKEN; } <<<"$meta"
}

# expect_pages NAME: every request through the node answers what the static
# talvinor answered on SQLite. Prints how long the first page that reads the
# database (the customer list) took.
expect_pages() {
  local name=$1 i request differ=0 first
  for i in "${!requests[@]}"; do
    fetch "$name" "$i"
    [ "$i" != 1 ] || first=$SECONDS_TAKEN
    request="$name: ${requests[i]%%|*}?${requests[i]#*|}"
    if [ "$STATUS" != "$(cat "$answers/expected/$i.status")" ] || [ "$TYPE" != "$(cat "$answers/expected/$i.type")" ]; then
      fail "$request: status and type" "expected: $(cat "$answers/expected/$i.status") $(cat "$answers/expected/$i.type")" \
        "actual:   $STATUS $TYPE"
      differ=$((differ + 1))
    elif ! cmp -s "$answers/expected/$i.body" "$BODY"; then
      fail "$request: the body the static talvinor answers on SQLite" "$(cmp "$answers/expected/$i.body" "$BODY" 2>&1)"
      differ=$((differ + 1))
    fi
  done
  echo "$name: ${#requests[@]} pages, $differ differ; the customer list took ${first}s"
}

# The logins a pgbouncer of the node has let in (its log), its own probe's included.
logins() {
  # shellcheck disable=SC1090,SC1091
  grep -c 'login attempt: db=dbdemos user=talvinor' "$(. "$1/env" && dirname "$BOUNCER_PIDFILE")/pgbouncer.log"
}

section "through the pgbouncers (node-pgbouncer.env), while the standby serves"
node_start bouncers node-pgbouncer.env "${bouncers_words[@]}" || exit 1
expect_pages bouncers
# prefer-standby: the standby's pgbouncer takes every login of the pool, the
# primary's none but the start's probe.
[ "$(logins "$bouncer_standby")" -gt 1 ] || fail "the standby's pgbouncer let no login of the pool in"
[ "$(logins "$bouncer_primary")" -eq 1 ] ||
  fail "the primary's pgbouncer let the pool in while the standby served" "logins: $(logins "$bouncer_primary")"
node_stop

section "through the servers' URI (node.env), while the standby serves"
node_start servers node.env "${servers_words[@]}" || exit 1
expect_pages servers
kept=$(psql_on "$standby_at" "SELECT count(*) FROM pg_stat_activity WHERE usename = 'talvinor' AND datname = 'dbdemos'")
[ "$kept" -ge 1 ] 2>/dev/null || fail "the pool keeps no connection to the standby" "connections: $kept"

section "the standby stopped: the same pool reads from the primary"
"$here/cluster.sh" stop "$standby"
expect_pages standby-stopped
node_stop

section "the standby stopped, through the pgbouncers"
node_start bouncers-standby-stopped node-pgbouncer.env "${bouncers_words[@]}" || exit 1
# Its pgbouncer still lets the processes in and fails their requests, the
# first once a deadline passed (the statement's and query_wait_timeout, 5 s
# each), the next at once (server_login_retry).
for attempt in 1 2; do
  fetch standby-stopped-bouncer-$attempt 1
  echo "with the standby's pgbouncer running, request $attempt: status $STATUS after ${SECONDS_TAKEN}s"
  [ "$STATUS" = 500 ] || fail "the customer list with the standby stopped behind its pgbouncer ($attempt)" \
    "expected: the failure page (500)" "actual:   $STATUS"
  grep -q '^<html><body><h1>Internal Application Error</h1>' "$BODY" || fail "not the failure page: $(head -c 200 "$BODY")"
  [ "${SECONDS_TAKEN%%.*}" -lt 12 ] 2>/dev/null || fail "the failure page took ${SECONDS_TAKEN}s, past the deadlines"
done
# Its pgbouncer stopped too: the next connection goes on to the primary's.
"$here/pgbouncer.sh" stop "$bouncer_standby"
before=$(logins "$bouncer_primary")
expect_pages standby-bouncer-stopped
[ "$(logins "$bouncer_primary")" -gt "$before" ] || fail "the primary's pgbouncer let no login in"
node_stop

# Nothing of the node runs on: no talvinor-postgresql of the copy is left.
left=$(for exe in /proc/[0-9]*/exe; do [ "$(readlink "$exe" 2>/dev/null)" != "$program" ] || echo "${exe//[^0-9]/}"; done)
[ -z "$left" ] || fail "talvinor-postgresql processes left after the node stopped" "$left"

if [ "$failures" -ne 0 ]; then
  echo "node: $failures failed checks (answers in $answers)"
  for log in "$SITE_ROOT"/*/*.log /tmp/talvinor-pgbouncer.*/pgbouncer.log; do
    if [ ! -s "$log" ] || [ "${log##*/}" = access.log ]; then continue; fi
    # Only this test's pgbouncers, whose folders its state names.
    [[ $log != /tmp/* ]] || grep -qsF "${log%/*}" "$bouncer_standby/env" "$bouncer_primary/env" || continue
    echo "--- $log"
    tail -n 20 "$log"
  done
  exit 1
fi
echo "node: nginx, the pool and the pgbouncers answer the sample's pages as the static talvinor does on SQLite"
