#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The include graph between the rooms (the folders of src/), drawn from the #include lines:
#   scripts/include-graph.sh          one line per arrow: "from -> to  (N includes)", and the
#                                     files behind each arrow that runs back up
#   scripts/include-graph.sh --dot    the same graph for Graphviz (dot -Tsvg)
#   scripts/include-graph.sh --check  no output and exit 0 when every arrow runs down the order
#                                     of src/rooms.txt; else the arrows and files at fault, exit 1
# An include names its room from src/ ("store/datafile.h"); one without a folder (a generated
# header, a moc file) stays in its own room.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-list}"
case "$mode" in list | --dot | --check) ;; *) echo "usage: $0 [--dot|--check]" >&2; exit 2 ;; esac

# The level of each room: its line in rooms.txt, counted from the bottom.
declare -A level=()
n=0
while read -r line; do
    line="${line%%#*}"
    [ -n "${line// /}" ] || continue
    n=$((n + 1))
    for room in $line; do level[$room]=$n; done
done <"$here/src/rooms.txt"

declare -A count=() files=()
unknown=()
for dir in "$here"/src/*/; do
    room="$(basename "$dir")"
    [ -n "${level[$room]:-}" ] || unknown+=("$room")
done
while IFS= read -r -d '' file; do
    rel="${file#"$here"/src/}"
    from="${rel%%/*}"
    while IFS= read -r target; do
        [[ "$target" == */* ]] || continue
        to="${target%%/*}"
        [ "$to" != "$from" ] || continue
        [ -d "$here/src/$to" ] || continue # a path into the build folder, not a room
        count["$from $to"]=$((${count["$from $to"]:-0} + 1))
        files["$from $to"]+="    src/$rel includes $target"$'\n'
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$here/src" -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

# An arrow runs back up when it does not go to a room on a lower line.
upward() {
    local from="${1% *}" to="${1#* }"
    [ -z "${level[$from]:-}" ] || [ -z "${level[$to]:-}" ] || [ "${level[$to]}" -ge "${level[$from]}" ]
}
arrows() { printf '%s\n' "${!count[@]}" | sort; }

case "$mode" in
--dot)
    echo "digraph rooms {"
    echo "    rankdir=BT;"
    while read -r arrow; do
        [ -n "$arrow" ] || continue
        colour=""
        upward "$arrow" && colour=' color="red"'
        echo "    \"${arrow% *}\" -> \"${arrow#* }\" [label=\"${count[$arrow]}\"$colour];"
    done < <(arrows)
    echo "}"
    ;;
list)
    while read -r arrow; do
        [ -n "$arrow" ] || continue
        printf '%-10s -> %-10s (%d includes)\n' "${arrow% *}" "${arrow#* }" "${count[$arrow]}"
    done < <(arrows)
    bad=0
    while read -r arrow; do
        [ -n "$arrow" ] && upward "$arrow" || continue
        [ "$bad" -eq 1 ] || echo "Arrows that run back up:"
        bad=1
        echo "  ${arrow% *} -> ${arrow#* }"
        printf '%s' "${files[$arrow]}"
    done < <(arrows)
    [ ${#unknown[@]} -eq 0 ] || echo "Folders of src/ that src/rooms.txt does not list: ${unknown[*]}"
    ;;
--check)
    status=0
    if [ ${#unknown[@]} -ne 0 ]; then
        echo "Folders of src/ that src/rooms.txt does not list: ${unknown[*]}"
        status=1
    fi
    while read -r arrow; do
        [ -n "$arrow" ] && upward "$arrow" || continue
        echo "${arrow% *} -> ${arrow#* } runs back up the order of src/rooms.txt:"
        printf '%s' "${files[$arrow]}"
        status=1
    done < <(arrows)
    exit "$status"
    ;;
esac
