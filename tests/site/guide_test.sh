#!/usr/bin/env bash
# guide_test.sh STAGE WORK: the guide's own start commands where a user's
# mistake or the machine would otherwise trip them quietly: deploy/serve.sh
# (what make serve runs) on a port that is taken, on a free one (the programs
# never run as root; a relative prefix is fine), and the standalone Apache of
# deploy/apache2.conf given a relative prefix. STAGE is an install prefix,
# WORK a scratch folder. Exit code 0 when every check passes, 1 otherwise,
# 77 (skipped) when lighttpd or Apache is not installed.
set -uo pipefail
export LC_ALL=C

[ $# -eq 2 ] || { echo "usage: $0 STAGE WORK" >&2; exit 2; }
stage=$(cd "$1" && pwd) || exit 2
work=$(mkdir -p "$2" && cd "$2" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=servers.sh
. "$here/servers.sh"
serve=$SITE_DEPLOY_DIR/serve.sh

for program in lighttpd apache2 curl sqlite3; do
  site_sbin "$program" >/dev/null || { echo "SKIP: $program is not installed (scripts/install-deps.sh --test)"; exit 77; }
done

serve_pid=
stop_serve() {
  [ -n "$serve_pid" ] || return 0
  kill -TERM "$serve_pid" 2>/dev/null
  wait "$serve_pid" 2>/dev/null
  serve_pid=
}
trap 'stop_serve; site_cleanup' EXIT
trap 'exit 130' INT TERM
rm -rf "${work:?}"/*

expect_has() {  # what file text
  grep -qF -- "$3" "$2" || fail "$1" "missing: $3" "in $2: $(head -c 600 "$2")"
}

# The prefix serve.sh is given: a copy with the probe, which answers the
# user id the programs run as.
site_init || exit 1
site_copy_prefix "$stage" || exit 1
SITE_TOKEN="serve $$ $RANDOM"
site_write_probe

printf -- '--- serve.sh on a port that is taken\n'
site_start lighttpd "$stage" "$work/taken" || exit 1
taken=${SITE_URL##*:}
(cd "$SITE_ROOT" && timeout 20 "$serve" prefix "$taken") >"$work/taken.out" 2>"$work/taken.err"
status=$?
[ "$status" -eq 1 ] || fail "serve.sh on a taken port: exit code 1" "got $status"
expect_has "serve.sh on a taken port: says so" "$work/taken.err" "port $taken of 127.0.0.1 is in use"
! grep -q Serving "$work/taken.out" || fail "serve.sh on a taken port: promises no URLs" "$(cat "$work/taken.out")"
site_stop_all

# serve_on_free_port MODE [DATABASE]: serve.sh from SITE_ROOT with the
# relative prefix "prefix", and DATABASE (relative to SITE_ROOT) as the
# database when given.
serve_on_free_port() {
  local mode=$1 database=${2:-}
  printf -- '--- serve.sh on a free port, from a relative prefix (%s%s)\n' "$mode" "${database:+, database $database}"
  local attempt
  ready=
  # A port found free can be taken by another server before serve.sh binds
  # it (site tests run side by side); serve.sh then says so and ends, and
  # the test takes another port.
  for attempt in 1 2 3; do
    port=$(free_port) || exit 1
    (cd "$SITE_ROOT" && TALVINOR_SERVE_MODE=$mode TALVINOR_ALIAS_DBDEMOS=$database exec "$serve" prefix "$port") \
      >"$work/serve.out" 2>"$work/serve.err" &
    serve_pid=$!
    url=http://127.0.0.1:$port
    for ((i = 0; i < 150; i++)); do
      kill -0 "$serve_pid" 2>/dev/null || break
      if [ "$(curl -s --max-time 2 "$url/cgi-bin/site-probe" | head -n 1)" = "$SITE_TOKEN" ]; then
        ready=1
        break
      fi
      sleep 0.1
    done
    if [ -n "$ready" ] || ! grep -q "port $port of 127.0.0.1 is in use" "$work/serve.err"; then
      break
    fi
    wait "$serve_pid" 2>/dev/null || true
  done
  if [ -z "$ready" ]; then
    fail "serve.sh does not serve on port $port" "$(cat "$work/serve.out" "$work/serve.err")"
  else
    expect_has "serve.sh: prints the home page's URL" "$work/serve.out" "$url/cgi-bin/talvinor/"
    uid=$(SITE_URL=$url site_program_uid)
    if [ "$uid" != "$SITE_UID" ] || [ "$uid" = 0 ]; then
      fail "serve.sh: the programs run as $SITE_USER (uid $SITE_UID), never as root" "they run as uid ${uid:-?}"
    fi
    # lighttpd itself, a child of serve.sh.
    lighttpd_uid=$(site_tree "$serve_pid" | awk 'NR > 1 && $3 == "lighttpd" { print $2 }')
    [ "$lighttpd_uid" = "$SITE_UID" ] || fail "serve.sh: lighttpd runs as $SITE_USER" "it runs as uid ${lighttpd_uid:-?}"
    # In the FastCGI mode, lighttpd's children serve Talvinor, as the user.
    # Counted before any Talvinor request: a CGI process that has just
    # answered may not have ended yet.
    local talvinors
    talvinors=$(site_tree "$(site_tree "$serve_pid" | awk 'NR > 1 && $3 == "lighttpd" { print $1 }')" |
      awk -v uid="$SITE_UID" 'NR > 1 && $3 == "talvinor" && $2 == uid' | wc -l)
    if [ "$mode" = fastcgi ]; then
      [ "$talvinors" -ge 1 ] || fail "serve.sh fastcgi: lighttpd runs Talvinor's FastCGI processes as $SITE_USER"
    else
      [ "$talvinors" -eq 0 ] || fail "serve.sh cgi: no Talvinor process outside a request" "$talvinors running"
    fi
    status=$(curl -s -o "$work/home.html" -w '%{http_code}' "$url/cgi-bin/talvinor/")
    [ "$status" = 200 ] || fail "serve.sh: Talvinor's home page" "status $status"
    expect_has "serve.sh: Talvinor's home page" "$work/home.html" "Number of hits from this browser  = 1"
    # The banner names the database served, a relative one as an absolute
    # path, and the pages read it.
    if [ -n "$database" ]; then
      expect_has "serve.sh: the banner names the database" "$work/serve.out" "  database: $SITE_ROOT/$database"
      status=$(curl -s -o "$work/customers.html" -w '%{http_code}' "$url/cgi-bin/talvinor/customerlist")
      [ "$status" = 200 ] || fail "serve.sh with a relative database: the customer list" "status $status"
      expect_has "serve.sh with a relative database: the pages read it" "$work/customers.html" "Other Divers"
    else
      expect_has "serve.sh: the banner names the sample database" "$work/serve.out" \
        "/share/talvinor/dbdemos.sqlite (the sample database)"
    fi
    copy=$(sed -n 's/.*from a copy of .* in \(.*\)\/prefix$/\1/p' "$work/serve.out")
    rm -rf "$SITE_ROOT/prefix/serve-state"
    stop_serve
    [ -z "$copy" ] || [ ! -e "$copy" ] || fail "serve.sh: removes its copy when it stops" "$copy is still there"
    # Run as root, the logs of the removed copy are kept, and serve.sh says
    # where.
    if [ -n "$copy" ]; then
      expect_has "serve.sh as root: says where the logs are" "$work/serve.out" \
        "serve: the logs are in $SITE_ROOT/prefix/serve-state"
      [ -s "$SITE_ROOT/prefix/serve-state/access.log" ] || fail "serve.sh as root: keeps the logs when it stops"
    fi
  fi
}
serve_on_free_port cgi
serve_on_free_port fastcgi
# A database of its own, given by a path relative to the folder serve.sh is
# started in: the sample with one customer renamed, readable by the user the
# programs run as.
mkdir -p "$SITE_ROOT/data"
cp "$stage/share/talvinor/dbdemos.sqlite" "$SITE_ROOT/data/other.sqlite"
sqlite3 "$SITE_ROOT/data/other.sqlite" "UPDATE customer SET Company = 'Other Divers' WHERE rowid = 1"
chmod -R go+rX "$SITE_ROOT/data"
serve_on_free_port cgi data/other.sqlite
(cd "$SITE_ROOT" && TALVINOR_ALIAS_DBDEMOS=data/none.sqlite "$serve" prefix "$(free_port)") >/dev/null 2>"$work/nodb.err"
status=$?
[ "$status" -eq 1 ] || fail "serve.sh with a missing database: exit code 1" "got $status"
expect_has "serve.sh with a missing database: says so" "$work/nodb.err" \
  "no readable file $SITE_ROOT/data/none.sqlite (TALVINOR_ALIAS_DBDEMOS)"
TALVINOR_SERVE_MODE=fast "$serve" "$stage" "$(free_port)" >/dev/null 2>"$work/mode.err"
status=$?
[ "$status" -eq 2 ] || fail "serve.sh with an unknown mode: exit code 2" "got $status"
expect_has "serve.sh with an unknown mode: says so" "$work/mode.err" "the mode is cgi or fastcgi, not 'fast'"

printf -- '--- the standalone Apache from a relative prefix\n'
mkdir -p "$SITE_ROOT/apache/htdocs"
(cd "$SITE_ROOT" && TALVINOR_PREFIX=prefix TALVINOR_PORT=$(free_port) TALVINOR_STATE=$SITE_ROOT/apache \
  TALVINOR_USER=$SITE_USER TALVINOR_GROUP=$SITE_GROUP "$(site_sbin apache2)" -t -f "$SITE_DEPLOY_DIR/apache2.conf") \
  >"$work/apache.out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "Apache refuses a relative prefix" "$(cat "$work/apache.out")"
expect_has "Apache says the prefix must be absolute" "$work/apache.out" \
  "TALVINOR_PREFIX=prefix: no lib/cgi-bin/talvinor there; the prefix must be the absolute path"

# lighttpd started by root from the guide's configurations would run the
# programs as root: both refuse, already in the configuration test.
if [ "$(id -u)" -eq 0 ]; then
  printf -- '--- lighttpd started as root\n'
  for conf in lighttpd.conf lighttpd-fastcgi.conf; do
    TALVINOR_PREFIX=$SITE_ROOT/prefix TALVINOR_PORT=$(free_port) TALVINOR_STATE=$SITE_ROOT/apache \
      TALVINOR_ALIAS_DBDEMOS= "$(site_sbin lighttpd)" -tt -f "$SITE_DEPLOY_DIR/$conf" >"$work/root-$conf.out" 2>&1
    status=$?
    [ "$status" -ne 0 ] || fail "lighttpd with $conf refuses to start as root" "$(cat "$work/root-$conf.out")"
    expect_has "lighttpd with $conf says why it refuses" "$work/root-$conf.out" "lighttpd must not run as root here"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed checks (output in $work)"
  exit 1
fi
echo "the guide's start commands behave as they should"
