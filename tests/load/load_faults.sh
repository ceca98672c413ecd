#!/usr/bin/env bash
# load_faults.sh PREFIX [SECONDS]: the load-and-fault run. Serves the programs
# installed in PREFIX through lighttpd on loopback (deploy/lighttpd.conf, or
# another server of tests/site/servers.sh named by LOAD_SERVER, such as
# lighttpd-fastcgi), with Talvinor reading a copy of the sample database, and
# drives the pages in the phases named by LOAD_PHASES (all four by default),
# SECONDS/4 each (80 s in all by default):
#   steady     the database left alone: every answer must be the page itself
#   renamed    a fresh copy renamed over the database every 0.2 s: still
#              every answer the page itself
#   truncated  the database cut short in place (to 0, 100, 4096 bytes and to
#              half its size) and written back, over and over: each answer is
#              the page or, while the file is short, the failure page
#   copied     two copies of the sample made alike (the same header bytes the
#              engine checks), one naming customer 1221 another company,
#              copied in place over the database in turn every 0.5 s while
#              four clients (curl) ask for the orders page and the customer
#              list: each answer is one copy's page or the failure page, and
#              one whose request began after a copy had ended and ended
#              before the next began is the page of the copy then in place
#              (else it is counted stale)
# The first three drive every page with wrk (16 connections), each answer
# checked whole by check.lua against the pages fetched before the load.
# Prints each phase's requests, good answers, failure pages, malformed
# answers and socket errors (and the copied phase's checked and stale
# answers); fails unless there are no malformed or stale answers, no socket
# errors or time-outs, and no failure pages outside the truncated and copied
# phases. Installs lighttpd, wrk, curl and sqlite3 when missing.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PREFIX [SECONDS]" >&2; exit 2; }
prefix=$(cd "$1" && pwd)
seconds=${2:-80}
server=${LOAD_SERVER:-lighttpd}
read -r -a phases <<<"${LOAD_PHASES:-steady renamed truncated copied}"
here=$(cd "$(dirname "$0")" && pwd)
phase_seconds=$(((seconds + ${#phases[@]} - 1) / ${#phases[@]}))
wants_wrk=no
for phase in "${phases[@]}"; do
  case $phase in
    steady | renamed | truncated) wants_wrk=yes ;;
    copied) ;;
    *) echo "$0: no phase $phase" >&2; exit 2 ;;
  esac
done

need=()
PATH=$PATH:/usr/sbin:/sbin command -v lighttpd >/dev/null || need+=(lighttpd)
[ "$wants_wrk" = no ] || command -v wrk >/dev/null || need+=(wrk)
command -v curl >/dev/null || need+=(curl)
command -v sqlite3 >/dev/null || need+=(sqlite3)
if [ ${#need[@]} -gt 0 ]; then
  echo "load: installing ${need[*]}"
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

state=$(mktemp -d /tmp/talvinor-load-XXXXXX)
sample=$prefix/share/talvinor/dbdemos.sqlite
mkdir -p "$state/references"

# shellcheck source=../site/servers.sh
. "$here/../site/servers.sh"
faulter=
cleanup() {
  [ -z "$faulter" ] || kill "$faulter" 2>/dev/null || true
  site_cleanup
  rm -rf "$state"
}
trap cleanup EXIT
# The server's user (www-data when run by root) reads the database from the
# site's own folder; this script replaces and cuts it there.
site_init
database=$SITE_ROOT/db/dbdemos.sqlite
mkdir -p "$SITE_ROOT/db"
chmod 755 "$SITE_ROOT/db"
cp "$sample" "$database"
chmod 644 "$database"
site_start "$server" "$prefix" "$state/server" "$database"
echo "load: $server at $SITE_URL, the programs as $SITE_USER, $seconds s in ${#phases[@]} phases"
base=$SITE_URL/cgi-bin/talvinor

# The pages, fetched once before the load and checked for being whole.
paths=(/ /customerlist /runquery?CustNo=1221 /runquery?CustNo=1 /employeelist /biolife /redirect)
for id in 90010 90030 90040 90100; do paths+=("/getimage?id=$id"); done
i=0
for path in "${paths[@]}"; do
  i=$((i + 1))
  ref=$state/references/$i
  printf '%s' "/cgi-bin/talvinor$path" >"$ref.path"
  curl -s -o "$ref.body" -w '%{http_code}' "$base$path" >"$ref.status"
done
fail() { echo "load: $*" >&2; exit 1; }
[ "$(grep -o '<A HREF=' "$state/references/2.body" | wc -l)" -eq 46 ] || fail "the customer list lacks links"
[ "$(grep -o '<TR>' "$state/references/5.body" | wc -l)" -eq 21 ] || fail "the employee list lacks rows"
for n in 8 9 10 11; do
  [ "$(head -c 2 "$state/references/$n.body" | od -An -tx1 | tr -d ' ')" = ffd8 ] &&
    [ "$(tail -c 2 "$state/references/$n.body" | od -An -tx1 | tr -d ' ')" = ffd9 ] ||
    fail "picture $n is no whole JPEG"
done
for n in $(seq 1 "$i"); do
  case $(cat "$state/references/$n.status") in 200 | 302) ;; *) fail "$(cat "$state/references/$n.path") failed before the load" ;; esac
done

renaming() {
  local n=0
  while :; do
    n=$((n + 1))
    cp "$sample" "$database.new.$n"
    mv -f "$database.new.$n" "$database"
    sleep 0.2
  done
}
truncating() {
  local half=$(($(stat -c %s "$sample") / 2))
  while :; do
    for size in 0 100 4096 "$half"; do
      truncate -s "$size" "$database"
      sleep 0.3
      cat "$sample" >"$database"
      sleep 0.3
    done
  done
}

# make_alike OUT COMPANY: a copy of the sample made in one transaction (the
# tables, every row, customer 1221's company set to COMPANY, the indexes):
# copies made alike share the header's change counter, page count, free
# pages and schema cookie, which is all the engine compares.
make_alike() {
  local out=$1 company=$2
  rm -f "$out"
  {
    echo "ATTACH '$sample' AS s; BEGIN;"
    sqlite3 "$sample" "SELECT sql || ';' FROM sqlite_master WHERE type = 'table' ORDER BY rowid"
    sqlite3 "$sample" "SELECT 'INSERT INTO main.' || name || ' SELECT * FROM s.' || name || ';'
      FROM sqlite_master WHERE type = 'table' ORDER BY rowid"
    echo "UPDATE customer SET Company = '$company' WHERE CustNo = 1221;"
    sqlite3 "$sample" "SELECT sql || ';' FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid"
    echo "COMMIT;"
  } | sqlite3 "$out"
  chmod 644 "$out"
}
# The generation of the copied phase, in a file the clients read: odd while
# a copy is being written; copy k (from 1) leaves copy k % 2 in place.
set_generation() {
  printf '%s\n' "$1" >"$state/generation.new"
  mv -f "$state/generation.new" "$state/generation"
}
copying() {
  local k=0 alike
  while :; do
    k=$((k + 1))
    set_generation $((2 * k - 1))
    alike=$state/alike.$((k % 2))
    cat "$alike" >"$database"
    set_generation $((2 * k))
    sleep 0.5
  done
}
# copy_client N: asks for the phase's pages in turn until the stop file is
# there; writes "checked good failures stale malformed" to client.N.
copy_client() {
  local n=$1 checked=0 good=0 failures=0 stale=0 malformed=0 i=0 begun ended page code in_place
  local body=$state/client.$n.body
  while [ ! -e "$state/stop" ]; do
    page=$((i % 2))
    i=$((i + 1))
    read -r begun <"$state/generation"
    code=$(curl -s -o "$body" -w '%{http_code}' "$base${copy_paths[page]}") || code=000
    read -r ended <"$state/generation"
    local from=
    if [ "$code" = 200 ] && cmp -s "$body" "$state/copied/$page.0"; then
      from=0
    elif [ "$code" = 200 ] && cmp -s "$body" "$state/copied/$page.1"; then
      from=1
    elif [ "$code" = 500 ] && head -c 47 "$body" | grep -q '^<html><body><h1>Internal Application Error</h1>$'; then
      failures=$((failures + 1))
    else
      malformed=$((malformed + 1))
      [ -e "$state/first_malformed" ] || { echo "$code $(head -c 200 "$body")" >"$state/first_malformed"; }
      continue
    fi
    [ -n "$from" ] && good=$((good + 1))
    if [ "$begun" != "$ended" ] || [ $((begun % 2)) -ne 0 ]; then continue; fi
    checked=$((checked + 1))
    in_place=$(((begun / 2) % 2))
    if [ "$from" != "$in_place" ]; then
      stale=$((stale + 1))
      [ -e "$state/first_stale" ] || echo "${copy_paths[page]} after copy $((begun / 2)): $code from $from" >"$state/first_stale"
    fi
  done
  echo "$checked $good $failures $stale $malformed" >"$state/client.$n"
}
copy_paths=(/runquery?CustNo=1221 /customerlist)
run_copied_phase() {
  make_alike "$state/alike.0" "Tidewater Dive Centre"
  make_alike "$state/alike.1" "Tidewater Dive CentrX"
  [ "$(od -An -tx1 -j24 -N16 "$state/alike.0")" = "$(od -An -tx1 -j24 -N16 "$state/alike.1")" ] ||
    fail "the copies made alike have other headers"
  # Each copy's pages, with that copy renamed over the database (a rename
  # is a new file to every process).
  mkdir -p "$state/copied"
  local c p
  for c in 1 0; do
    cp "$state/alike.$c" "$database.new"
    mv -f "$database.new" "$database"
    for p in 0 1; do
      [ "$(curl -s -o "$state/copied/$p.$c" -w '%{http_code}' "$base${copy_paths[p]}")" = 200 ] ||
        fail "${copy_paths[p]} failed before the copied phase"
    done
  done
  cmp -s "$state/copied/0.0" "$state/copied/0.1" && fail "the copies made alike give the same orders page"
  # Copy 0 in place, settled, as the processes' kept connections see it.
  sleep 1.5
  set_generation 0
  rm -f "$state/stop"
  copying & faulter=$!
  local clients=() n
  for n in 1 2 3 4; do
    copy_client "$n" & clients+=($!)
  done
  sleep "$phase_seconds"
  touch "$state/stop"
  wait "${clients[@]}"
  kill "$faulter"; wait "$faulter" 2>/dev/null || true
  faulter=
  local checked=0 good=0 failures=0 stale=0 malformed=0 a b f s m
  for n in 1 2 3 4; do
    read -r a b f s m <"$state/client.$n"
    checked=$((checked + a)) good=$((good + b)) failures=$((failures + f)) stale=$((stale + s))
    malformed=$((malformed + m))
  done
  echo "copied: requests=$((good + failures + malformed)) good=$good failure_pages=$failures" \
    "malformed=$malformed checked=$checked stale=$stale copies=$(($(cat "$state/generation") / 2))"
  [ ! -e "$state/first_stale" ] || echo "FIRST_STALE $(cat "$state/first_stale")"
  [ ! -e "$state/first_malformed" ] || echo "FIRST_MALFORMED $(cat "$state/first_malformed")"
  if [ "$malformed" -ne 0 ] || [ "$stale" -ne 0 ] || [ "$checked" -lt 100 ]; then status=1; fi
}

status=0
run_phase() {
  local name=$1 allow_failures=$2 out
  out=$(LOAD_REFERENCES=$state/references wrk -t 4 -c 16 -d "${phase_seconds}s" --timeout 10s \
    -s "$here/check.lua" "$base/")
  local result
  result=$(grep '^RESULT' <<<"$out") || { echo "$out"; fail "wrk gave no result in phase $name"; }
  echo "$name: ${result#RESULT }"
  grep '^FIRST_MALFORMED' <<<"$out" || true
  local malformed socket timeouts failures
  malformed=$(sed 's/.*malformed=\([0-9]*\).*/\1/' <<<"$result")
  socket=$(sed 's/.*socket_errors=\([0-9]*\).*/\1/' <<<"$result")
  timeouts=$(sed 's/.*timeouts=\([0-9]*\).*/\1/' <<<"$result")
  failures=$(sed 's/.*failure_pages=\([0-9]*\).*/\1/' <<<"$result")
  if [ "$malformed" -ne 0 ] || [ "$socket" -ne 0 ] || [ "$timeouts" -ne 0 ]; then status=1; fi
  if [ "$allow_failures" = no ] && [ "$failures" -ne 0 ]; then status=1; fi
}

for phase in "${phases[@]}"; do
  case $phase in
    steady) run_phase steady no ;;
    renamed)
      renaming & faulter=$!
      run_phase renamed no
      kill "$faulter"; wait "$faulter" 2>/dev/null || true
      ;;
    truncated)
      truncating & faulter=$!
      run_phase truncated yes
      kill "$faulter"; wait "$faulter" 2>/dev/null || true
      ;;
    copied) run_copied_phase ;;
  esac
  faulter=
  cp "$sample" "$database.new"
  mv -f "$database.new" "$database"
done
[ "$status" -eq 0 ] && echo "load: passed" || echo "load: FAILED" >&2
exit "$status"
