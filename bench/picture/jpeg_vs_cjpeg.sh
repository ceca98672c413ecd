#!/usr/bin/env bash
# jpeg_vs_cjpeg.sh BUILD_DIR [CASE...]: times the picture path against cjpeg
# with the same settings (-quality 90 -dct float -baseline) on the same
# picture given as PPM, and prints the medians and the ratio ours/cjpeg.
#
# 1. Every talvinor-getimage-* case of cases.tsv (or those named, shell
#    patterns allowed): the whole CGI request of the installed program (start,
#    dataset, decoding, encoding, answer) against cjpeg on the species' PPM
#    from BUILD_DIR/sample/pictures. The answer's body must be cjpeg's bytes.
# 2. When BUILD_DIR has bench/encode_bmp (configured with -DTALVINOR_BENCH=ON):
#    the picture code alone (read a BMP file, decode it, encode it as JPEG,
#    write it out) on a 320x200 fractal picture, once as a 24-bit BMP and once
#    as an 8-bit palette BMP. Needs netpbm.
#
# BENCH_TOOL=callgrind counts instructions (valgrind's callgrind, one run
# each, repeatable) and minor page faults (one plain run) instead of timing;
# BENCH_PROFILES=DIR keeps the callgrind profiles there for callgrind_annotate.
# Needs hyperfine (or valgrind) and cjpeg (libjpeg-turbo-progs). BENCH_RUNS,
# BENCH_ROUNDS, BENCH_WARMUP and BENCH_KEEP as for cgi/requests.sh.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_dir=$(cd "$1" && pwd)
shift
tool=${BENCH_TOOL:-hyperfine}
case $tool in
  hyperfine) ;;
  callgrind) command -v valgrind >/dev/null || bench_fail "valgrind is not installed" ;;
  *) bench_fail "BENCH_TOOL is hyperfine or callgrind, not $tool" ;;
esac
command -v cjpeg >/dev/null || bench_fail "cjpeg is not installed (scripts/install-deps.sh)"
cjpeg_bin=$(command -v cjpeg)
cjpeg_args=(-quality 90 -dct float -baseline)
pictures=$build_dir/sample/pictures
[ -d "$pictures" ] || bench_fail "no $pictures: build $build_dir first"

bench_init "$build_dir"
profiles=${BENCH_PROFILES:-$BENCH_WORK/profiles}
mkdir -p "$profiles"

