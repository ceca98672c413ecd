#!/usr/bin/env bash
# run.sh: the one way into the benchmarks of bench/ (what `make bench` runs).
#
#   run.sh BUILD_DIR [CASE...]        the CGI requests against the floor
#                                     (cgi/requests.sh)
#   run.sh QUESTION/NAME ARGS...      the benchmark bench/QUESTION/NAME.sh,
#                                     e.g. run.sh fastcgi/wrk build
#   run.sh list                       every script of the questions, one a line
#
# bench/README.md says what each one answers, prints and takes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CASE...] | QUESTION/NAME ARGS... | list" >&2; exit 2; }
if [ "$1" = list ]; then
  (cd "$here" && find . -mindepth 2 -name '*.sh' ! -path './common/*' | sed -e 's|^\./||' -e 's|\.sh$||' | sort)
  exit 0
fi
case $1 in
  */*)
    if [ -f "$here/$1.sh" ]; then
      script=$here/$1.sh
      shift
      exec bash "$script" "$@"
    fi
    ;;
esac
exec bash "$here/cgi/requests.sh" "$@"
