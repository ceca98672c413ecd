#!/usr/bin/env bash
# check_man_pages.sh GROFF FOLDER PAGE...: fails unless each PAGE is
# installed in FOLDER, renders with GROFF as a manual page with every
# warning on and none given, and has the sections a reader looks for.
set -euo pipefail
groff=$1 folder=$2
shift 2
faults=0
for page in "$@"; do
  file=$folder/$page
  if [ ! -f "$file" ]; then
    echo "$page: not installed in $folder"
    faults=$((faults + 1))
    continue
  fi
  warnings=$("$groff" -man -Tutf8 -ww -z "$file" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    faults=$((faults + 1))
  fi
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES "SEE ALSO"; do
    if ! grep -qx "\.SH \"\?$section\"\?" "$file"; then
      echo "$page: no section $section"
      faults=$((faults + 1))
    fi
  done
done
[ "$faults" -eq 0 ] || exit 1
echo "$# manual pages render without warnings"
