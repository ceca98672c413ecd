#!/usr/bin/env bash
# check_includes.sh ROOT: fails when an #include in ROOT's program code runs
# against the one-way dependencies
#   base <- web, data, picture <- producers <- main <- talvinor.cpp
# or when Pindrel or the sample tools include anything of Talvinor. The
# confinement library, which both programs link, includes neither of them.
# The dataset layer's data/internal/ (connections, statements, schemas, kept
# state) is for the layer itself and for the operator tools under
# talvinor/tools/, which need the engine: the pages, the module and the
# program reach the data only through its public headers. The tools may ask
# the confinement library about the kernel too.
# SQLite's header belongs to the dataset layer (and the sample tools),
# libjpeg's to the picture layer. The tests, benchmarks and fuzz targets may
# include any layer they exercise, so they are not checked.
#
# Every include is looked up as the compiler does: beside the including file,
# then under the folders the libraries export (ROOT/talvinor for every
# Talvinor library, then confinement/, pindrel/, sample/tools/). An include
# found nowhere is named by its first folder ("data/x.h").
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 ROOT" >&2; exit 2; }
root=$(cd "$1" && pwd)

# The layer a path under ROOT belongs to ("" outside every layer).
layer_of() {
  case $1 in
    talvinor/base/*) echo base ;;
    talvinor/web/*) echo web ;;
    talvinor/data/internal/*) echo data_internal ;;
    talvinor/data/*) echo data ;;
    talvinor/tools/*) echo tools ;;
    talvinor/picture/*) echo picture ;;
    talvinor/producers/*) echo producers ;;
    talvinor/talvinor.cpp) echo program ;;
    # The module and the program's own parts beside it (request_confinement,
    # setting_warnings, database_failure_detail, ...).
    talvinor/*.h | talvinor/*.cpp) echo main ;;
    pindrel/*) echo pindrel ;;
    confinement/*) echo confinement ;;
    sample/*) echo sample ;;
    *) echo "" ;;
  esac
}

# What each layer may include besides itself and the system's headers.
declare -A allowed=(
  [base]=""
  [web]="base"
  [data]="base engine data_internal"
  [data_internal]="base engine data"
  [tools]="data data_internal base engine confinement"
  [picture]="base jpeg"
  [producers]="web data picture base"
  [main]="producers web data picture base confinement"
  [program]="main producers web data picture base"
  [pindrel]="confinement"
  [confinement]=""
  [sample]="engine"
)

# The include folders the libraries export, in the order they are searched.
include_roots=(talvinor confinement pindrel sample/tools)

# The layer an include of FILE names.
included_layer() {
  local file=$1 name=$2 quoted=$3 found=""
  if [ "$quoted" = 1 ] && [ -f "$root/$(dirname "$file")/$name" ]; then
    found=$(realpath -m --relative-to="$root" "$root/$(dirname "$file")/$name")
  else
    local dir
    for dir in "${include_roots[@]}"; do
      if [ -f "$root/$dir/$name" ]; then
        found=$(realpath -m --relative-to="$root" "$root/$dir/$name")
        break
      fi
    done
  fi
  if [ -n "$found" ]; then
    layer_of "$found"
    return
  fi
  case $name in
    sqlite3.h | sqlite3ext.h) echo engine ;;
    jpeglib.h | jerror.h | jconfig.h | jmorecfg.h) echo jpeg ;;
    data/internal/*) echo data_internal ;;
    base/* | web/* | data/* | picture/* | producers/*) echo "${name%%/*}" ;;
    main.h) echo main ;;
    *) echo "" ;;
  esac
}

files=0
includes=0
faults=0
while IFS= read -r file; do
  layer=$(layer_of "$file")
  [ -n "$layer" ] || continue
  files=$((files + 1))
  while IFS= read -r hit; do
    line=${hit%%:*}
    # An include through a macro names no file here.
    [[ ${hit#*:} =~ include[[:space:]]*([\"<])([^\">]+) ]] || continue
    quoted=0
    [ "${BASH_REMATCH[1]}" = '"' ] && quoted=1
    name=${BASH_REMATCH[2]}
    includes=$((includes + 1))
    target=$(included_layer "$file" "$name" "$quoted")
    [ -n "$target" ] && [ "$target" != "$layer" ] || continue
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *)
        echo "$file:$line: $layer must not include $target ($name)"
        faults=$((faults + 1))
        ;;
    esac
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$root/$file" || true)
done < <(cd "$root" && find talvinor pindrel sample confinement -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort)

[ "$files" -gt 0 ] || { echo "check_includes: no program code under $root" >&2; exit 1; }
if [ "$faults" -gt 0 ]; then
  echo "$faults of $includes includes in $files files run against the layers"
  exit 1
fi
echo "$includes includes in $files files keep to the layers"
