# shellcheck shell=bash
# Starting and stopping the real web servers for the site tests. Sourced by
# the test drivers; bash only.
#
#   site_start SERVER PREFIX STATE [DATABASE]
#       starts a server on a free loopback port, serving the programs of
#       PREFIX/lib/cgi-bin/ under /cgi-bin/, and sets SITE_URL to
#       http://127.0.0.1:PORT once it answers. SERVER is one of
#         lighttpd, apache, nginx   the complete servers of deploy/ (nginx
#                                   with fcgiwrap), started as their heads say
#         lighttpd-fastcgi, apache-fastcgi, nginx-fastcgi
#                                   the same with Talvinor as a FastCGI
#                                   application: lighttpd starts its
#                                   processes (bin-path), spawn-fcgi starts
#                                   them for Apache's mod_proxy_fcgi and nginx
#         lighttpd-system, apache-system, nginx-system
#                                   a copy of Debian's own configuration in
#                                   /etc, with the steps of deploy/README.md
#                                   for a system server followed on the copy
#         lighttpd-system-fastcgi, apache-system-fastcgi, nginx-system-fastcgi
#                                   the same with the FastCGI steps, Talvinor's
#                                   pool started as its service unit runs it
#       DATABASE, when given, is the file Talvinor reads in place of the
#       sample database; it must be readable by SITE_USER (put it into
#       SITE_ROOT). Fails (after printing the server's logs) when the server
#       does not come up. The server's logs are kept in STATE.
#   site_processes
#       prints "PID UID NAME" for every process of the servers started so far
#       and their children.
#   site_cleanup
#       stops every server started so far, by the process ids recorded at
#       start, waiting for each to end, keeps their logs and removes
#       SITE_ROOT. The drivers run it from an EXIT trap, so no server
#       outlives a test on any path. site_stop_all only stops the servers.
#
# No server runs the programs as root. Run by root (as CI is), the servers
# and the programs run as www-data (SITE_USER): lighttpd, nginx and fcgiwrap
# are started as that user, Apache as root hands the requests to children
# that run as that user, as its configuration says. That user may not be
# able to reach the build tree (a clone in /root, say), so the servers serve
# a copy of PREFIX in SITE_ROOT, a temporary folder readable by everyone;
# their state folders live there too, owned by that user. Run by anyone
# else, everything runs as the caller.
#
# The copy holds one more CGI program, site-probe, which answers the ready
# token of the current start, the user id it runs as and the environment it
# was given: the servers are ready when it answers, and the tests check who
# the programs run as, and what a request's headers put into their
# environment, with it.

SITE_DEPLOY_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../deploy" && pwd)
# free_port: a port nothing listens on, from TALVINOR_TEST_PORTS.
# shellcheck source=../support/free_port.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/free_port.sh"
SITE_PIDS=()
SITE_KEEP=()
SITE_URL=
SITE_TOKEN=
SITE_ROOT=
SITE_PREFIX=
# The state folder of the server started last (its logs).
SITE_STATE=

# The sanitizer builds read these; the server configurations hand them on to
# the programs and need them defined, empty or not.
export ASAN_OPTIONS=${ASAN_OPTIONS-} UBSAN_OPTIONS=${UBSAN_OPTIONS-}

if [ "$(id -u)" -eq 0 ]; then
  SITE_USER=www-data
else
  SITE_USER=$(id -un)
fi
SITE_UID=$(id -u "$SITE_USER" 2>/dev/null) || SITE_UID=
SITE_GID=$(id -g "$SITE_USER" 2>/dev/null) || SITE_GID=
SITE_GROUP=$(id -gn "$SITE_USER" 2>/dev/null) || SITE_GROUP=

# fail WHAT [DETAIL...]: counts a failed check of the test that sources this
# file in failures and prints it, with each detail on a line of its own.
failures=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$1"
  shift
  [ $# -eq 0 ] || printf '     %s\n' "$@"
}

site_sbin() {
  PATH=$PATH:/usr/sbin:/sbin command -v "$1"
}

# Runs a command as SITE_USER: through setpriv when the caller is root,
# directly otherwise.
site_as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$SITE_UID" --regid="$SITE_GID" --init-groups -- "$@"
  else
    "$@"
  fi
}

