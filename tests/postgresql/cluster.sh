#!/usr/bin/env bash
# PostgreSQL clusters for the tests, each in a fresh folder under /tmp owned
# by the user that runs it: the caller, or nobody (group nogroup) when the
# tests run as root, as in CI (initdb refuses root, and nobody may not be able
# to enter the build tree, so nothing of a cluster lives there).
#
#   cluster.sh start STATE              a new primary
#   cluster.sh standby STATE PRIMARY_ENV
#                                       a streaming standby of the primary
#                                       whose env file is PRIMARY_ENV
#   cluster.sh stop STATE               stops the cluster, removes its folder
#
# STATE is a folder of the caller's (made when missing) where the cluster's
# state is kept: STATE/env holds the shell lines
#   PGBIN=...     the server's programs (pg_config --bindir)
#   PGDATA=...    the cluster's data folder
#   PGPORT=...    its loopback port (127.0.0.1)
#   PGSOCKET=...  the folder of its Unix socket
#   PGROOT=...    the folder under /tmp that holds all of it
#   PGRUNAS=...   the user that runs the server
# Each cluster listens on 127.0.0.1 only, on a free port (free_port.sh; another
# when the server finds it taken after all), trusts every local connection (-A trust) and runs
# without fsync: nothing it holds outlives the tests. start and standby first
# stop a cluster that an earlier run left in STATE.
set -euo pipefail
# shellcheck source=../support/free_port.sh
. "$(dirname "$0")/../support/free_port.sh"

usage() {
  echo "usage: $0 start STATE | standby STATE PRIMARY_ENV | stop STATE" >&2
  exit 2
}
[ $# -ge 2 ] || usage
command=$1
state=$2

pgbin=$(pg_config --bindir 2>/dev/null) || {
  echo "pg_config is missing: install postgresql and libpq-dev (scripts/install-deps.sh --test)" >&2
  exit 1
}
[ -x "$pgbin/initdb" ] || {
  echo "$pgbin/initdb is missing: install postgresql (scripts/install-deps.sh --test)" >&2
  exit 1
}

# shellcheck source=owner.sh
. "$(dirname "$0")/owner.sh"

stop_cluster() {
  local env_file=$1/env
  [ -f "$env_file" ] || return 0
  local PGDATA="" PGROOT=""
  # shellcheck disable=SC1090
  . "$env_file"
  if [ -n "$PGDATA" ] && [ -f "$PGDATA/postmaster.pid" ]; then
    # A server that a test froze (SIGSTOP) and left so would not stop: it
    # and its children are thawed first.
    local pid
    pid=$(head -n 1 "$PGDATA/postmaster.pid")
    case $pid in
    '' | *[!0-9]*) ;;
    *)
      kill -CONT "$pid" 2>/dev/null || true
      pkill -CONT -P "$pid" 2>/dev/null || true
      ;;
    esac
    as_owner "$pgbin/pg_ctl" stop -D "$PGDATA" -m immediate -w -t 30 >/dev/null 2>&1 || true
  fi
  # Only a folder this script made.
  case $PGROOT in
  /tmp/talvinor-postgresql.*) rm -rf "$PGROOT" ;;
  esac
  rm -f "$env_file"
}

# A folder under /tmp that the owner of the clusters owns; others may enter
# it to reach the socket.
new_root() {
  local root
  root=$(mktemp -d /tmp/talvinor-postgresql.XXXXXXXX)
  chmod 755 "$root"
  mkdir "$root/socket"
  [ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$root"
  echo "$root"
}

# Starts the cluster in $root/data on a free port; sets port.
start_server() {
  local root=$1 attempt
  for attempt in $(seq 20); do
    port=$(free_port)
    rm -f "$root/log"
    if as_owner "$pgbin/pg_ctl" start -D "$root/data" -l "$root/log" -w -t 60 \
      -o "-c port=$port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$root/socket" >/dev/null; then
      return 0
    fi
    # Another server holds the port: the next one.
    grep -q "could not bind\|Address already in use" "$root/log" 2>/dev/null && continue
    echo "the PostgreSQL server in $root did not start (attempt $attempt); its log:" >&2
    cat "$root/log" >&2 || true
    return 1
  done
  echo "no free port for PostgreSQL after 20 attempts" >&2
  return 1
}

write_env() {
  mkdir -p "$state"
  {
    echo "PGBIN=$pgbin"
    echo "PGDATA=$root/data"
    echo "PGPORT=$port"
    echo "PGSOCKET=$root/socket"
    echo "PGROOT=$root"
    echo "PGRUNAS=$owner"
  } >"$state/env"
}

case $command in
start)
  [ $# -eq 2 ] || usage
  stop_cluster "$state"
  root=$(new_root)
  as_owner "$pgbin/initdb" -D "$root/data" -A trust --locale=C.UTF-8 -E UTF8 --no-sync -U postgres >"$root/initdb.log" 2>&1 || {
    cat "$root/initdb.log" >&2
    exit 1
  }
  cat >>"$root/data/postgresql.conf" <<'EOF'
# For the tests: nothing here outlives them.
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
  start_server "$root"
  write_env
  ;;
standby)
  [ $# -eq 3 ] || usage
  primary_env=$3
  [ -f "$primary_env" ] || { echo "no primary's env file $3 (cluster.sh start first)" >&2; exit 1; }
  stop_cluster "$state"
  primary_port=$(sed -n 's/^PGPORT=//p' "$primary_env")
  primary_socket=$(sed -n 's/^PGSOCKET=//p' "$primary_env")
  root=$(new_root)
  # -R writes the standby's connection to the primary; -X stream follows WAL
  # while the copy is taken.
  as_owner "$pgbin/pg_basebackup" -D "$root/data" -h "$primary_socket" -p "$primary_port" -U postgres \
    -R -X stream -c fast --no-sync >"$root/basebackup.log" 2>&1 || {
    cat "$root/basebackup.log" >&2
    exit 1
  }
  start_server "$root"
  write_env
  ;;
stop)
  [ $# -eq 2 ] || usage
  stop_cluster "$state"
  ;;
*) usage ;;
esac
