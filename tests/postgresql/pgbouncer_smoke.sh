#!/usr/bin/env bash
# pgbouncer_smoke.sh STATE: pgbouncer in front of the fixture's primary (whose
# state is STATE) pools in transaction mode and answers the reader's SELECT
# over its socket and over TCP. Stopped at the end, also on a failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
state=$1
bouncer=$state/pgbouncer-smoke
trap '"$here/pgbouncer.sh" stop "$bouncer"' EXIT
# shellcheck disable=SC1091
. "$state/env"
psql=("$PGBIN/psql" -X -q -A -t -v ON_ERROR_STOP=1)

"$here/pgbouncer.sh" start "$bouncer" "$state/env"
for uri in "$(cat "$bouncer/uri")" "$(cat "$bouncer/tcp_uri")"; do
  got=$("${psql[@]}" -d "$uri" -c 'SELECT count(*), current_user FROM orders')
  [ "$got" = "172|talvinor" ] || { echo "through $uri: '$got', not '172|talvinor'" >&2; exit 1; }
done
# shellcheck disable=SC1091
. "$bouncer/env"
mode=$("${psql[@]}" -h "$BOUNCER_SOCKET" -p "$BOUNCER_PORT" -U postgres -d pgbouncer -c 'SHOW CONFIG' |
  sed -n 's/^pool_mode|\([a-z]*\)|.*/\1/p')
[ "$mode" = transaction ] || { echo "pgbouncer pools in '$mode' mode, not transaction" >&2; exit 1; }
echo "pgbouncer answers the reader in transaction mode"
