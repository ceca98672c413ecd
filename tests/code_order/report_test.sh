#!/usr/bin/env bash
# report_test.sh SHARE PROGRAM: the code order's report (SHARE, share.sh) on
# a list of two names, one of them a symbol of PROGRAM: it prints the count
# of each, writes the name passed over to code_order_missing.txt beside the
# program and nothing of it to its output, and removes the file once every
# name matches. NM names the nm to use.
set -uo pipefail
share=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/program"
failures=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n     %s\n' "$1" "$2"
}

printf 'main\n_ZN8talvinor14NoSuchFunctionEv\n' >"$work/list.txt"
out=$(bash "$share" "$work/list.txt" "$work/program" 2>&1)
expected="code order: 1 of 2 names of list.txt (50.0 %) are symbols of program
code order: 1 names are not in the program; they are listed in $work/code_order_missing.txt"
[ "$out" = "$expected" ] || fail "the report counts, and names the file" "$out"
[ "$(cat "$work/code_order_missing.txt" 2>&1)" = _ZN8talvinor14NoSuchFunctionEv ] ||
  fail "the file holds the name passed over" "$(cat "$work/code_order_missing.txt" 2>&1)"

printf 'main\n' >"$work/list.txt"
out=$(bash "$share" "$work/list.txt" "$work/program" 2>&1)
[ "$out" = "code order: 1 of 1 names of list.txt (100.0 %) are symbols of program" ] ||
  fail "every name matched: the share alone" "$out"
[ ! -e "$work/code_order_missing.txt" ] || fail "every name matched: the file is removed" "it is still there"

[ "$failures" -eq 0 ] || exit 1
echo "the code order's report counts and lists what it passes over"
