#!/usr/bin/env bash
# standby_smoke.sh STATE: a streaming standby of the fixture's primary (whose
# state is STATE) shows the loaded rows, is in recovery, and follows what the
# primary writes after it was made. Stopped at the end, also on a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=$1
standby=$state/standby-smoke
trap '"$here/cluster.sh" stop "$standby"' EXIT
# shellcheck disable=SC1091
. "$state/env"
primary=(-h "$PGSOCKET" -p "$PGPORT")
psql=("$PGBIN/psql" -X -q -A -t -v ON_ERROR_STOP=1 -U postgres)

"$here/cluster.sh" standby "$standby" "$state/env"
# shellcheck disable=SC1091
. "$standby/env"
on_standby=(-h "$PGSOCKET" -p "$PGPORT")
got=$("${psql[@]}" "${on_standby[@]}" -U talvinor -d dbdemos -c 'SELECT count(*), pg_is_in_recovery() FROM customer')
[ "$got" = "46|t" ] || { echo "the standby gave '$got' for the customers and its recovery, not '46|t'" >&2; exit 1; }

"${psql[@]}" "${primary[@]}" -d postgres -c 'DROP DATABASE IF EXISTS standby_probe' -c 'CREATE DATABASE standby_probe'
"${psql[@]}" "${primary[@]}" -d standby_probe -c 'CREATE TABLE probe AS SELECT 42 AS answer'
for _ in $(seq 100); do
  got=$("${psql[@]}" "${on_standby[@]}" -d standby_probe -c 'SELECT answer FROM probe' 2>/dev/null || true)
  [ "$got" = 42 ] && break
  sleep 0.1
done
"${psql[@]}" "${primary[@]}" -d postgres -c 'DROP DATABASE standby_probe'
[ "$got" = 42 ] || { echo "the standby did not follow the primary within 10 s" >&2; exit 1; }
echo "the standby shows the loaded rows, is in recovery and follows the primary"
