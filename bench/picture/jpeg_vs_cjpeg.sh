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
# Timing runs BENCH_ROUNDS rounds, each a hyperfine run of every command
# with the commands in a new random order; a command's time is the median of
# its rounds' medians, a ratio the median of the rounds' ratios, with the
# smallest and largest round's ratio beside it.
#
# Each request case also runs, in the same rounds, the confined floor of the
# answer's size and the engine floor of the case (common/engine_floor.c: the
# build's SQL engine reads the record and the stored picture as the page
# does, confined as the confined floor, then writes the answer): the columns
# over_cjpeg (ours - cjpeg) and engine_over (engine floor - confined floor)
# set what the picture costs beyond cjpeg beside what merely reading it from
# the database costs beyond the least confined process.
#
# BENCH_BASELINE=BUILD_DIR installs a second build the same way and measures
# its program in the same rounds (the request cases only): the before of a
# change, side by side with the after.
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
BENCH_PROFILES=${BENCH_PROFILES:-$BENCH_WORK/profiles}
mkdir -p "$BENCH_PROFILES"
baseline_cgi_dir=
if [ -n "${BENCH_BASELINE:-}" ]; then
  bench_install "$BENCH_BASELINE" "$BENCH_WORK/baseline"
  baseline_cgi_dir=$BENCH_WORK/baseline/lib/cgi-bin
fi