# The body of a CGI answer: everything after the first empty line.
answer_body() {
  local LC_ALL=C line skip=0
  while IFS= read -r line; do
    skip=$((skip + ${#line} + 1))
    [ "$line" = $'\r' ] && break
  done <"$1"
  tail -c +$((skip + 1)) "$1"
}

# instructions NAME ENV... -- COMMAND...: the instructions callgrind counts
# for one run of COMMAND with exactly the environment ENV.
instructions() {
  local name=$1
  shift
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  env -i "${env[@]}" valgrind --tool=callgrind --callgrind-out-file="$profiles/$name.callgrind" "$@" \
    >/dev/null 2>"$BENCH_WORK/$name.valgrind" || bench_fail "$name: valgrind failed: $(cat "$BENCH_WORK/$name.valgrind")"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$BENCH_WORK/$name.valgrind"
}

# faults ENV... -- COMMAND...: the minor page faults of one run.
faults() {
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  env -i "${env[@]}" /usr/bin/time -f %R -o "$BENCH_WORK/faults" "$@" >/dev/null
  cat "$BENCH_WORK/faults"
}

# compare NAME SIZE ENV... -- OURS... -- THEIRS...: one row of the table.
compare() {
  local name=$1 size=$2
  shift 2
  local env=() ours=() theirs=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  while [ "$1" != -- ]; do
    ours+=("$1")
    shift
  done
  shift
  theirs=("$@")
  if [ "$tool" = callgrind ]; then
    local ours_ir theirs_ir ours_pf theirs_pf
    ours_ir=$(instructions "$name.ours" "${env[@]}" -- "${ours[@]}")
    theirs_ir=$(instructions "$name.cjpeg" "${env[@]}" -- "${theirs[@]}")
    ours_pf=$(faults "${env[@]}" -- "${ours[@]}")
    theirs_pf=$(faults "${env[@]}" -- "${theirs[@]}")
    awk -v n="$name" -v o="$ours_ir" -v c="$theirs_ir" -v op="$ours_pf" -v cp="$theirs_pf" -v s="$size" \
      'BEGIN { printf "%-26s %10d %10d %6.2f %7d %7d %8d\n", n, o, c, o / c, op, cp, s }'
  else
    local csv=$BENCH_WORK/$name.csv word ours_line="" theirs_line=""
    for word in "${ours[@]}"; do ours_line+="${ours_line:+ }$(bench_word "$word")"; done
    for word in "${theirs[@]}"; do theirs_line+="${theirs_line:+ }$(bench_word "$word")"; done
    bench_hyperfine "$csv" "${env[@]}" -- "$ours_line" "$theirs_line"
    awk -v n="$name" -v o="$(bench_median_ms "$csv" 1)" -v c="$(bench_median_ms "$csv" 2)" -v s="$size" \
      'BEGIN { printf "%-26s %10.3f %10.3f %6.2f %8d\n", n, o, c, o / c, s }'
  fi
}

if [ "$tool" = callgrind ]; then
  echo "instructions (Ir) of one run under callgrind; minor page faults of one plain run"
  printf '%-26s %10s %10s %6s %7s %7s %8s\n' case ours_ir cjpeg_ir ratio ours_pf cjpeg_pf jpeg_b
else
  echo "runs per command: $BENCH_RUNS in $BENCH_ROUNDS rounds, each after $BENCH_WARMUP warm-up runs"
  printf '%-26s %10s %10s %6s %8s\n' case ours_ms cjpeg_ms ratio jpeg_b
fi

while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -ge 3 ] || continue
  name=${fields[0]} program=$BENCH_CGI_DIR/${fields[1]}
  case $name in talvinor-getimage-*) ;; *) continue ;; esac
  bench_wanted "$name" "$@" || continue
  env=("${fields[@]:3}")
  species=
  for setting in "${env[@]}"; do
    case $setting in QUERY_STRING=id=*) species=${setting#QUERY_STRING=id=} ;; esac
  done
  ppm=$pictures/$species.ppm
  [ -f "$ppm" ] || bench_fail "$name: no picture $ppm"
  bench_capture "$BENCH_WORK/$name.answer" - "$program" "${env[@]}" >/dev/null
  answer_body "$BENCH_WORK/$name.answer" >"$BENCH_WORK/$name.ours.jpg"
  "$cjpeg_bin" "${cjpeg_args[@]}" "$ppm" >"$BENCH_WORK/$name.cjpeg.jpg"
  cmp -s "$BENCH_WORK/$name.ours.jpg" "$BENCH_WORK/$name.cjpeg.jpg" ||
    bench_fail "$name: the answer's body differs from cjpeg's JPEG of $ppm"
  compare "$name" "$(wc -c <"$BENCH_WORK/$name.cjpeg.jpg")" "${env[@]}" -- "$program" -- \
    "$cjpeg_bin" "${cjpeg_args[@]}" "$ppm"
done <"$BENCH_CASES"

encoder=$build_dir/bench/encode_bmp
[ -x "$encoder" ] || exit 0
bench_wanted encode "$@" || exit 0
for netpbm in ppmforge pnmquant ppmtobmp; do
  command -v "$netpbm" >/dev/null || bench_fail "$netpbm is not installed (scripts/install-deps.sh)"
done
bench_is_static "$encoder" || echo "bench: $encoder is dynamically linked; the CGI program is not" >&2

# A fractal planet: smooth areas and fine detail, about 19,000 colours; the
# palette version has the 256 colours of a stored species picture.
ppmforge -width 320 -height 200 -seed 7 >"$BENCH_WORK/rgb24.ppm" 2>/dev/null
pnmquant 256 "$BENCH_WORK/rgb24.ppm" >"$BENCH_WORK/pal8.ppm" 2>/dev/null
ppmtobmp -windows -bpp=24 "$BENCH_WORK/rgb24.ppm" >"$BENCH_WORK/rgb24.bmp" 2>/dev/null
ppmtobmp -windows -bpp=8 "$BENCH_WORK/pal8.ppm" >"$BENCH_WORK/pal8.bmp" 2>/dev/null
for picture in rgb24 pal8; do
  bmp=$BENCH_WORK/$picture.bmp ppm=$BENCH_WORK/$picture.ppm
  "$encoder" "$bmp" >"$BENCH_WORK/$picture.ours.jpg"
  "$cjpeg_bin" "${cjpeg_args[@]}" "$ppm" >"$BENCH_WORK/$picture.cjpeg.jpg"
  cmp -s "$BENCH_WORK/$picture.ours.jpg" "$BENCH_WORK/$picture.cjpeg.jpg" ||
    bench_fail "$picture: our JPEG bytes differ from cjpeg's"
  compare "encode-$picture-fractal" "$(wc -c <"$BENCH_WORK/$picture.ours.jpg")" -- "$encoder" "$bmp" -- \
    "$cjpeg_bin" "${cjpeg_args[@]}" "$ppm"
done
