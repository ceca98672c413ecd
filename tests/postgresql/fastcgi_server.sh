#!/bin/sh
# Starts or stops the long-lived FastCGI talvinor-postgresql of the third
# run (support/run_cgi.h), its alias DBDEMOS naming the fixture's server copy.
#   fastcgi_server.sh start STATE PROGRAM   spawn-fcgi starts PROGRAM on STATE/fastcgi/socket
#   fastcgi_server.sh stop STATE            as the FastCGI mirror stops its process
set -eu
here=$(cd "$(dirname "$0")" && pwd)
state=$2
case $1 in
start)
  command -v spawn-fcgi >/dev/null || { echo "spawn-fcgi is needed (scripts/install-deps.sh --test)" >&2; exit 1; }
  folder=$state/fastcgi
  if [ -f "$folder/pid" ]; then kill -KILL "$(cat "$folder/pid")" 2>/dev/null || true; fi
  rm -rf "$folder"
  mkdir -p "$folder"
  # As the mirror's, the environment is empty but for the alias: the
  # process may reach the server its own alias names, and only that one.
  env -i TALVINOR_ALIAS_DBDEMOS="$(head -n 1 "$state/uri")" \
    spawn-fcgi -s "$folder/socket" -P "$folder/pid" -- "$3" >/dev/null
  ;;
stop) exec "$here/../program/fastcgi_mirror.sh" stop "$state/fastcgi" ;;
*) echo "usage: $0 start STATE PROGRAM | stop STATE" >&2; exit 2 ;;
esac
