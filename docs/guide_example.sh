#!/usr/bin/env bash
# Holds docs/adding-a-page.md to the code. Every fenced code block of the
# guide follows a mark, an HTML comment on the line before its fence:
#   <!-- from FILE -->                 lines of FILE (a path from the project's
#                                      top), in order; a line "..." stands for
#                                      lines left out, the lines between two
#                                      of them follow one another in FILE
#   <!-- into FILE after TEXT -->      lines to put into a copy of FILE below
#   <!-- into FILE before TEXT -->     (or above) its first line holding TEXT,
#                                      indented as that line is
#   <!-- new FILE -->                  a file of its own
#   <!-- shell -->                     commands, not checked
# Leading blanks are not compared: the guide shows code from its left margin.
#
# Usage:
#   guide_example.sh excerpts GUIDE TOP
#       checks every "from" block against the files under TOP
#   guide_example.sh extract GUIDE TOP OUT [FILE...]
#       writes into OUT the copies that the "into" blocks change, the "new"
#       files and every FILE given (copied unchanged), each under its own
#       name without its folders, and .clang-format, so that the project's
#       format check lays them out as it lays out the project
# Exits 1 with the guide's line number when a block or a mark is wrong.
set -euo pipefail
mode=$1 guide=$2 top=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$guide:$1: $2" >&2
  exit 1
}

# Splits the guide into blocks: $work/N.code with its mark in marks[N] and
# the line of its fence in starts[N].
marks=() starts=()
mark="" mark_line=0 in_block=0 number=0 count=0
while IFS= read -r line || [ -n "$line" ]; do
  number=$((number + 1))
  if [ $in_block -eq 1 ]; then
    if [ "$line" = '```' ]; then
      in_block=0
    else
      printf '%s\n' "$line" >>"$work/$count.code"
    fi
  elif [[ $line == '```'* ]]; then
    [ -n "$mark" ] && [ $mark_line -eq $((number - 1)) ] || fail $number "a code block without a mark on the line before it"
    count=$((count + 1))
    : >"$work/$count.code"
    marks[count]=$mark
    starts[count]=$number
    in_block=1
    mark=""
  elif [[ $line =~ ^'<!-- '(.*)' -->'$ ]]; then
    mark=${BASH_REMATCH[1]}
    mark_line=$number
  fi
done <"$guide"
[ $in_block -eq 0 ] || fail $number "a code block that does not end"
[ $count -gt 0 ] || fail 1 "no code blocks"

# Whether the block's lines are found in the file as an excerpt; prints the
# first line that is not.
excerpt_of() {
  awk -v file="$2" '
    function strip(s) { sub(/^[ \t]+/, "", s); return s }
    BEGIN {
      while ((getline line < file) > 0) source[++lines] = strip(line)
      if (lines == 0) { print "(no such file)"; exit 1 }
    }
    { block[++size] = strip($0) }
    END {
      at = 1
      for (i = 1; i <= size;) {
        if (block[i] == "...") { ++i; continue }
        # The segment block[i..j-1] runs up to the next "..." line.
        for (j = i; j <= size && block[j] != "..."; ++j) {}
        # Each segment is looked for after the end of the one before it;
        # when it is not found, the line after its longest match is named.
        found = 0
        best = 0
        for (start = at; start <= lines && !found; ++start) {
          for (k = i; k < j && start + k - i <= lines && source[start + k - i] == block[k]; ++k) {}
          if (k - i > best) best = k - i
          if (k == j) { found = 1; at = start + (j - i) }
        }
        if (!found) { print block[i + best]; exit 1 }
        i = j
      }
    }' "$1"
}

case $mode in
  excerpts)
    checked=0
    for ((n = 1; n <= count; ++n)); do
      read -r kind file rest <<<"${marks[n]}"
      [ "$kind" = from ] || continue
      [ -z "$rest" ] || fail ${starts[n]} "\"from\" takes one file"
      if ! missing=$(excerpt_of "$work/$n.code" "$top/$file"); then
        fail ${starts[n]} "not in $file as shown: $missing"
      fi
      checked=$((checked + 1))
    done
    echo "guide excerpts: $checked blocks found in the code"
    ;;
  extract)
    out=$4
    shift 4
    mkdir -p "$out"
    declare -A copied=()
    cp "$top/.clang-format" "$out/"
    for file in "$@"; do cp "$top/$file" "$out/"; done
    for ((n = 1; n <= count; ++n)); do
      read -r kind file place text <<<"${marks[n]}"
      case $kind in
        new) cp "$work/$n.code" "$out/$(basename "$file")" ;;
        into)
          target=$out/$(basename "$file")
          # Copied afresh on each run, then changed by each block in turn.
          if [ -z "${copied[$file]:-}" ]; then
            cp "$top/$file" "$target"
            copied[$file]=1
          fi
          [ "$place" = after ] || [ "$place" = before ] || fail ${starts[n]} "\"into\" takes after or before"
          awk -v text="$text" -v place="$place" -v block="$work/$n.code" '
            !done && index($0, text) {
              match($0, /^[ \t]*/)
              indent = substr($0, 1, RLENGTH)
              if (place == "after") print
              while ((getline line < block) > 0) print (line == "" ? "" : indent line)
              if (place == "before") print
              done = 1
              next
            }
            { print }
            END { exit done ? 0 : 1 }' "$target" >"$work/into" ||
            fail ${starts[n]} "no line of $file holds: $text"
          cp "$work/into" "$target"
          ;;
        from | shell) ;;
        *) fail ${starts[n]} "unknown mark: ${marks[n]}" ;;
      esac
    done
    ;;
  *)
    echo "usage: guide_example.sh excerpts|extract GUIDE TOP [OUT FILE...]" >&2
    exit 2
    ;;
esac
