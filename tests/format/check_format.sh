#!/usr/bin/env bash
# Checks that every C and C++ file of the project is laid out as clang-format
# 14 lays it out under the project's .clang-format. Prints each file that
# differs and the first lines of the difference; fails when any does.
# Usage: check_format.sh SOURCE_DIR [FILE...]   (no files: every project file)
set -euo pipefail
top=$1; shift
formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q 'version 14\.'; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  # Another major version lays out some lines differently: its verdict
  # would be noise, so the check needs version 14.
  echo "format check: clang-format 14 not found" >&2
  exit 1
fi
cd "$top"
if [ $# -eq 0 ]; then
  # The misformatted sample that shows the check refusing is not ours to lay out.
  mapfile -t files < <(find talvinor pindrel confinement sample tests bench fuzz \
                            -path tests/format/misformatted -prune -o \
                            -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sort)
else
  files=("$@")
fi
difference=$(mktemp)
trap 'rm -f "$difference"' EXIT
bad=0
for f in "${files[@]}"; do
  if ! "$formatter" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - >"$difference"; then
    bad=$((bad + 1))
    head -n 20 "$difference"
  fi
done
echo "format check: ${#files[@]} files, $bad laid out differently"
[ "$bad" -eq 0 ]
