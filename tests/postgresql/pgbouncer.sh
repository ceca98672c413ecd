#!/usr/bin/env bash
# pgbouncer in front of a cluster of cluster.sh, pooling in transaction mode
# as a web node's pooler does, for the tests.
#   pgbouncer.sh start STATE PRIMARY_ENV [INI]
#                                          starts it in front of the cluster
#                                          whose env file is PRIMARY_ENV; with
#                                          INI, from that configuration with
#                                          its words in at-signs filled in, as
#                                          a web node's (deploy/postgresql/
#                                          pgbouncer.ini): its folder, port,
#                                          the server, auth_type trust and an
#                                          auth file naming talvinor
#   pgbouncer.sh stop STATE                stops it, removes its folder
# It runs as the user that runs the clusters (nobody when the tests run as
# root: pgbouncer refuses root) from a fresh folder under /tmp, listens on
# 127.0.0.1 on a free port (free_port.sh) and on a Unix socket of its
# own, and lets the roles postgres and talvinor in without a password
# (auth_type trust, the roles listed in its auth file). STATE/env holds
#   BOUNCER_PORT=... BOUNCER_SOCKET=... BOUNCER_ROOT=... BOUNCER_PIDFILE=...
# and STATE/uri the reader talvinor's URI of dbdemos through it (socket),
# STATE/tcp_uri the same over 127.0.0.1.
set -euo pipefail
# shellcheck source=../support/free_port.sh
. "$(dirname "$0")/../support/free_port.sh"
usage() {
  echo "usage: $0 start STATE PRIMARY_ENV [INI] | stop STATE" >&2
  exit 2
}
[ $# -ge 2 ] || usage
command=$1
state=$2

# shellcheck source=owner.sh
. "$(dirname "$0")/owner.sh"

stop_bouncer() {
  local env_file=$1/env
  [ -f "$env_file" ] || return 0
  local BOUNCER_ROOT="" BOUNCER_PIDFILE=""
  # shellcheck disable=SC1090
  . "$env_file"
  BOUNCER_PIDFILE=${BOUNCER_PIDFILE:-$BOUNCER_ROOT/pid}
  case $BOUNCER_ROOT in
  /tmp/talvinor-pgbouncer.*)
    if [ -f "$BOUNCER_PIDFILE" ]; then
      local pid
      pid=$(cat "$BOUNCER_PIDFILE")
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$BOUNCER_ROOT"
    ;;
  esac
  rm -f "$env_file" "$1/uri" "$1/tcp_uri"
}

case $command in
start)
  [ $# -eq 3 ] || [ $# -eq 4 ] || usage
  recipe=${4:-}
  [ -z "$recipe" ] || [ -f "$recipe" ] || { echo "no configuration $recipe" >&2; exit 1; }
  command -v pgbouncer >/dev/null || [ -x /usr/sbin/pgbouncer ] || {
    echo "pgbouncer is missing (scripts/install-deps.sh --test)" >&2
    exit 1
  }
  bouncer=$(command -v pgbouncer || echo /usr/sbin/pgbouncer)
  [ -f "$3" ] || { echo "no primary's env file $3 (cluster.sh start first)" >&2; exit 1; }
  stop_bouncer "$state"
  primary_port=$(sed -n 's/^PGPORT=//p' "$3")
  primary_socket=$(sed -n 's/^PGSOCKET=//p' "$3")
  pgbin=$(sed -n 's/^PGBIN=//p' "$3")
  root=$(mktemp -d /tmp/talvinor-pgbouncer.XXXXXXXX)
  chmod 755 "$root"
  if [ -n "$recipe" ]; then
    # The node's instance keeps its socket, pid file and log in its folder.
    socket=$root pidfile=$root/pgbouncer.pid log=$root/pgbouncer.log
    printf '"talvinor" ""\n' >"$root/users"
  else
    socket=$root/socket pidfile=$root/pid log=$root/log
    mkdir "$socket"
    printf '"postgres" ""\n"talvinor" ""\n' >"$root/users"
  fi
  [ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$root"
  started=""
  for _ in $(seq 20); do
    port=$(free_port)
    if [ -n "$recipe" ]; then
      sed -e "s|@STATE@|$root|g" -e "s|@LISTEN_PORT@|$port|g" -e "s|@SERVER_HOST@|$primary_socket|g" \
        -e "s|@SERVER_PORT@|$primary_port|g" -e "s|@AUTH_TYPE@|trust|g" -e "s|@AUTH_FILE@|$root/users|g" \
        "$recipe" >"$root/pgbouncer.ini"
      probe=(-U talvinor -d dbdemos -c 'SELECT 1')
    else
      probe=(-U postgres -d pgbouncer -c 'SHOW VERSION')
      cat >"$root/pgbouncer.ini" <<CONF
[databases]
* = host=$primary_socket port=$primary_port

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir = $root/socket
auth_type = trust
auth_file = $root/users
pool_mode = transaction
admin_users = postgres
logfile = $root/log
pidfile = $root/pid
ignore_startup_parameters = extra_float_digits
CONF
    fi
    [ "$(id -u)" != 0 ] || chown nobody:nogroup "$root/pgbouncer.ini"
    rm -f "$log"
    as_owner "$bouncer" -d -q "$root/pgbouncer.ini" || true
    for _ in $(seq 100); do
      # Its own console answers without a server behind it; a node's
      # instance, which has no console users, answers the reader.
      if PGCONNECT_TIMEOUT=2 "$pgbin/psql" -X -q -A -t -h "$socket" -p "$port" "${probe[@]}" >/dev/null 2>&1; then
        started=yes
        break
      fi
      grep -q "Address already in use" "$log" 2>/dev/null && break
      sleep 0.05
    done
    [ -n "$started" ] && break
    if ! grep -q "Address already in use" "$log" 2>/dev/null; then
      echo "pgbouncer in $root did not start; its log:" >&2
      cat "$log" >&2 || true
      [ -f "$pidfile" ] && kill -TERM "$(cat "$pidfile")" 2>/dev/null
      rm -rf "$root"
      exit 1
    fi
  done
  [ -n "$started" ] || { echo "no free port for pgbouncer after 20 attempts" >&2; rm -rf "$root"; exit 1; }
  mkdir -p "$state"
  {
    echo "BOUNCER_PORT=$port"
    echo "BOUNCER_SOCKET=$socket"
    echo "BOUNCER_ROOT=$root"
    echo "BOUNCER_PIDFILE=$pidfile"
    echo "BOUNCER_RUNAS=$owner"
  } >"$state/env"
  echo "postgresql://talvinor@/dbdemos?host=$socket&port=$port" >"$state/uri"
  echo "postgresql://talvinor@127.0.0.1:$port/dbdemos" >"$state/tcp_uri"
  ;;
stop)
  [ $# -eq 2 ] || usage
  stop_bouncer "$state"
  ;;
*) usage ;;
esac
