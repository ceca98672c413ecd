#!/usr/bin/env bash
# serve.sh PREFIX [PORT]: serves the programs installed in PREFIX through
# lighttpd on 127.0.0.1:PORT (8080 by default), in the foreground until
# Ctrl-C. Logs, pid file and the small document root go to PREFIX/serve-state.
# TALVINOR_ALIAS_DBDEMOS=/path/file.sqlite in the environment points Talvinor
# at that database in place of the sample one; a relative path is taken from
# the folder serve.sh is started in. TALVINOR_SERVE_MODE=fastcgi
# serves Talvinor as a FastCGI application (lighttpd-fastcgi.conf) instead of
# as a CGI program (cgi, the default).
#
# Started as root, it never runs lighttpd or the programs as root: they run
# as www-data (TALVINOR_SERVE_USER names another user), from a copy of PREFIX
# in a temporary folder that user can read, with the logs beside it; the
# folder is removed when the server stops, its logs kept in
# PREFIX/serve-state.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PREFIX [PORT]" >&2; exit 2; }
prefix=$(cd "$1" && pwd)
installed=$prefix
port=${2:-8080}
here=$(cd "$(dirname "$0")" && pwd)

mode=${TALVINOR_SERVE_MODE:-cgi}
case $mode in
  cgi) config=$here/lighttpd.conf ;;
  fastcgi) config=$here/lighttpd-fastcgi.conf ;;
  *) echo "serve: the mode is cgi or fastcgi, not '$mode' (make serve MODE=fastcgi)" >&2; exit 2 ;;
esac

case $port in
  '' | *[!0-9]*) echo "serve: the port must be a number, not '$port'" >&2; exit 2 ;;
esac
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "serve: the port must be from 1 to 65535, not $port" >&2
  exit 2
fi
[ -d "$prefix/lib/cgi-bin" ] || { echo "serve: nothing installed in $prefix/lib/cgi-bin" >&2; exit 1; }
# The programs run in another folder than this one: a relative database path
# would be looked for there.
database=${TALVINOR_ALIAS_DBDEMOS-}
if [ -n "$database" ]; then
  [ "${database#/}" != "$database" ] || database=$PWD/$database
  if [ ! -f "$database" ] || [ ! -r "$database" ]; then
    echo "serve: there is no readable file $database (TALVINOR_ALIAS_DBDEMOS)" >&2
    exit 1
  fi
fi
lighttpd=$(PATH=$PATH:/usr/sbin:/sbin command -v lighttpd) ||
  { echo "serve: lighttpd is not installed (scripts/install-deps.sh)" >&2; exit 1; }
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "serve: port $port of 127.0.0.1 is in use: another program listens there. Stop it or choose another port (make serve PORT=8090)." >&2
  exit 1
fi

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=${TALVINOR_SERVE_USER:-www-data}
  uid=$(id -u "$user" 2>/dev/null) || { echo "serve: there is no user $user to run lighttpd as (TALVINOR_SERVE_USER)" >&2; exit 1; }
  [ "$uid" -ne 0 ] || { echo "serve: TALVINOR_SERVE_USER must not be root" >&2; exit 1; }
  if [ "$port" -lt 1024 ]; then
    echo "serve: lighttpd runs as $user, which may not listen on port $port: choose a port from 1024 up" >&2
    exit 1
  fi
  as_user=(setpriv --reuid="$uid" --regid="$(id -g "$user")" --init-groups --)
  if [ -n "$database" ] && ! "${as_user[@]}" test -r "$database"; then
    echo "serve: $user cannot read $database (TALVINOR_ALIAS_DBDEMOS)" >&2
    exit 1
  fi
  root=$(mktemp -d "${TMPDIR:-/tmp}/talvinor-serve.XXXXXX")
  # The logs outlive the temporary folder: they go where serve.sh keeps them
  # when it is not run as root.
  # shellcheck disable=SC2317 # run from the EXIT trap
  keep_logs() {
    local logs=$installed/serve-state
    if [ -n "$(ls "$root"/state/*.log 2>/dev/null)" ] && mkdir -p "$logs" && cp "$root"/state/*.log "$logs/"; then
      echo "serve: the logs are in $logs"
    fi
    rm -rf "$root"
  }
  trap keep_logs EXIT
  chmod 755 "$root"
  mkdir "$root/prefix"
  cp -R "$prefix/lib" "$prefix/share" "$root/prefix/"
  chmod -R u+rwX,go+rX,go-w "$root/prefix"
  "${as_user[@]}" test -x "$root/prefix/lib/cgi-bin" ||
    { echo "serve: $user cannot reach $root; set TMPDIR to a folder it can" >&2; exit 1; }
  echo "serve: started as root; lighttpd and the programs run as $user, from a copy of $prefix in $root/prefix"
  prefix=$root/prefix
  state=$root/state
  mkdir -p "$state"
  chown "$uid:$(id -g "$user")" "$state"
else
  state=$prefix/serve-state
fi

mkdir -p "$state/htdocs"
cat >"$state/htdocs/index.html" <<'HTML'
<!DOCTYPE html>
<html><head><title>Talvinor and Pindrel</title></head>
<body>
<h1>Talvinor and Pindrel</h1>
<ul>
<li><a href="/cgi-bin/talvinor/">Talvinor</a>, the demonstration application</li>
<li><a href="/cgi-bin/pindrel/some/path?x=1">Pindrel</a>, the CGI test script</li>
</ul>
</body></html>
HTML

export TALVINOR_PREFIX=$prefix TALVINOR_PORT=$port TALVINOR_STATE=$state
# lighttpd.conf hands these on to the programs and needs them defined.
export TALVINOR_ALIAS_DBDEMOS=$database ASAN_OPTIONS=${ASAN_OPTIONS-} UBSAN_OPTIONS=${UBSAN_OPTIONS-}
"${as_user[@]}" "$lighttpd" -tt -f "$config" >/dev/null

served=${database:-$prefix/share/talvinor/dbdemos.sqlite (the sample database)}
cat <<EOF_URLS
Serving $prefix/lib/cgi-bin/ ($mode) on 127.0.0.1:$port (Ctrl-C stops; logs in $state)
  database: $served
  http://127.0.0.1:$port/cgi-bin/talvinor/
  http://127.0.0.1:$port/cgi-bin/pindrel/some/path?x=1
EOF_URLS
# lighttpd runs as a child, so that the temporary folder goes when it ends;
# Ctrl-C or TERM stops it.
"${as_user[@]}" "$lighttpd" -D -f "$config" &
server=$!
trap 'kill -TERM "$server" 2>/dev/null || true' INT TERM
status=0
wait "$server" || status=$?
while kill -0 "$server" 2>/dev/null; do
  status=0
  wait "$server" || status=$?
done
exit "$status"
