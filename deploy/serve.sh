#!/usr/bin/env bash
# serve.sh PREFIX [PORT]: serves the programs installed in PREFIX through
# lighttpd on 127.0.0.1:PORT (8080 by default), in the foreground until
# Ctrl-C. Logs, pid file and the small document root go to PREFIX/serve-state.
# TALVINOR_ALIAS_DBDEMOS=/path/file.sqlite in the environment points Talvinor
# at that database in place of the sample one.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PREFIX [PORT]" >&2; exit 2; }
prefix=$(cd "$1" && pwd)
port=${2:-8080}
here=$(cd "$(dirname "$0")" && pwd)

case $port in
  '' | *[!0-9]*) echo "serve: the port must be a number, not '$port'" >&2; exit 2 ;;
esac
[ -d "$prefix/lib/cgi-bin" ] || { echo "serve: nothing installed in $prefix/lib/cgi-bin" >&2; exit 1; }
lighttpd=$(PATH=$PATH:/usr/sbin:/sbin command -v lighttpd) ||
  { echo "serve: lighttpd is not installed (scripts/install-deps.sh)" >&2; exit 1; }

state=$prefix/serve-state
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
export TALVINOR_ALIAS_DBDEMOS=${TALVINOR_ALIAS_DBDEMOS-} ASAN_OPTIONS=${ASAN_OPTIONS-} UBSAN_OPTIONS=${UBSAN_OPTIONS-}
"$lighttpd" -tt -f "$here/lighttpd.conf" >/dev/null

cat <<EOF_URLS
Serving $prefix/lib/cgi-bin/ on 127.0.0.1:$port (Ctrl-C stops; logs in $state)
  http://127.0.0.1:$port/cgi-bin/talvinor/
  http://127.0.0.1:$port/cgi-bin/pindrel/some/path?x=1
EOF_URLS
exec "$lighttpd" -D -f "$here/lighttpd.conf"
