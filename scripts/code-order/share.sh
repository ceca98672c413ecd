#!/usr/bin/env bash
# share.sh LIST PROGRAM [MIN_PERCENT]: says how many of the names in the
# code-order LIST (code_order.txt beside this script) are symbols of the linked
# PROGRAM, and how many are not; those are written, one a line, to
# code_order_missing.txt beside PROGRAM (removed when every name matches).
# The linker lays out only the names it finds and passes over the others in
# silence (--no-warn-symbol-ordering); this report stands in for its
# warnings. With MIN_PERCENT, fails when the share is lower.
# NM names the nm to use (default nm).
set -euo pipefail
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: $0 LIST PROGRAM [MIN_PERCENT]" >&2; exit 2; }
list=$1 program=$2 min=${3:-}
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
"${NM:-nm}" --defined-only --format=posix "$program" | cut -d' ' -f1 | sort -u >"$symbols"
[ -s "$symbols" ] || { echo "code order: $program has no symbols" >&2; exit 1; }
total=$(grep -c . "$list" || true)
missing=$(grep . "$list" | sort -u | comm -23 - "$symbols")
unmatched=$(grep -c . <<<"$missing" || true)
matched=$((total - unmatched))
# The share in tenths of a percent, rounded down: 99.0 % is 990.
share=$((total > 0 ? matched * 1000 / total : 0))
printf 'code order: %d of %d names of %s (%d.%d %%) are symbols of %s\n' \
  "$matched" "$total" "$(basename "$list")" $((share / 10)) $((share % 10)) "$(basename "$program")"
report=$(dirname "$program")/code_order_missing.txt
if [ "$unmatched" -gt 0 ]; then
  printf '%s\n' "$missing" >"$report"
  echo "code order: $unmatched names are not in the program; they are listed in $report"
else
  rm -f "$report"
fi
if [ -n "$min" ] && [ "$share" -lt $((min * 10)) ]; then
  echo "code order: below $min %; scripts/code-order/write.sh BUILD writes the list anew" >&2
  exit 1
fi