# The body of a CGI answer: everything after the first empty line.
answer_body() {
  local LC_ALL=C line skip=0
  while IFS= read -r line; do
    skip=$((skip + ${#line} + 1))
    [ "$line" = $'\r' ] && break
  done <"$1"
  tail -c +$((skip + 1)) "$1"
}

# shuffled_rounds OUT ENV... -- COMMAND...: times the commands (hyperfine
# command lines) in BENCH_ROUNDS rounds, each with the commands in a new
# random order, and writes to OUT one line per round: the median time in
# milliseconds of each command, in the order given.
shuffled_rounds() {
  local out=$1
  shift
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  local commands=("$@") round order i csv=$BENCH_WORK/round.csv
  local runs=$(((BENCH_RUNS + BENCH_ROUNDS - 1) / BENCH_ROUNDS))
  : >"$out"
  for ((round = 0; round < BENCH_ROUNDS; round++)); do
    mapfile -t order < <(seq 0 $((${#commands[@]} - 1)) | shuf)
    local shuffled=()
    for i in "${order[@]}"; do shuffled+=("${commands[$i]}"); done
    env -i "${env[@]}" hyperfine -N --warmup "$BENCH_WARMUP" --runs "$runs" --output pipe --style none \
      --export-csv "$csv" "${shuffled[@]}" >"$csv.log" 2>&1 || bench_fail "hyperfine failed: $(cat "$csv.log")"
    # Row k + 2 of the CSV is the command order[k]; the median is the fifth
    # field from the end.
    awk -F, -v order="${order[*]}" '
      BEGIN { n = split(order, o, " ") }
      NR > 1 { t[o[NR - 1]] = $(NF - 4) * 1000 }
      END { for (i = 0; i < n; i++) printf "%s%.4f", i ? " " : "", t[i]; printf "\n" }' "$csv" >>"$out"
  done
}

# round_figures ROUNDS A B: the median of column A's round medians, and the
# median, smallest and largest of the rounds' ratios A / B (columns from 1).
# (awk passes arrays by reference: median leaves them sorted.)
round_figures() {
  awk -v a="$2" -v b="$3" "$BENCH_AWK_STATS"'
    { ms[NR] = $a; r[NR] = $a / $b }
    END {
      m = median(ms, NR); q = median(r, NR)
      printf "%.3f %.2f %.2f %.2f", m, q, r[1], r[NR]
    }' "$1"
}

# compare NAME SIZE ENV... -- OURS... -- THEIRS... [-- BEFORE...]: one row
# of the table; BEFORE is the baseline build's command. The floors of a
# request case (its confined floor and engine floor, in that order) are in
# the array floors, empty for the picture code alone.
compare() {
  local name=$1 size=$2
  shift 2
  local env=() ours=() theirs=() before=()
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
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    theirs+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  before=("$@")
  if [ "$tool" = callgrind ]; then
    local ours_ir theirs_ir ours_pf theirs_pf before_ir=0 before_pf=0
    ours_ir=$(bench_instructions "$name.ours" - "${env[@]}" -- "${ours[@]}")
    theirs_ir=$(bench_instructions "$name.cjpeg" - "${env[@]}" -- "${theirs[@]}")
    ours_pf=$(bench_faults 1 - "${env[@]}" -- "${ours[@]}")
    theirs_pf=$(bench_faults 1 - "${env[@]}" -- "${theirs[@]}")
    local engine_ir=- engine_pf=-
    if [ ${#floors[@]} -gt 0 ]; then
      engine_ir=$(bench_instructions "$name.engine" - "${env[@]}" -- "${floors[2]}")
      engine_pf=$(bench_faults 1 - "${env[@]}" -- "${floors[1]}")
    fi
    if [ ${#before[@]} -gt 0 ]; then
      before_ir=$(bench_instructions "$name.before" - "${env[@]}" -- "${before[@]}")
      before_pf=$(bench_faults 1 - "${env[@]}" -- "${before[@]}")
    fi
    awk -v n="$name" -v o="$ours_ir" -v c="$theirs_ir" -v op="$ours_pf" -v cp="$theirs_pf" -v s="$size" \
      -v b="$before_ir" -v bp="$before_pf" -v e="$engine_ir" -v ep="$engine_pf" 'BEGIN {
        printf "%-26s %10d %10d %6.2f %7d %7d %8d %10s %9s", n, o, c, o / c, op, cp, s, e, ep
        if (b > 0) printf " %10d %6.2f %7d", b, b / c, bp
        printf "\n"
      }'
  else
    local rounds=$BENCH_WORK/$name.rounds word ours_line="" theirs_line="" before_line="" lines=()
    for word in "${ours[@]}"; do ours_line+="${ours_line:+ }$(bench_word "$word")"; done
    for word in "${theirs[@]}"; do theirs_line+="${theirs_line:+ }$(bench_word "$word")"; done
    for word in "${before[@]}"; do before_line+="${before_line:+ }$(bench_word "$word")"; done
    lines=("$ours_line" "$theirs_line")
    [ -n "$before_line" ] && lines+=("$before_line")
    # The floors' columns come after the others.
    local confined_column=$((${#lines[@]} + 1))
    if [ ${#floors[@]} -gt 0 ]; then
      lines+=("$(bench_word "${floors[0]}")" "$(bench_word "${floors[1]}")")
    fi
    shuffled_rounds "$rounds" "${env[@]}" -- "${lines[@]}"
    local figures cjpeg_ms
    read -r -a figures <<<"$(round_figures "$rounds" 1 2)"
    cjpeg_ms=$(round_figures "$rounds" 2 1 | cut -d' ' -f1)
    printf '%-26s %10.3f %10.3f %6.2f %5.2f-%-5.2f %8d' "$name" "${figures[0]}" "$cjpeg_ms" "${figures[1]}" \
      "${figures[2]}" "${figures[3]}" "$size"
    if [ ${#floors[@]} -gt 0 ]; then
      local confined_ms engine_ms
      confined_ms=$(round_figures "$rounds" "$confined_column" 1 | cut -d' ' -f1)
      engine_ms=$(round_figures "$rounds" $((confined_column + 1)) 1 | cut -d' ' -f1)
      awk -v o="${figures[0]}" -v c="$cjpeg_ms" -v f="$confined_ms" -v e="$engine_ms" \
        'BEGIN { printf " %11.3f %9.3f %10.3f %11.3f", f, e, o - c, e - f }'
    else
      printf ' %11s %9s %10s %11s' - - - -
    fi
    if [ -n "$before_line" ]; then
      local before_figures ours_over
      read -r -a before_figures <<<"$(round_figures "$rounds" 3 2)"
      read -r -a ours_over <<<"$(round_figures "$rounds" 1 3)"
      printf ' %10.3f %6.2f %5.2f-%-5.2f %6.3f %5.3f-%-5.3f' "${before_figures[@]}" "${ours_over[@]:1}"
    fi
    printf '\n'
  fi
}

if [ "$tool" = callgrind ]; then
  echo "instructions (Ir) of one run under callgrind; minor page faults of one plain run"
  printf '%-26s %10s %10s %6s %7s %7s %8s %10s %9s' case ours_ir cjpeg_ir ratio ours_pf cjpeg_pf jpeg_b engine_ir \
    engine_pf
  [ -n "$baseline_cgi_dir" ] && printf ' %10s %6s %7s' before_ir ratio before_pf
  printf '\n'
else
  echo "runs per command: $BENCH_RUNS in $BENCH_ROUNDS shuffled rounds, each after $BENCH_WARMUP warm-up runs"
  printf '%-26s %10s %10s %6s %-11s %8s %11s %9s %10s %11s' case ours_ms cjpeg_ms ratio rounds jpeg_b confined_ms \
    engine_ms over_cjpeg engine_over
  [ -n "$baseline_cgi_dir" ] && printf ' %10s %6s %-11s %6s %-11s' before_ms ratio rounds ours/b rounds
  printf '\n'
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
  before=()
  if [ -n "$baseline_cgi_dir" ]; then
    before=(-- "$baseline_cgi_dir/${fields[1]}")
    bench_capture "$BENCH_WORK/$name.before" - "${before[1]}" "${env[@]}" >/dev/null
    cmp -s "$BENCH_WORK/$name.answer" "$BENCH_WORK/$name.before" ||
      bench_fail "$name: the baseline build's answer differs from this build's"
  fi
  # The floors: the confined floor, the engine floor, and (for callgrind)
  # the engine floor unconfined.
  floors=("$(bench_confined_floor "$(wc -c <"$BENCH_WORK/$name.answer")")")
  floors+=("$(bench_engine_floor "$name" "$BENCH_WORK/$name.answer")")
  [ -n "${floors[1]}" ] || bench_fail "$name: no engine floor for the case"
  floors+=("$(BENCH_ENGINE_UNCONFINED=1 bench_engine_floor "$name" "$BENCH_WORK/$name.answer")")
  compare "$name" "$(wc -c <"$BENCH_WORK/$name.cjpeg.jpg")" "${env[@]}" -- "$program" -- \
    "$cjpeg_bin" "${cjpeg_args[@]}" "$ppm" "${before[@]}"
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
floors=()
for picture in rgb24 pal8; do
  bmp=$BENCH_WORK/$picture.bmp ppm=$BENCH_WORK/$picture.ppm
  "$encoder" "$bmp" >"$BENCH_WORK/$picture.ours.jpg"
  "$cjpeg_bin" "${cjpeg_args[@]}" "$ppm" >"$BENCH_WORK/$picture.cjpeg.jpg"
  cmp -s "$BENCH_WORK/$picture.ours.jpg" "$BENCH_WORK/$picture.cjpeg.jpg" ||
    bench_fail "$picture: our JPEG bytes differ from cjpeg's"
  compare "encode-$picture-fractal" "$(wc -c <"$BENCH_WORK/$picture.ours.jpg")" -- "$encoder" "$bmp" -- \
    "$cjpeg_bin" "${cjpeg_args[@]}" "$ppm"
done
