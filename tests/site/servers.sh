# shellcheck shell=bash
# Starting and stopping the real web servers for the site tests. Sourced by
# the test drivers; bash only.
#
#   site_start SERVER PREFIX STATE [DATABASE]
#       starts lighttpd, apache or nginx (nginx with fcgiwrap) on a free
#       loopback port, serving PREFIX/lib/cgi-bin/ under /cgi-bin/ from the
#       configurations of deploy/, with its logs and document root in STATE
#       (emptied first). DATABASE, when given, is the file Talvinor reads in
#       place of the sample database. Waits until the server answers and sets
#       SITE_URL to http://127.0.0.1:PORT. Fails (after printing the server's
#       logs) when it does not come up.
#   site_stop_all
#       stops every server started so far, by the process ids recorded at
#       start, waiting for each to end. The drivers run it from an EXIT trap,
#       so no server outlives a test on any path.

SITE_DEPLOY_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../deploy" && pwd)
SITE_PIDS=()
SITE_URL=
SITE_TOKEN=

# The sanitizer builds read these; the server configurations hand them on to
# the programs and need them defined, empty or not.
export ASAN_OPTIONS=${ASAN_OPTIONS-} UBSAN_OPTIONS=${UBSAN_OPTIONS-}

site_sbin() {
  PATH=$PATH:/usr/sbin:/sbin command -v "$1"
}

# A port in 20000..59999 on which nothing listens at 127.0.0.1 right now. A
# server started on it may still lose a race; site_start then tries again.
site_free_port() {
  local port tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "site: found no free port (tried $tries)" >&2
  return 1
}

# Runs a command in the background and records its process id. The command
# gets a session of its own: Apache's parent signals its whole process group
# when it stops, which would otherwise take the test down with it. (A
# background child of a script is no group leader, so setsid execs in place
# and the id is the server's own.)
site_spawn() {
  setsid "$@" &
  SITE_PIDS+=($!)
}

# Whether process PID still runs: a child that has ended but is not yet
# waited for still answers kill -0, so its state is looked at too.
site_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Waits until the server at URL answers with the token that site_start put
# into its document root, for at most 15 s: the token tells our server apart
# from anything else that may have taken the port first. Fails at once when
# the process PID has ended.
site_wait_ready() {
  local pid=$1 url=$2 token=$3 i
  for ((i = 0; i < 150; i++)); do
    site_alive "$pid" || return 1
    [ "$(curl -s --max-time 2 "$url/ready.txt")" != "$token" ] || return 0
    sleep 0.1
  done
  return 1
}

# Waits until something listens on 127.0.0.1:PORT, for at most 5 s.
site_wait_listening() {
  local pid=$1 port=$2 i
  for ((i = 0; i < 50; i++)); do
    site_alive "$pid" || return 1
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

site_print_logs() {
  local state=$1 log
  for log in "$state"/*.log; do
    if [ ! -s "$log" ] || [ "${log##*/}" = access.log ]; then continue; fi
    echo "--- $log" >&2
    tail -n 40 "$log" >&2
  done
}

site_start() {
  local server=$1 prefix state database=${4:-} attempt
  prefix=$(cd "$2" && pwd) || return 1
  mkdir -p "$3" && state=$(cd "$3" && pwd) || return 1
  for attempt in 1 2 3; do
    local first=${#SITE_PIDS[@]}
    rm -rf "${state:?}"/*
    mkdir -p "$state/htdocs"
    printf '<!DOCTYPE html>\n<title>Talvinor</title>\n<a href="/cgi-bin/talvinor/">Talvinor</a>\n' \
      >"$state/htdocs/index.html"
    SITE_TOKEN="$server $$ $attempt $RANDOM$RANDOM"
    echo "$SITE_TOKEN" >"$state/htdocs/ready.txt"
    if "site_start_$server" "$prefix" "$state" "$database"; then
      return 0
    fi
    site_stop_from "$first"
    # A port taken in the meantime is worth another try; anything else is not.
    grep -qiE 'address already in use|could not bind|failed to bind' "$state"/*.log 2>/dev/null || break
    echo "site: $server lost its port, trying another one (attempt $attempt)" >&2
  done
  echo "site: $server did not start" >&2
  site_print_logs "$state"
  return 1
}

site_start_lighttpd() {
  local prefix=$1 state=$2 database=$3 lighttpd port
  lighttpd=$(site_sbin lighttpd) || { echo "site: lighttpd is not installed" >&2; return 1; }
  port=$(site_free_port) || return 1
  TALVINOR_PREFIX=$prefix TALVINOR_PORT=$port TALVINOR_STATE=$state TALVINOR_ALIAS_DBDEMOS=$database \
    site_spawn "$lighttpd" -D -f "$SITE_DEPLOY_DIR/lighttpd.conf" 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN"
}

site_start_apache() {
  local prefix=$1 state=$2 database=$3 apache port user group
  apache=$(site_sbin apache2) || { echo "site: apache2 is not installed" >&2; return 1; }
  port=$(site_free_port) || return 1
  # Started as root, Apache hands the requests to children that run as
  # www-data; otherwise everything runs as the caller.
  if [ "$(id -u)" -eq 0 ]; then
    user=www-data group=www-data
  else
    user=$(id -un) group=$(id -gn)
  fi
  local define=()
  [ -z "$database" ] || define=(-C "Define TALVINOR_DATABASE $database")
  TALVINOR_PREFIX=$prefix TALVINOR_PORT=$port TALVINOR_STATE=$state TALVINOR_USER=$user TALVINOR_GROUP=$group \
    site_spawn "$apache" -DFOREGROUND "${define[@]}" -f "$SITE_DEPLOY_DIR/apache2.conf" 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN"
}

site_start_nginx() {
  local prefix=$1 state=$2 database=$3 nginx fcgiwrap port fcgi_port
  nginx=$(site_sbin nginx) || { echo "site: nginx is not installed" >&2; return 1; }
  fcgiwrap=$(site_sbin fcgiwrap) || { echo "site: fcgiwrap is not installed" >&2; return 1; }
  fcgi_port=$(site_free_port) || return 1
  site_spawn "$fcgiwrap" -s "tcp:127.0.0.1:$fcgi_port" 2>>"$state/fcgiwrap.log"
  local fcgi_pid=${SITE_PIDS[-1]}
  site_wait_listening "$fcgi_pid" "$fcgi_port" || return 1
  port=$(site_free_port) || return 1
  # nginx reads no environment: the configuration is filled in.
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$port|g" -e "s|@STATE@|$state|g" \
    -e "s|@FCGIWRAP@|127.0.0.1:$fcgi_port|g" -e "s|@DATABASE@|$database|g" \
    "$SITE_DEPLOY_DIR/nginx.conf" >"$state/nginx.conf"
  site_spawn "$nginx" -e "$state/error.log" -p "$state" -c "$state/nginx.conf" -g 'daemon off;' \
    2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN" || return 1
  # fcgiwrap that lost its port to another program has ended by now.
  site_alive "$fcgi_pid"
}

# Stops the servers in the reverse order of their start (nginx before its
# fcgiwrap): TERM, then KILL after 10 s for one that does not end.
site_stop_all() {
  site_stop_from 0
}

# Stops the processes recorded from index FIRST on.
site_stop_from() {
  local first=$1 i pid waited
  for ((i = ${#SITE_PIDS[@]} - 1; i >= first; i--)); do
    pid=${SITE_PIDS[i]}
    unset "SITE_PIDS[i]"
    kill -TERM "$pid" 2>/dev/null || continue
    for ((waited = 0; waited < 100; waited++)); do
      site_alive "$pid" || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
