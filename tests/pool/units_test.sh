#!/usr/bin/env bash
# The installed systemd units of the FastCGI pool, checked as systemd reads
# them, without systemd running: systemd-analyze verify on a copy of the
# staged units whose program is the staged one (verify refuses a command
# that is not there, and the program is a word of multiwatch's command, which
# verify does not look at: that is checked here). Any complaint of verify,
# warnings included, fails the test.
#   units_test.sh STAGE
set -u
[ $# -eq 1 ] || { echo "usage: $0 STAGE" >&2; exit 2; }
stage=$1
analyze=$(command -v systemd-analyze) || { echo "systemd-analyze is not installed" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/talvinor-units.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

units=(talvinor.socket talvinor.service)
for unit in "${units[@]}"; do
  [ -f "$stage/lib/systemd/system/$unit" ] || { echo "FAIL: $unit is not installed in $stage/lib/systemd/system" >&2; exit 1; }
  sed -e "s|/usr/lib/cgi-bin/talvinor|$stage/lib/cgi-bin/talvinor|g" "$stage/lib/systemd/system/$unit" >"$work/$unit"
done

# The program the service runs: the last word of its command line.
command_line=$(sed -n 's/^ExecStart=//p' "$work/talvinor.service")
program=${command_line##* }
[ "$program" = "$stage/lib/cgi-bin/talvinor" ] || fail "the service runs $program, not the installed program"
[ -x "$program" ] || fail "$program is not an executable program"

# verify_units FOLDER: what systemd-analyze says of the units in FOLDER, and
# its exit code on the last line.
verify_units() {
  (cd "$1" && "$analyze" verify "${units[@]}" 2>&1; echo "exit $?")
}

said=$(verify_units "$work")
[ "$said" = "exit 0" ] || fail "systemd-analyze verify complains:"$'\n'"$said"

# The same check refuses a unit whose command is missing: it would have seen
# a broken unit.
mkdir "$work/broken"
cp "$work/talvinor.socket" "$work/broken/"
sed -e 's|^ExecStart=[^ ]*|ExecStart=/nonexistent/multiwatch|' "$work/talvinor.service" >"$work/broken/talvinor.service"
said=$(verify_units "$work/broken")
case $said in
  *"/nonexistent/multiwatch"*) ;;
  *) fail "systemd-analyze verify took a service whose command is missing:"$'\n'"$said" ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "units: ${units[*]} verified"
