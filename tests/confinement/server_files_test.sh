#!/usr/bin/env bash
# Usage: server_files_test.sh PROGRAM URI|@FILE
# Runs PROGRAM (the program that reads server databases, as a CGI program)
# on the customer list with the alias DBDEMOS naming URI (or the first line
# of FILE, such as the test cluster's uri file), under
# strace, and fails when the whole run opened, looked at or connected to
# what a connection must not need: the user and group databases and the
# name service's configuration (a connection that names no user, or a home
# folder looked up), Kerberos' configuration and credential caches (the
# GSS probe), the password and certificate files a home folder would hold.
# It also fails when the answer is not a whole page, or when a call the
# connection made was refused by the confinement (it then needs more than
# it is given). Exits 77 (skipped) when PROGRAM is not built or strace is
# missing.
set -uo pipefail
program=${1:?usage: server_files_test.sh PROGRAM URI|@FILE}
uri=${2:?usage: server_files_test.sh PROGRAM URI|@FILE}
if [[ ! -x $program ]]; then
  echo "skipped: $program is not built"
  exit 77
fi
if ! command -v strace >/dev/null; then
  echo "skipped: strace is not installed"
  exit 77
fi
if [[ $uri == @* ]]; then
  uri=$(head -n 1 "${uri#@}")
fi

work=$(mktemp -d /tmp/talvinor-server-files-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A CGI program gets no HOME from the web server: without a user in the URI
# or explicit file names, the connection library would look the process's
# owner up in the user database to find a home folder. The leak check of a
# sanitizer build cannot run under a tracer (it fails the exit); other
# builds ignore the variable.
env -i GATEWAY_INTERFACE=CGI/1.1 SERVER_PROTOCOL=HTTP/1.1 REQUEST_METHOD=GET \
  SCRIPT_NAME=/cgi-bin/talvinor PATH_INFO=/customerlist QUERY_STRING= \
  TALVINOR_ALIAS_DBDEMOS="$uri" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  strace -f -qq -o "$work/trace" -e trace=%file,%network "$program" </dev/null >"$work/answer"
status=$?

failed=0
if [[ $status -ne 0 ]]; then
  echo "the program exited with $status"
  failed=1
fi
if ! head -n 1 "$work/answer" | grep -q '^Status: 200 '; then
  echo "the answer is not the page:"
  head -c 600 "$work/answer"
  echo
  failed=1
fi
forbidden='"(/etc/passwd|/etc/group|/etc/shadow|/etc/nsswitch\.conf|/etc/krb5\.conf|/etc/krb5\.conf\.d|/etc/krb5/|/etc/gss/|/var/lib/sss/|[^"]*krb5cc[^"]*|[^"]*/\.k5login|[^"]*/\.pgpass|[^"]*/\.postgresql/[^"]*)"'
if grep -E "$forbidden" "$work/trace" >"$work/forbidden"; then
  echo "the run looked at files a connection must not need:"
  cat "$work/forbidden"
  failed=1
fi
# The mechanisms' own refusals: EPERM from the filter, EACCES from the file
# and network rules.
if grep -E '^[0-9]+ +(socket|connect|sendto|recvfrom|sendmsg|recvmsg|setsockopt|getsockopt|getsockname|getpeername|open|openat)\(.*= -1 (EPERM|EACCES)' \
  "$work/trace" >"$work/refused"; then
  echo "the confinement refused what the connection tried:"
  cat "$work/refused"
  failed=1
fi
if [[ $failed -eq 0 ]]; then
  echo "the page came without a look at the user, name service or Kerberos files"
fi
exit $failed
