#!/usr/bin/env bash
# jpeg_vs_cjpeg.sh BUILD_DIR: times the picture code (bench/encode_bmp: read a
# BMP file, decode it, encode it as JPEG, write it out) against cjpeg with the
# same settings (-quality 90 -dct float -baseline) on the same 320x200 picture
# given as PPM, once as a 24-bit BMP and once as an 8-bit palette BMP. Each
# pair must give identical JPEG bytes; the table shows the medians and the
# ratio ours/cjpeg.
#
# BUILD_DIR must be configured with -DTALVINOR_BENCH=ON and built. Needs
# hyperfine, cjpeg (libjpeg-turbo-progs) and netpbm. BENCH_RUNS, BENCH_WARMUP
# and BENCH_KEEP as for run.sh.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
encoder=$(cd "$1" && pwd)/bench/encode_bmp
[ -x "$encoder" ] || bench_fail "no $encoder: configure $1 with -DTALVINOR_BENCH=ON and build it"
for tool in hyperfine cjpeg ppmforge pnmquant ppmtobmp; do
  command -v "$tool" >/dev/null || bench_fail "$tool is not installed (scripts/install-deps.sh)"
done
bench_is_static "$encoder" || echo "bench: $encoder is dynamically linked; cjpeg is too, but the CGI program is not" >&2

BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/talvinor-jpeg-bench.XXXXXX")
trap bench_cleanup EXIT

# A fractal planet: smooth areas and fine detail, about 19,000 colours; the
# palette version has the 256 colours of a stored species picture.
ppmforge -width 320 -height 200 -seed 7 >"$BENCH_WORK/rgb24.ppm" 2>/dev/null
pnmquant 256 "$BENCH_WORK/rgb24.ppm" >"$BENCH_WORK/pal8.ppm" 2>/dev/null
ppmtobmp -windows -bpp=24 "$BENCH_WORK/rgb24.ppm" >"$BENCH_WORK/rgb24.bmp" 2>/dev/null
ppmtobmp -windows -bpp=8 "$BENCH_WORK/pal8.ppm" >"$BENCH_WORK/pal8.bmp" 2>/dev/null

cjpeg_bin=$(command -v cjpeg)
echo "runs per command: $BENCH_RUNS after $BENCH_WARMUP warm-up runs"
printf '%-16s %9s %9s %6s %8s\n' picture ours_ms cjpeg_ms ratio jpeg_b
for picture in rgb24 pal8; do
  bmp=$BENCH_WORK/$picture.bmp ppm=$BENCH_WORK/$picture.ppm
  "$encoder" "$bmp" >"$BENCH_WORK/$picture.ours.jpg"
  "$cjpeg_bin" -quality 90 -dct float -baseline "$ppm" >"$BENCH_WORK/$picture.cjpeg.jpg"
  cmp -s "$BENCH_WORK/$picture.ours.jpg" "$BENCH_WORK/$picture.cjpeg.jpg" ||
    bench_fail "$picture: our JPEG bytes differ from cjpeg's"
  csv=$BENCH_WORK/$picture.csv
  bench_hyperfine "$csv" -- \
    "$(bench_word "$encoder") $(bench_word "$bmp")" \
    "$(bench_word "$cjpeg_bin") -quality 90 -dct float -baseline $(bench_word "$ppm")"
  ours=$(bench_median_ms "$csv" 1)
  theirs=$(bench_median_ms "$csv" 2)
  awk -v n="$picture 320x200" -v o="$ours" -v c="$theirs" -v s="$(wc -c <"$BENCH_WORK/$picture.ours.jpg")" \
    'BEGIN { printf "%-16s %9.3f %9.3f %6.2f %8d\n", n, o, c, o / c, s }'
done