# Makes SITE_ROOT, once: a fresh temporary folder that SITE_USER can read.
site_init() {
  [ -z "$SITE_ROOT" ] || return 0
  [ -n "$SITE_UID" ] || { echo "site: there is no user $SITE_USER to run the servers as" >&2; return 1; }
  SITE_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/talvinor-site.XXXXXX") || return 1
  chmod 755 "$SITE_ROOT"
  site_as_user test -r "$SITE_ROOT" -a -x "$SITE_ROOT" ||
    { echo "site: $SITE_USER cannot read $SITE_ROOT; set TMPDIR to a folder it can reach" >&2; return 1; }
}

# Copies the install prefix into SITE_ROOT/prefix, once, readable by
# everyone; site_write_probe puts the probe beside the programs.
site_copy_prefix() {
  [ -z "$SITE_PREFIX" ] || return 0
  SITE_PREFIX=$SITE_ROOT/prefix
  cp -R "$1" "$SITE_PREFIX" || return 1
  chmod -R u+rwX,go+rX,go-w "$SITE_PREFIX"
}

# Writes the probe for the token of this start.
site_write_probe() {
  local probe=$SITE_PREFIX/lib/cgi-bin/site-probe
  {
    echo '#!/bin/sh'
    printf "printf 'Content-Type: text/plain\\r\\n\\r\\n%%s\\n' '%s'\n" "$SITE_TOKEN"
    echo 'id -u'
    # The environment as the server made it, a variable given twice included.
    echo "tr '\\0' '\\n' </proc/\$\$/environ"
  } >"$probe"
  chmod 755 "$probe"
}

# The user id the programs run as, as the probe answers it through the
# server at SITE_URL; empty when it does not answer.
site_program_uid() {
  curl -s --max-time 10 "$SITE_URL/cgi-bin/site-probe" | sed -n 2p
}

