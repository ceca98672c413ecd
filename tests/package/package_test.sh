#!/usr/bin/env bash
# package_test.sh BUILD WORK: the Debian package as an operator meets it,
# without touching the machine's own system. It builds the package from a
# copy of the source tree (scripts/build-deb.sh), checks that it holds
# exactly what the build installs and the web servers' configurations,
# that lintian finds no error, and then installs it into throwaway roots
# with dpkg's own --root (the maintainer scripts run outside the root and
# work on the root's copy of /etc/apache2). One root runs CGI programs
# (mod_cgi on): there the package turns its Apache configuration on, and
# Apache started from that root's configuration serves the installed
# programs. The other has no CGI module: there the configuration stays off.
# Removing the package leaves its conffiles alone; purging leaves nothing.
#
# BUILD is a configured build tree of the project (its install is what the
# package must hold); WORK a scratch folder. Exit code 0 when every check
# passes, 1 otherwise, 77 (skipped) when a tool is missing or the test does
# not run as root (dpkg installs as root only).
set -uo pipefail
export LC_ALL=C

[ $# -eq 2 ] || { echo "usage: $0 BUILD WORK" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
work=$(mkdir -p "$2" && cd "$2" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
# shellcheck source-path=SCRIPTDIR source=../site/servers.sh
. "$here/../site/servers.sh"

for program in dpkg-buildpackage dh fakeroot lintian apache2 a2enconf curl; do
  site_sbin "$program" >/dev/null || { echo "SKIP: $program is not installed (scripts/install-deps.sh --test)"; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "SKIP: dpkg installs into a root of its own only when run as root"; exit 77; }

trap site_cleanup EXIT
trap 'exit 130' INT TERM
rm -rf "${work:?}"/*

expect_eq() {  # what expected actual
  [ "$3" == "$2" ] || fail "$1" "expected: $2" "actual:   $3"
}
section() {
  printf -- '--- %s\n' "$1"
}

section "building the package"
# No debug symbol package: the test has no use for it.
if ! DEB_BUILD_OPTIONS=noddebs "$top/scripts/build-deb.sh" "$work/out" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  echo "FAIL the package does not build (log in $work/build.log)"
  exit 1
fi
deb=$(ls "$work"/out/talvinor_*.deb)
changes=$(ls "$work"/out/talvinor_*.changes)

section "what the package holds"
# What the build installs under /usr, with the manual pages compressed as
# the package has them, and what the package adds of its own.
DESTDIR=$work/install cmake --install "$build" --prefix /usr >/dev/null || exit 1
{
  (cd "$work/install" && find . -type f -o -type l) |
    sed -e 's|^\(\./usr/share/man/.*\)$|\1.gz|'
  printf '%s\n' ./etc/apache2/conf-available/talvinor.conf ./etc/lighttpd/conf-available/50-talvinor.conf \
    ./etc/nginx/snippets/talvinor.conf ./usr/share/doc/talvinor/README.Debian \
    ./usr/share/doc/talvinor/changelog.gz ./usr/share/doc/talvinor/copyright \
    ./usr/share/lintian/overrides/talvinor
} | sort >"$work/expected-files"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/package-files"
diff -u "$work/expected-files" "$work/package-files" >"$work/files.diff" ||
  fail "the package holds what the build installs and the servers' configurations" "$(cat "$work/files.diff")"
for file in usr/lib/cgi-bin/talvinor usr/lib/cgi-bin/pindrel usr/share/talvinor/dbdemos.sqlite; do
  grep -qx "\./$file" "$work/package-files" || fail "the package holds /$file"
done
listing=$(dpkg-deb -c "$deb")
grep -q ' root/root .* \./usr/lib/cgi-bin/talvinor$' <<<"$listing" || fail "the programs belong to root" "$listing"
# Every file of /etc is a conffile, so that an operator's change survives an
# upgrade and a removal.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | sort >"$work/conffiles"
grep '^\./etc/' "$work/package-files" | cut -c2- | diff -u - "$work/conffiles" >"$work/conffiles.diff" ||
  fail "every file of /etc is a conffile" "$(cat "$work/conffiles.diff")"
# The same request headers are removed as in the guide's Apache recipe.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./etc/apache2/conf-available/talvinor.conf >"$work/apache-talvinor.conf"
diff <(grep -o 'RequestHeader unset .*' "$top/deploy/system/apache2.conf") \
  <(grep -o 'RequestHeader unset .*' "$work/apache-talvinor.conf") >/dev/null ||
  fail "the package's Apache configuration removes the headers the guide's does"

section "lintian"
lintian --fail-on error "$changes" >"$work/lintian.log" 2>&1 ||
  fail "lintian finds no error" "$(grep -v '^running with root' "$work/lintian.log")"

# --- Installs into throwaway roots

# new_root NAME: an empty root for dpkg with a copy of the machine's
# /etc/apache2, readable by SITE_USER; prints its path.
new_root() {
  local root=$SITE_ROOT/$1
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc" "$root/var/lib/apache2"
  : >"$root/var/lib/dpkg/status"
  cp -a /etc/apache2 "$root/etc/apache2"
  chmod 755 "$root"
  echo "$root"
}

# A list of what ROOT holds, dpkg's own records left out.
root_files() {
  (cd "$1" && find . -path ./var/lib/dpkg -prune -o -print) | sort
}

# in_root ROOT dpkg-arguments...: dpkg on ROOT, its maintainer scripts run
# outside it with DPKG_ROOT set.
in_root() {
  local root=$1
  shift
  dpkg --root="$root" --force-script-chrootless --force-depends "$@" >>"$work/dpkg.log" 2>&1 ||
    { fail "dpkg --root=$root $*" "$(tail -n 20 "$work/dpkg.log")"; return 1; }
}

site_init || exit 1

section "installing into a root whose Apache runs no CGI program"
plain=$(new_root plain)
in_root "$plain" -i "$deb"
[ -e "$plain/usr/lib/cgi-bin/talvinor" ] || fail "the program is installed into the root"
[ ! -e "$plain/etc/apache2/conf-enabled/talvinor.conf" ] ||
  fail "without mod_cgi or mod_cgid the Apache configuration stays off"
cmp -s <(cd /etc/apache2 && find . | sort) <(cd "$plain/etc/apache2" && find . | sort | grep -v talvinor.conf) ||
  fail "without mod_cgi or mod_cgid nothing else of Apache's configuration changes"

section "installing into a root whose Apache runs CGI programs"
root=$(new_root cgi)
env APACHE_CONFDIR="$root/etc/apache2" APACHE_STATE_DIRECTORY="$root/var/lib/apache2" a2enmod -q cgi \
  >>"$work/dpkg.log" 2>&1 || fail "a2enmod cgi in the copy of /etc/apache2"
before=$work/before-install
root_files "$root" >"$before"
in_root "$root" -i "$deb"
[ -L "$root/etc/apache2/conf-enabled/talvinor.conf" ] || fail "with mod_cgi the package turns its configuration on"
[ -L "$root/etc/apache2/mods-enabled/headers.load" ] || fail "with mod_cgi the package turns mod_headers on"
# The machine's own Apache configuration is left as it was.
if [ -e /etc/apache2/conf-enabled/talvinor.conf ] || [ -e /etc/apache2/conf-available/talvinor.conf ]; then
  fail "the machine's own /etc/apache2 is untouched" "it has a talvinor.conf"
fi

section "serving the installed programs through Apache"
# Apache from the root's configuration, with Debian's /cgi-bin/ mapping
# pointed into the root; the package's own files are left as installed.
site_start_apache_package() {
  local prefix=$1 state=$2 port etc=$root/etc/apache2
  port=$(free_port) || return 1
  site_apache_localize "$etc" "$state" "$port"
  sed -i -e "s| /usr/lib/cgi-bin| $root/usr/lib/cgi-bin|; s|\"/usr/lib/cgi-bin\"|\"$root/usr/lib/cgi-bin\"|" \
    "$etc/conf-available/serve-cgi-bin.conf"
  site_apache_run "$etc" "$state" "$port"
}
SITE_PREFIX=$root/usr
talvinor=$root/usr/lib/cgi-bin/talvinor
if site_start apache-package "$root/usr" "$work/state"; then
  # direct PATH_INFO: the installed program's body for a GET of PATH_INFO,
  # run as the server would run it.
  direct() {
    env -i REQUEST_METHOD=GET SERVER_PROTOCOL=HTTP/1.1 SCRIPT_NAME=/cgi-bin/talvinor PATH_INFO="$1" \
      QUERY_STRING= ASAN_OPTIONS= UBSAN_OPTIONS= "$talvinor" </dev/null | sed -e '1,/^\r$/d'
  }
  i=0
  # PATH|HEADER: a page, and a client's header that must change nothing.
  while IFS='|' read -r path header; do
    i=$((i + 1))
    meta=$(curl -sS --max-time 30 -o "$work/page$i" -w '%{http_code} %{content_type}' ${header:+-H "$header"} \
      "$SITE_URL/cgi-bin/talvinor$path")
    expect_eq "GET /cgi-bin/talvinor$path ${header:+($header)}: status and type" "200 text/html" "$meta"
    want=${path:-/}
    cmp -s <(direct "$want") "$work/page$i" ||
      fail "GET /cgi-bin/talvinor$path ${header:+($header)}: the installed program's page, byte for byte" \
        "$(cmp <(direct "$want") "$work/page$i" 2>&1)"
  done <<'CASES'
/|
/customerlist|
/employeelist|
|Path-Info: /customerlist
CASES
  meta=$(curl -sS --max-time 30 -o "$work/pindrel" -w '%{http_code}' "$SITE_URL/cgi-bin/pindrel/some/path?x=1")
  expect_eq "Pindrel answers" 200 "$meta"
  grep -aqF '/some/path' "$work/pindrel" || fail "Pindrel shows the path it was given" "$(head -c 400 "$work/pindrel")"
  uid=$(site_program_uid)
  if [ "$uid" != "$SITE_UID" ] || [ "$uid" = 0 ]; then
    fail "the programs run as $SITE_USER, never as root" "uid ${uid:-?}"
  fi
else
  fail "Apache does not serve the installed package"
fi
site_stop_all
rm -f "$root/usr/lib/cgi-bin/site-probe"
# The localized copy is the test's, not the package's: put back what the
# package's removal should find.
cp -a /etc/apache2/envvars /etc/apache2/ports.conf "$root/etc/apache2/"
cp -a /etc/apache2/sites-available/000-default.conf "$root/etc/apache2/sites-available/"
cp -a /etc/apache2/conf-available/serve-cgi-bin.conf "$root/etc/apache2/conf-available/"

section "removing and purging the package"
# What stays after removal, beyond the root as it was and the Apache module
# the package turned on (kept: other sites may use it), must be conffiles and
# their folders.
not_before() {
  root_files "$root" | comm -13 "$before" - |
    grep -v -e '^\./etc/apache2/mods-enabled/headers\.load$' -e '^\./var/lib/apache2/'
}
in_root "$root" -r talvinor
[ ! -e "$root/etc/apache2/conf-enabled/talvinor.conf" ] || fail "removal turns the Apache configuration off"
not_before >"$work/after-remove"
expect_eq "removal leaves the conffiles and their folders alone" \
  "$(printf '%s\n' ./etc/apache2/conf-available/talvinor.conf ./etc/lighttpd ./etc/lighttpd/conf-available \
    ./etc/lighttpd/conf-available/50-talvinor.conf ./etc/nginx ./etc/nginx/snippets ./etc/nginx/snippets/talvinor.conf)" \
  "$(cat "$work/after-remove")"
in_root "$root" --purge talvinor
not_before >"$work/after-purge"
expect_eq "purging leaves nothing of the package" "" "$(cat "$work/after-purge")"
in_root "$plain" --purge talvinor
cmp -s <(cd /etc/apache2 && find . | sort) <(cd "$plain/etc/apache2" && find . | sort) ||
  fail "purging from the root without CGI leaves its Apache configuration as it was"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed checks (output in $work)"
  exit 1
fi
echo "the package builds, holds what it should, installs, serves and goes away cleanly"
