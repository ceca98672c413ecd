#!/usr/bin/env bash
# The PostgreSQL fixture of the tests: a primary (cluster.sh) holding the
# installed sample database.
#   fixture.sh start STATE STAGE   starts it, makes the database dbdemos, loads
#                                  STAGE's sample into it with STAGE's
#                                  talvinor-load-postgresql as postgres and
#                                  makes the reader role talvinor
#   fixture.sh stop STATE          stops it and removes its folder, and
#                                  stops every standby (cluster.sh) and
#                                  pgbouncer (pgbouncer.sh) whose state is a
#                                  folder of STATE: a test that made one there
#                                  and died before its own stop leaves none
# start writes into STATE, besides cluster.sh's env:
#   uri        the reader's URI over the Unix socket
#   tcp_uri    the same over 127.0.0.1
#   admin_uri  postgres's URI of dbdemos over the Unix socket
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 start STATE STAGE | stop STATE" >&2; exit 2; }
state=$2
# The standbys and poolers that tests left in folders of STATE.
sweep() {
  local folder
  for folder in "$state"/*/; do
    [ -f "$folder/env" ] || continue
    if grep -q '^BOUNCER_ROOT=' "$folder/env"; then
      "$here/pgbouncer.sh" stop "$folder"
    else
      "$here/cluster.sh" stop "$folder"
    fi
  done
}

case $1 in
start)
  [ $# -eq 3 ] || { echo "usage: $0 start STATE STAGE" >&2; exit 2; }
  stage=$3
  sweep
  rm -f "$state/uri" "$state/tcp_uri" "$state/admin_uri"
  "$here/cluster.sh" start "$state"
  # shellcheck disable=SC1091
  . "$state/env"
  "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$PGSOCKET" -p "$PGPORT" -U postgres -d postgres \
    -c 'CREATE DATABASE dbdemos'
  socket_query="host=$PGSOCKET&port=$PGPORT"
  admin_uri="postgresql://postgres@/dbdemos?$socket_query"
  "$stage/bin/talvinor-load-postgresql" --reader talvinor "$stage/share/talvinor/dbdemos.sqlite" "$admin_uri" >/dev/null
  echo "postgresql://talvinor@/dbdemos?$socket_query" >"$state/uri"
  echo "postgresql://talvinor@127.0.0.1:$PGPORT/dbdemos" >"$state/tcp_uri"
  echo "$admin_uri" >"$state/admin_uri"
  ;;
stop)
  sweep
  "$here/cluster.sh" stop "$state"
  rm -f "$state/uri" "$state/tcp_uri" "$state/admin_uri"
  ;;
*) echo "usage: $0 start STATE STAGE | stop STATE" >&2; exit 2 ;;
esac
