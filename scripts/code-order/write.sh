#!/usr/bin/env bash
# write.sh BUILD_DIR [OUT [DATA_OUT]]: writes the order in which the link lays
# out Talvinor's code (default: code_order.txt beside this script, which the
# link of talvinor reads), from the functions that the requests of the
# benchmarks' cases (bench/common/cases.tsv) run, then the order of its data
# with write_data.sh (default: data_order.txt beside this script).
#
# Each Talvinor case runs once under callgrind on the installed build; the
# functions it runs are collected by their link names. Functions that more
# requests run come first (start-up, the web layer, the engine's open and
# parse), then those of fewer pages, so that the code a request runs lies on
# as few pages as possible: fewer page faults at the start of every process
# and fewer cache misses. Functions in no list are laid out after them as
# usual, so a list that has grown stale costs nothing but its benefit. The
# few functions a confined request runs only outside valgrind
# (outside_valgrind.txt) are put beside the confinement's others.
# Needs valgrind and hyperfine (for bench/common/lib.sh's install step).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [OUT]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/common/lib.sh
source "$here/../../bench/common/lib.sh"
build_dir=$(cd "$1" && pwd)
out=${2:-$here/code_order.txt}
data_out=${3:-$here/data_order.txt}
command -v valgrind >/dev/null || bench_fail "valgrind is not installed"
bench_init "$build_dir"

profiles=$BENCH_WORK/profiles
mkdir -p "$profiles"
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -ge 3 ] || continue
  name=${fields[0]}
  case $name in \#*) continue ;; esac
  [ "${fields[1]}" = talvinor ] || continue
  stdin=/dev/null
  [ "${fields[2]}" = - ] || stdin=$(bench_case_input "${fields[2]}")
  env -i "${fields[@]:3}" valgrind --tool=callgrind --demangle=no \
    --callgrind-out-file="$profiles/$name.callgrind" "$BENCH_CGI_DIR/talvinor" \
    <"$stdin" >/dev/null 2>"$BENCH_WORK/$name.valgrind" ||
    bench_fail "$name: valgrind failed: $(cat "$BENCH_WORK/$name.valgrind")"
done <"$BENCH_CASES"

# Every profile names a function once as fn=(id) name or cfn=(id) name; the
# count of profiles naming it, highest first, then the name, orders the list.
# Addresses without a symbol and callgrind's own entries ("(below main)")
# are no link names, and callgrind marks a recursive call's function with
# 'N (name'2), which is the same function. Only names that are symbols of
# the program are written: the linker could match no other.
symbols=$BENCH_WORK/symbols
nm --defined-only --format=posix "$BENCH_CGI_DIR/talvinor" | cut -d' ' -f1 | sort -u >"$symbols"
[ -s "$symbols" ] || bench_fail "the installed talvinor has no symbols"
for profile in "$profiles"/*.callgrind; do
  sed -n -E 's/^c?fn=\([0-9]+\) (.+)$/\1/p' "$profile" | grep -v -E '^0x|^\(| ' |
    sed -E "s/'[0-9]+$//" | sort -u | comm -12 - "$symbols"
done | sort | uniq -c | sort -k1,1nr -k2,2 | awk '{ print $2 }' >"$BENCH_WORK/profiled"
# The names of outside_valgrind.txt that the program has and no profile
# named go right after Confine (or last, were it missing).
grep -v -E '^#|^$' "$here/outside_valgrind.txt" | sort -u | comm -12 - "$symbols" |
  grep -v -x -F -f "$BENCH_WORK/profiled" >"$BENCH_WORK/outside" || true
awk -v outside="$BENCH_WORK/outside" '
  BEGIN { while ((getline name <outside) > 0) extra[++n] = name }
  function put_extra() { for (i = 1; i <= n; i++) print extra[i]; n = 0 }
  { print } $0 == "_ZN11confinement7ConfineERKNS_10TAllowanceE" { put_extra() }
  END { put_extra() }' "$BENCH_WORK/profiled" >"$out"
echo "$(wc -l <"$out") functions written to $out"
"$here/share.sh" "$out" "$BENCH_CGI_DIR/talvinor"
"$here/write_data.sh" "$build_dir" "$data_out"