# site_spawn [--user] COMMAND...: runs a command in the background, with the
# umask SITE_UMASK when set, and records its process id; with --user as
# SITE_USER. The command gets a session of its own: Apache's parent signals
# its whole process group when it stops, which would otherwise take the test
# down with it. (A background child of a script is no group leader, so setsid
# execs in place, as setpriv does, and the id is the server's own.)
site_spawn() {
  local as=() mask
  mask=${SITE_UMASK:-$(umask)}
  if [ "$1" = --user ]; then
    shift
    [ "$(id -u)" -ne 0 ] || as=(setpriv --reuid="$SITE_UID" --regid="$SITE_GID" --init-groups --)
  fi
  (umask "$mask" && exec setsid "${as[@]}" "$@") &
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

# Waits until the server at URL answers the probe with the token of this
# start, for at most 15 s: the token tells our server apart from anything
# else that may have taken the port first. Fails at once when the process PID
# has ended.
site_wait_ready() {
  local pid=$1 url=$2 token=$3 i
  for ((i = 0; i < 150; i++)); do
    site_alive "$pid" || return 1
    [ "$(curl -s --max-time 2 "$url/cgi-bin/site-probe" | head -n 1)" != "$token" ] || return 0
    sleep 0.1
  done
  return 1
}

# Waits until the unix socket PATH exists, for at most 5 s.
site_wait_socket() {
  local pid=$1 path=$2 i
  for ((i = 0; i < 50; i++)); do
    site_alive "$pid" || return 1
    [ ! -S "$path" ] || return 0
    sleep 0.1
  done
  return 1
}

# Prints the logs of the server whose state folder is STATE, or of every
# server started so far.
site_print_logs() {
  local log logs
  if [ $# -gt 0 ]; then logs=("$1"/*.log); else logs=("$SITE_ROOT"/state-*/*.log); fi
  for log in "${logs[@]}"; do
    if [ ! -s "$log" ] || [ "${log##*/}" = access.log ]; then continue; fi
    echo "--- $log" >&2
    tail -n 40 "$log" >&2
  done
}

# The real user id of process PID, from /proc (no ps on a bare machine).
site_uid_of() {
  local key uid rest
  while read -r key uid rest; do
    [ "$key" != Uid: ] || { echo "$uid"; return 0; }
  done <"/proc/$1/status"
}

# Prints "PID UID NAME" for process PID and each of its children.
site_tree() {
  local pid=$1 stat ppid child
  site_alive "$pid" || return 0
  echo "$pid $(site_uid_of "$pid") $(cat "/proc/$pid/comm")"
  for stat in /proc/[0-9]*/stat; do
    child=${stat#/proc/}
    child=${child%/stat}
    ppid=$(cat "$stat" 2>/dev/null) || continue
    ppid=${ppid##*) }
    ppid=${ppid#* }
    ppid=${ppid%% *}
    [ "$ppid" = "$pid" ] || continue
    echo "$child $(site_uid_of "$child" 2>/dev/null) $(cat "/proc/$child/comm" 2>/dev/null)"
  done
}

site_processes() {
  local pid
  for pid in "${SITE_PIDS[@]}"; do
    site_tree "$pid"
  done
}

site_start() {
  local server=$1 database=${4:-} keep state attempt
  site_init || return 1
  site_copy_prefix "$2" || return 1
  keep=$(mkdir -p "$3" && cd "$3" && pwd) || return 1
  state=$SITE_ROOT/state-${keep##*/}
  SITE_KEEP+=("$state|$keep")
  for attempt in 1 2 3; do
    local first=${#SITE_PIDS[@]}
    rm -rf "$state"
    mkdir -p "$state/htdocs"
    printf '<!DOCTYPE html>\n<title>Talvinor</title>\n<a href="/cgi-bin/talvinor/">Talvinor</a>\n' \
      >"$state/htdocs/index.html"
    chown -R "$SITE_UID:$SITE_GID" "$state"
    SITE_TOKEN="$server $$ $attempt $RANDOM$RANDOM"
    site_write_probe
    if "site_start_${server//-/_}" "$SITE_PREFIX" "$state" "$database"; then
      SITE_STATE=$state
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
  port=$(free_port) || return 1
  TALVINOR_PREFIX=$prefix TALVINOR_PORT=$port TALVINOR_STATE=$state TALVINOR_ALIAS_DBDEMOS=$database \
    site_spawn --user "$lighttpd" -D -f "$SITE_DEPLOY_DIR/lighttpd.conf" 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN"
}

site_start_apache() {
  local prefix=$1 state=$2 database=$3 apache port
  apache=$(site_sbin apache2) || { echo "site: apache2 is not installed" >&2; return 1; }
  port=$(free_port) || return 1
  # Started as root, Apache hands the requests to children that run as
  # SITE_USER; otherwise everything runs as the caller and User is ignored.
  local define=()
  [ -z "$database" ] || define=(-C "Define TALVINOR_DATABASE $database")
  TALVINOR_PREFIX=$prefix TALVINOR_PORT=$port TALVINOR_STATE=$state \
    TALVINOR_USER=$SITE_USER TALVINOR_GROUP=$SITE_GROUP \
    site_spawn "$apache" -DFOREGROUND "${define[@]}" -f "$SITE_DEPLOY_DIR/apache2.conf" 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN"
}

# site_start_fcgiwrap STATE MODE: fcgiwrap as SITE_USER on the unix socket
# STATE/fcgiwrap.socket, created with MODE (from the umask). fcgiwrap runs
# any program it is asked to, so only nginx's user may open its socket. -f
# sends the programs' standard error to nginx's error log, as Debian's
# fcgiwrap service does.
site_start_fcgiwrap() {
  local state=$1 mode=$2 fcgiwrap
  fcgiwrap=$(site_sbin fcgiwrap) || { echo "site: fcgiwrap is not installed" >&2; return 1; }
  SITE_FCGIWRAP_SOCKET=$state/fcgiwrap.socket
  SITE_UMASK=$(printf '%03o' $((0777 & ~8#$mode))) \
    site_spawn --user "$fcgiwrap" -f -s "unix:$SITE_FCGIWRAP_SOCKET" 2>>"$state/fcgiwrap.log"
  SITE_FCGIWRAP_PID=${SITE_PIDS[-1]}
  site_wait_socket "$SITE_FCGIWRAP_PID" "$SITE_FCGIWRAP_SOCKET"
}

site_start_nginx() {
  local prefix=$1 state=$2 database=$3 nginx port
  nginx=$(site_sbin nginx) || { echo "site: nginx is not installed" >&2; return 1; }
  site_start_fcgiwrap "$state" 600 || return 1
  port=$(free_port) || return 1
  # nginx reads no environment: the configuration is filled in.
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$port|g" -e "s|@STATE@|$state|g" \
    -e "s|@FCGIWRAP@|unix:$SITE_FCGIWRAP_SOCKET|g" -e "s|@DATABASE@|$database|g" \
    "$SITE_DEPLOY_DIR/nginx.conf" >"$state/nginx.conf"
  site_spawn --user "$nginx" -e "$state/error.log" -p "$state" -c "$state/nginx.conf" -g 'daemon off;' \
    2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN" || return 1
  site_alive "$SITE_FCGIWRAP_PID"
}

# --- Talvinor as a FastCGI application

# How many Talvinor processes the FastCGI servers run (several, so that the
# tests see more than one serve the site).
SITE_FASTCGI_PROCESSES=2

site_start_lighttpd_fastcgi() {
  local prefix=$1 state=$2 database=$3 lighttpd port
  lighttpd=$(site_sbin lighttpd) || { echo "site: lighttpd is not installed" >&2; return 1; }
  port=$(free_port) || return 1
  TALVINOR_PREFIX=$prefix TALVINOR_PORT=$port TALVINOR_STATE=$state TALVINOR_ALIAS_DBDEMOS=$database \
    site_spawn --user "$lighttpd" -D -f "$SITE_DEPLOY_DIR/lighttpd-fastcgi.conf" 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN"
}

# site_start_spawn_fcgi PREFIX STATE [DATABASE]: SITE_FASTCGI_PROCESSES Talvinor
# processes from spawn-fcgi as SITE_USER on the unix socket
# STATE/talvinor.socket, which only that user may open, with an empty
# environment; their process ids are recorded, so they are stopped (SIGTERM)
# with the servers. spawn-fcgi is started as the guide starts it, with -u and
# -g (and the socket's owner -U and -G): run by root, it opens the socket and
# hands it and the processes to SITE_USER; run by anyone else, it ignores
# -u and -g.
site_start_spawn_fcgi() {
  local prefix=$1 state=$2 database=${3:-} spawn pid alias=()
  # Another database is named in the processes' environment as well: the
  # confined processes read only the folders of the databases it names.
  [ -z "$database" ] || alias=(TALVINOR_ALIAS_DBDEMOS="$database")
  spawn=$(site_sbin spawn-fcgi) || { echo "site: spawn-fcgi is not installed" >&2; return 1; }
  SITE_TALVINOR_SOCKET=$state/talvinor.socket
  # Its pid file keeps one process of several: the ids are read from what it
  # says of each.
  env -i "${alias[@]}" "$spawn" -u "$SITE_USER" -g "$SITE_GROUP" -U "$SITE_USER" -G "$SITE_GROUP" \
    -s "$SITE_TALVINOR_SOCKET" -M 0600 -F "$SITE_FASTCGI_PROCESSES" -- "$prefix/lib/cgi-bin/talvinor" \
    >"$state/spawn-fcgi.log" 2>&1 || { cat "$state/spawn-fcgi.log" >&2; return 1; }
  while read -r pid; do
    SITE_PIDS+=("$pid")
  done < <(sed -n 's/^spawn-fcgi: child spawned successfully: PID: \([0-9]*\)$/\1/p' "$state/spawn-fcgi.log")
  site_wait_socket "${SITE_PIDS[-1]}" "$SITE_TALVINOR_SOCKET"
}

site_start_nginx_fastcgi() {
  local prefix=$1 state=$2 database=$3 nginx port
  nginx=$(site_sbin nginx) || { echo "site: nginx is not installed" >&2; return 1; }
  site_start_spawn_fcgi "$prefix" "$state" "$database" || return 1
  site_start_fcgiwrap "$state" 600 || return 1
  port=$(free_port) || return 1
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$port|g" -e "s|@STATE@|$state|g" \
    -e "s|@FCGIWRAP@|unix:$SITE_FCGIWRAP_SOCKET|g" -e "s|@TALVINOR@|unix:$SITE_TALVINOR_SOCKET|g" \
    -e "s|@DATABASE@|$database|g" "$SITE_DEPLOY_DIR/nginx-fastcgi.conf" >"$state/nginx.conf"
  site_spawn --user "$nginx" -e "$state/error.log" -p "$state" -c "$state/nginx.conf" -g 'daemon off;' \
    2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN" || return 1
  site_alive "$SITE_FCGIWRAP_PID"
}

site_start_apache_fastcgi() {
  local prefix=$1 state=$2 database=$3 apache port
  apache=$(site_sbin apache2) || { echo "site: apache2 is not installed" >&2; return 1; }
  site_start_spawn_fcgi "$prefix" "$state" "$database" || return 1
  port=$(free_port) || return 1
  local define=()
  [ -z "$database" ] || define=(-C "Define TALVINOR_DATABASE $database")
  TALVINOR_PREFIX=$prefix TALVINOR_PORT=$port TALVINOR_STATE=$state TALVINOR_SOCKET=$SITE_TALVINOR_SOCKET \
    TALVINOR_USER=$SITE_USER TALVINOR_GROUP=$SITE_GROUP \
    site_spawn "$apache" -DFOREGROUND "${define[@]}" -f "$SITE_DEPLOY_DIR/apache2-fastcgi.conf" 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN"
}

# --- Debian's own servers, from a copy of their configuration in /etc
#
# Each takes a copy of /etc/SERVER as the package installed it, changes only
# what a second server beside the system's one needs (a loopback port, its
# own pid file, logs and run folder in STATE), then follows the guide's
# steps for a system server on the copy, and starts it as SITE_USER.

# Set (local) by the *-system-fastcgi starts: the guide's FastCGI steps for
# a system server, with Talvinor's pool of site_start_pool.
SITE_SYSTEM_FASTCGI=

# The guide's configuration for a system server (deploy/system/FILE, or its
# FastCGI form FILE-fastcgi.conf under SITE_SYSTEM_FASTCGI), with the guide's
# prefix /opt/talvinor replaced by PREFIX, the pool's socket by
# SITE_TALVINOR_SOCKET and, when DATABASE is given, its line for another
# database turned on.
site_system_snippet() {
  local file=$1 prefix=$2 database=$3 on=()
  [ -z "$SITE_SYSTEM_FASTCGI" ] || file=${file%.conf}-fastcgi.conf
  [ -z "$database" ] || on=(-e "/TALVINOR_ALIAS_DBDEMOS/s|^\\([[:space:]]*\\)#[[:space:]]*|\\1|" \
    -e "s|/srv/data/customers.sqlite|$database|")
  sed -e "s|/opt/talvinor|$prefix|g" -e "s|/run/talvinor/talvinor.socket|${SITE_TALVINOR_SOCKET:-}|g" "${on[@]}" \
    "$SITE_DEPLOY_DIR/system/$file"
}

# site_start_pool PREFIX STATE [DATABASE]: Talvinor's pool as its service unit
# runs it (the command of ExecStart in deploy/system/talvinor.service, with
# the program of PREFIX), as SITE_USER, on the unix socket
# STATE/talvinor.socket for that user and its group (mode 0660), which the
# socket unit would hold: spawn-fcgi makes the socket and hands it on as
# multiwatch's standard input, as systemd does. The environment is empty but
# for another database's alias, as a drop-in's Environment= would give it.
site_start_pool() {
  local prefix=$1 state=$2 database=${3:-} spawn command alias=()
  spawn=$(site_sbin spawn-fcgi) || { echo "site: spawn-fcgi is not installed" >&2; return 1; }
  [ -z "$database" ] || alias=(TALVINOR_ALIAS_DBDEMOS="$database")
  command=$(sed -n 's/^ExecStart=//p' "$SITE_DEPLOY_DIR/system/talvinor.service")
  command=${command//\/usr\/lib\/cgi-bin\/talvinor/$prefix/lib/cgi-bin/talvinor}
  SITE_TALVINOR_SOCKET=$state/talvinor.socket
  # shellcheck disable=SC2086 # the unit's command line, split into its words
  site_spawn --user env -i "${alias[@]}" "$spawn" -s "$SITE_TALVINOR_SOCKET" -M 0660 -n -- $command \
    >>"$state/pool.log" 2>&1
  site_wait_socket "${SITE_PIDS[-1]}" "$SITE_TALVINOR_SOCKET"
}

# site_apache_localize ETC STATE PORT: makes the copy ETC of /etc/apache2 a
# second server beside the system's one: SITE_USER's, on 127.0.0.1:PORT,
# with its pid file, run and lock folders and logs in STATE. Run again on the
# same copy, it moves it to another port.
site_apache_localize() {
  local etc=$1 state=$2 port=$3
  mkdir -p "$state/run" "$state/lock" "$state/lib"
  sed -i -e "s|^export APACHE_RUN_USER=.*|export APACHE_RUN_USER=$SITE_USER|" \
    -e "s|^export APACHE_RUN_GROUP=.*|export APACHE_RUN_GROUP=$SITE_GROUP|" \
    -e "s|^export APACHE_PID_FILE=.*|export APACHE_PID_FILE=$state/run/apache2.pid|" \
    -e "s|^export APACHE_RUN_DIR=.*|export APACHE_RUN_DIR=$state/run|" \
    -e "s|^export APACHE_LOCK_DIR=.*|export APACHE_LOCK_DIR=$state/lock|" \
    -e "s|^export APACHE_LOG_DIR=.*|export APACHE_LOG_DIR=$state|" "$etc/envvars"
  sed -i -e "s#^Listen \\(127\\.0\\.0\\.1:[0-9]*\\|80\\)\$#Listen 127.0.0.1:$port#" "$etc/ports.conf"
  sed -i -e "s|<VirtualHost \\*:[0-9]*>|<VirtualHost *:$port>|" "$etc/sites-available/000-default.conf"
}

# site_apache_run ETC STATE PORT: checks the configuration ETC, refusing any
# warning, and starts Apache from it in the foreground as SITE_USER.
site_apache_run() {
  local etc=$1 state=$2 port=$3 apache
  apache=$(site_sbin apache2) || { echo "site: apache2 is not installed" >&2; return 1; }
  chown -R "$SITE_UID:$SITE_GID" "$state"
  site_as_user env APACHE_CONFDIR="$etc" apache2ctl configtest >"$state/configtest.log" 2>&1 ||
    { cat "$state/configtest.log" >&2; return 1; }
  # A warning here is a mapping the guide's steps left broken (AH00671: an
  # alias hidden behind an earlier one).
  ! grep -F ':warn]' "$state/configtest.log" >&2 || return 1
  # apache2ctl start would hand over to systemd; the same start in the
  # foreground is the server with the environment of envvars.
  # shellcheck disable=SC2016 # the inner shell expands them
  site_spawn --user env APACHE_CONFDIR="$etc" bash -c '. "$APACHE_CONFDIR/envvars" && exec "$0" -d "$APACHE_CONFDIR" -DFOREGROUND' \
    "$apache" 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN"
}

site_start_apache_system() {
  local prefix=$1 state=$2 database=$3 port etc=$2/etc
  site_sbin apache2 >/dev/null || { echo "site: apache2 is not installed" >&2; return 1; }
  port=$(free_port) || return 1
  cp -a /etc/apache2 "$etc" || return 1
  site_apache_localize "$etc" "$state" "$port"
  chown -R "$SITE_UID:$SITE_GID" "$state"
  # The guide's steps; the a2* commands work on the folder APACHE_CONFDIR
  # names and keep their records in APACHE_STATE_DIRECTORY.
  site_system_snippet apache2.conf "$prefix" "$database" >"$etc/conf-available/talvinor.conf"
  local a2=(env APACHE_CONFDIR="$etc" APACHE_STATE_DIRECTORY="$state/lib")
  local modules=(cgi headers)
  [ -z "$SITE_SYSTEM_FASTCGI" ] || modules+=(proxy_fcgi)
  { "${a2[@]}" a2disconf -q serve-cgi-bin && "${a2[@]}" a2enmod -q "${modules[@]}" && "${a2[@]}" a2enconf -q talvinor; } >"$state/a2.log" 2>&1 ||
    { cat "$state/a2.log" >&2; return 1; }
  site_apache_run "$etc" "$state" "$port"
}

site_start_lighttpd_system() {
  local prefix=$1 state=$2 database=$3 lighttpd port etc=$2/etc
  lighttpd=$(site_sbin lighttpd) || { echo "site: lighttpd is not installed" >&2; return 1; }
  port=$(free_port) || return 1
  cp -a /etc/lighttpd "$etc" || return 1
  mkdir -p "$state/uploads"
  # The copy listens on 127.0.0.1 only (no [::] socket beside it).
  sed -i -e "s|/etc/lighttpd/|$etc/|g" -e "s|/var/cache/lighttpd/uploads|$state/uploads|" \
    -e "s|/var/log/lighttpd/|$state/|" -e "s|/run/lighttpd.pid|$state/lighttpd.pid|" \
    -e "s|^server.port .*|server.port = $port\nserver.bind = \"127.0.0.1\"|" \
    -e "/use-ipv6.pl/d" "$etc/lighttpd.conf"
  # The guide's steps; lighty-enable-mod works on /etc/lighttpd only, so its
  # link is made by hand.
  site_system_snippet lighttpd.conf "$prefix" "$database" >"$etc/conf-available/50-talvinor.conf"
  ln -s ../conf-available/50-talvinor.conf "$etc/conf-enabled/50-talvinor.conf"
  chown -R "$SITE_UID:$SITE_GID" "$state"
  site_as_user "$lighttpd" -tt -f "$etc/lighttpd.conf" >"$state/configtest.log" 2>&1 ||
    { cat "$state/configtest.log" >&2; return 1; }
  site_spawn --user "$lighttpd" -D -f "$etc/lighttpd.conf" 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN"
}

site_start_nginx_system() {
  local prefix=$1 state=$2 database=$3 nginx port etc=$2/etc
  nginx=$(site_sbin nginx) || { echo "site: nginx is not installed" >&2; return 1; }
  port=$(free_port) || return 1
  cp -a /etc/nginx "$etc" || return 1
  # Debian links the default site by its absolute path: the copy's links
  # point into the copy.
  local link
  while IFS= read -r link; do
    ln -sfn "$etc/$(readlink "$link" | sed -e 's|^/etc/nginx/||')" "$link"
  done < <(find "$etc" -type l -lname '/etc/nginx/*')
  # Debian's fcgiwrap service: www-data on /run/fcgiwrap.socket, mode 0660
  # for the user and group www-data; here on a socket in STATE.
  site_start_fcgiwrap "$state" 660 || return 1
  # nginx's own temporary folders (/var/lib/nginx) are root's; the copy's
  # go into STATE.
  sed -i -e "s|/etc/nginx/|$etc/|g" -e "s|^pid .*|pid $state/nginx.pid;|" -e "s|/var/log/nginx/|$state/|g" \
    -e "s|^http {|http {\\n\\tclient_body_temp_path $state/client_body;\\n\\tfastcgi_temp_path $state/fastcgi;\\n\\tproxy_temp_path $state/proxy;\\n\\tuwsgi_temp_path $state/uwsgi;\\n\\tscgi_temp_path $state/scgi;|" \
    "$etc/nginx.conf"
  sed -i -e "s|listen 80 default_server;|listen 127.0.0.1:$port default_server;|" \
    -e "/listen \\[::\\]:80 default_server;/d" "$etc/sites-available/default"
  # The guide's steps: the snippet, included in the default site's server.
  site_system_snippet nginx.conf "$prefix" "$database" |
    sed -e "s|unix:/run/fcgiwrap.socket|unix:$SITE_FCGIWRAP_SOCKET|" >"$etc/snippets/talvinor.conf"
  sed -i -e "s|^\\([[:space:]]*\\)server_name _;|&\\n\\1include snippets/talvinor.conf;|" "$etc/sites-available/default"
  grep -q 'include snippets/talvinor.conf;' "$etc/sites-available/default" ||
    { echo "site: the default site of /etc/nginx has no server_name _ line to add the include after" >&2; return 1; }
  chown -R "$SITE_UID:$SITE_GID" "$state"
  site_as_user "$nginx" -t -e "$state/error.log" -c "$etc/nginx.conf" >"$state/configtest.log" 2>&1 ||
    { cat "$state/configtest.log" >&2; return 1; }
  site_spawn --user "$nginx" -e "$state/error.log" -c "$etc/nginx.conf" -g 'daemon off;' 2>>"$state/stderr.log"
  SITE_URL=http://127.0.0.1:$port
  site_wait_ready "${SITE_PIDS[-1]}" "$SITE_URL" "$SITE_TOKEN" || return 1
  site_alive "$SITE_FCGIWRAP_PID"
}

# The system servers with Talvinor's pool: the pool first, then the server
# as above with the FastCGI configuration.
site_start_lighttpd_system_fastcgi() {
  local SITE_SYSTEM_FASTCGI=1
  site_start_pool "$@" && site_start_lighttpd_system "$@"
}

site_start_apache_system_fastcgi() {
  local SITE_SYSTEM_FASTCGI=1
  site_start_pool "$@" && site_start_apache_system "$@"
}

site_start_nginx_system_fastcgi() {
  local SITE_SYSTEM_FASTCGI=1
  site_start_pool "$@" && site_start_nginx_system "$@"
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

site_cleanup() {
  site_stop_all
  local pair
  for pair in "${SITE_KEEP[@]}"; do
    [ -d "${pair%%|*}" ] || continue
    rm -f "${pair#*|}"/*.log
    cp "${pair%%|*}"/*.log "${pair#*|}/" 2>/dev/null || true
  done
  [ -z "$SITE_ROOT" ] || rm -rf "$SITE_ROOT"
  SITE_ROOT=
}
