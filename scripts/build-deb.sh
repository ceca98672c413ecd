#!/usr/bin/env bash
# build-deb.sh OUT: builds the Debian package of the programs from debian/
# with dpkg-buildpackage, in a copy of the source tree under OUT (the tree's
# files that git knows, or everything but the build folders without git),
# and leaves the .deb, the .buildinfo and the .changes in OUT. The source
# tree itself is never written to.
#
# The build fetches SQLite's source with npm, unless the tree already holds
# it (third_party/sqlite/source, as any configure leaves it) or
# TALVINOR_CMAKE_OPTIONS names a folder with -DTALVINOR_SQLITE_DIR=FOLDER.
# JOBS sets the build's parallel jobs (default: the number of cores).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
for program in dpkg-buildpackage dh fakeroot; do
  command -v "$program" >/dev/null ||
    { echo "build-deb: $program is missing (scripts/install-deps.sh --deb)" >&2; exit 1; }
done
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
src=$out/talvinor-$version
rm -rf "$src" "$out"/talvinor*_"$version"_*
mkdir -p "$src"

if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files and new ones not yet committed, as they are on disk.
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ ! -e "$top/$file" ] || printf '%s\0' "$file"; done |
    tar -C "$top" --null -T - -cf - | tar -C "$src" -xf -
else
  tar -C "$top" --exclude=./build --exclude='./build-*' --exclude=node_modules \
    --exclude=./third_party/sqlite/source -cf - . | tar -C "$src" -xf -
fi

options=${TALVINOR_CMAKE_OPTIONS-}
if [[ $options != *TALVINOR_SQLITE_DIR* ]] && [ -f "$top/third_party/sqlite/source/sqlite3.c" ]; then
  options="$options -DTALVINOR_SQLITE_DIR=$top/third_party/sqlite/source"
fi
jobs=${JOBS:-$(nproc)}
echo "build-deb: building talvinor $version in $src"
(cd "$src" && TALVINOR_CMAKE_OPTIONS=$options dpkg-buildpackage -us -uc -b -j"$jobs")
rm -rf "$src"
ls "$out"/talvinor_"$version"_*.deb
