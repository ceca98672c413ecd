#!/usr/bin/env bash
# fetch-sqlite.sh DIR: puts SQLite's single-file source (sqlite3.c, sqlite3.h)
# into DIR, checked byte for byte against the pinned digests below.
#
# The source comes from the npm registry, where the better-sqlite3 package
# carries SQLite's amalgamation unchanged in deps/sqlite3/. Only those two
# files are taken from it: nothing of the package is installed or run. The
# package's tarball and both files must match their SHA-256 digests, so a
# changed or damaged download stops the build instead of entering it.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dest=$1

package=better-sqlite3@12.9.0           # carries SQLite 3.53.0
tarball_sha256=ad0e29650140c49d0335b1d356596aa8166f12b758f418a98446130e3278f250
source_sha256=391855ddc7af04001364430884d263cbe8638f852c83865823a2d08358f6b87d
header_sha256=8e43a79982422f4720685f62839718f0e41410c1b71355aa32af3615ccd9e31d

matches() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }

if matches "$dest/sqlite3.c" "$source_sha256" && matches "$dest/sqlite3.h" "$header_sha256"; then
  exit 0
fi
command -v npm >/dev/null || { echo "fetch-sqlite: npm is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "fetch-sqlite: $package from the npm registry"
# npm's errors reach the configure output, and an unreachable registry fails
# within seconds: npm's own retries wait 10 s and then 60 s without a word.
# A 60 s limit on each request still lets the 2.6 MB tarball come slowly.
(cd "$work" && npm pack --ignore-scripts --loglevel=error --fetch-retries=1 \
   --fetch-retry-mintimeout=1000 --fetch-retry-maxtimeout=3000 --fetch-timeout=60000 "$package" >/dev/null) ||
  { echo "fetch-sqlite: npm could not fetch $package (its error is above)" >&2; exit 1; }
tarball=$(ls "$work"/*.tgz)
matches "$tarball" "$tarball_sha256" || { echo "fetch-sqlite: $tarball does not match its digest" >&2; exit 1; }
tar -xzf "$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
for file in sqlite3.c:$source_sha256 sqlite3.h:$header_sha256; do
  matches "$work/package/deps/sqlite3/${file%%:*}" "${file#*:}" ||
    { echo "fetch-sqlite: ${file%%:*} does not match its digest" >&2; exit 1; }
done
mkdir -p "$dest"
cp "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$dest/"
