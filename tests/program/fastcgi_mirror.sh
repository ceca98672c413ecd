#!/bin/sh
# Starts or stops the long-lived FastCGI talvinor that the mirrored
# whole-program tests send every request to as well (support/run_cgi.cpp).
#   fastcgi_mirror.sh start FOLDER PROGRAM   spawn-fcgi starts PROGRAM on FOLDER/socket
#   fastcgi_mirror.sh stop FOLDER            SIGTERM; fails when the process
#                                            had already died or does not end
set -eu
folder=$2
case $1 in
start)
  command -v spawn-fcgi >/dev/null || { echo "spawn-fcgi is needed (scripts/install-deps.sh --test)" >&2; exit 1; }
  if [ -f "$folder/pid" ]; then kill -KILL "$(cat "$folder/pid")" 2>/dev/null || true; fi
  rm -rf "$folder"
  mkdir -p "$folder"
  # The process environment is empty, as a CGI request's is apart from its
  # own variables: whatever a request leaves behind would show. Only an alias
  # for a database in /tmp, where the tests make theirs: the confined process
  # may then read the databases that the requests name there.
  env -i TALVINOR_ALIAS_FIXTURES=/tmp/fixtures.sqlite spawn-fcgi -s "$folder/socket" -P "$folder/pid" -- "$3" >/dev/null
  ;;
stop)
  pid=$(cat "$folder/pid")
  # Ended, or a zombie that nobody has reaped yet.
  running() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"; }
  if ! running "$pid"; then echo "the FastCGI process $pid had ended during the tests" >&2; exit 1; fi
  kill -TERM "$pid"
  for _ in $(seq 100); do
    running "$pid" || { rm -rf "$folder"; exit 0; }
    sleep 0.1
  done
  echo "the FastCGI process $pid did not end on SIGTERM" >&2
  kill -KILL "$pid"
  exit 1
  ;;
esac
