#!/usr/bin/env bash
# load_faults.sh PREFIX [SECONDS]: the load-and-fault run. Serves the programs
# installed in PREFIX through lighttpd on loopback (deploy/lighttpd.conf),
# with Talvinor reading a copy of the sample database, and drives every page
# with wrk (16 connections) in three phases of SECONDS/3 each (60 by default):
#   steady     the database left alone: every answer must be the page itself
#   renamed    a fresh copy renamed over the database every 0.2 s: still
#              every answer the page itself
#   truncated  the database cut short in place (to 0, 100, 4096 bytes and to
#              half its size) and written back, over and over: each answer is
#              the page or, while the file is short, the failure page
# Every answer is checked whole by check.lua against the pages fetched
# before the load. Prints each phase's requests, good answers, failure
# pages, malformed answers and socket errors; fails unless there are no
# malformed answers, no socket errors or time-outs, and no failure pages
# outside the truncated phase. Installs lighttpd, wrk and curl when missing.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PREFIX [SECONDS]" >&2; exit 2; }
prefix=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
phase_seconds=$(((seconds + 2) / 3))

need=()
PATH=$PATH:/usr/sbin:/sbin command -v lighttpd >/dev/null || need+=(lighttpd)
command -v wrk >/dev/null || need+=(wrk)
command -v curl >/dev/null || need+=(curl)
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
site_start lighttpd "$prefix" "$state/server" "$database"
echo "load: lighttpd at $SITE_URL, the programs as $SITE_USER, $seconds s in three phases"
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

run_phase steady no
renaming & faulter=$!
run_phase renamed no
kill "$faulter"; wait "$faulter" 2>/dev/null || true
truncating & faulter=$!
run_phase truncated yes
kill "$faulter"; wait "$faulter" 2>/dev/null || true
faulter=
cp "$sample" "$database"
[ "$status" -eq 0 ] && echo "load: passed" || echo "load: FAILED" >&2
exit "$status"
