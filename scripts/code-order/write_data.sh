#!/usr/bin/env bash
# write_data.sh BUILD_DIR [OUT]: writes the order in which the link lays out
# Talvinor's writable data (default: data_order.txt beside this script, which
# the link of talvinor reads after the code order), from the data that the
# requests of the benchmarks' cases (bench/common/cases.tsv) touch.
#
# A process's writable data (.data, .data.rel.ro, .bss) is private to it:
# each page of it that a request writes, or reads for the first time, costs
# a page fault. The C library, the engine's function tables and our own
# statics touch a few hundred bytes here and there over some 24 pages; laid
# out together, they fill fewer pages. Each Talvinor case runs once under
# valgrind's lackey, which traces every load and store; the data symbols
# they fall in are written, those touched by more requests first, then in
# the order the program had them. Symbols in no list are laid out after
# them as usual.
# Needs valgrind and hyperfine (for bench/common/lib.sh's install step).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [OUT]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/common/lib.sh
source "$here/../../bench/common/lib.sh"
build_dir=$(cd "$1" && pwd)
out=${2:-$here/data_order.txt}
command -v valgrind >/dev/null || bench_fail "valgrind is not installed"
bench_init "$build_dir"
program=$BENCH_CGI_DIR/talvinor

# The writable sections' first address and the one past their last, as 16
# hex digits: so padded, addresses compare as text in the order of their
# values.
read -r low high < <(readelf -SW "$program" | sed 's/\[ */[/' |
  awk '$2 == ".data.rel.ro" || $2 == ".data" || $2 == ".bss" { print $4, $6 }' |
  awk 'function hex(t,  v, i) { v = 0; for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1; return v }
    { s = hex($1); e = s + hex($2); if (NR == 1 || s < lo) lo = s; if (e > hi) hi = e }
    END { printf "%016x %016x\n", lo, hi }')
[ -n "$low" ] || bench_fail "the installed talvinor has no writable data"
# The data symbols: padded start, size in bytes, link name, by start.
symbols=$BENCH_WORK/data_symbols
nm --defined-only -n -S "$program" |
  awk 'function hex(t,  v, i) { v = 0; for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1; return v }
    NF == 4 && $3 ~ /^[dDbBuVv]$/ { print substr("0000000000000000", 1, 16 - length($1)) $1, hex($2), $4 }' >"$symbols"
[ -s "$symbols" ] || bench_fail "the installed talvinor has no data symbols"

touched=$BENCH_WORK/touched
: >"$touched"
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -ge 3 ] || continue
  name=${fields[0]}
  case $name in \#*) continue ;; esac
  [ "${fields[1]}" = talvinor ] || continue
  stdin=/dev/null
  [ "${fields[2]}" = - ] || stdin=$(bench_case_input "${fields[2]}")
  # Lackey's lines " L ADDRESS,SIZE" (load), " S" (store), " M" (both); the
  # addresses in the writable sections, once each, to the symbols they lie in.
  env -i "${fields[@]:3}" valgrind --tool=lackey --trace-mem=yes --log-fd=9 "$program" \
    9>&1 <"$stdin" >/dev/null 2>"$BENCH_WORK/$name.valgrind" |
    awk -v low="$low" -v high="$high" '
      $1 == "L" || $1 == "S" || $1 == "M" {
        a = substr($2, 1, index($2, ",") - 1); a = substr("0000000000000000", 1, 16 - length(a)) a
        if (a "" >= low "" && a "" < high "" && !(a in seen)) { seen[a] = 1; print a }
      }' | LC_ALL=C sort >"$BENCH_WORK/$name.addresses" ||
    bench_fail "$name: valgrind failed: $(cat "$BENCH_WORK/$name.valgrind")"
  [ -s "$BENCH_WORK/$name.addresses" ] || bench_fail "$name: lackey traced no access to the data"
  awk -v symbols="$symbols" '
    function hex(t,  v, i) { v = 0; for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1; return v }
    BEGIN { while ((getline line <symbols) > 0) { split(line, f, " "); n++; start[n] = f[1]; from[n] = hex(f[1]); size[n] = f[2]; link[n] = f[3] } }
    {
      # The last symbol that starts at or before the address (both in order).
      while (k < n && start[k + 1] "" <= $1 "") k++
      if (k > 0 && hex($1) < from[k] + (size[k] > 0 ? size[k] : 1) && !(k in named)) { named[k] = 1; print k, link[k] }
    }' "$BENCH_WORK/$name.addresses" >>"$touched"
done <"$BENCH_CASES"
[ -s "$touched" ] || bench_fail "no request touched a data symbol"

# By the count of requests that touched each, highest first, then by where
# the program had it.
sort -k1,1n -k2 "$touched" | uniq -c | sort -k1,1nr -k2,2n | awk '{ print $3 }' >"$out"
echo "$(wc -l <"$out") data symbols written to $out"
