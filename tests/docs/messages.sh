#!/usr/bin/env bash
# The tables of messages held to the program's texts, both ways: every text the save and the load
# can give is quoted in the table of docs/file-safety.md (in that of docs/windows.md when only
# Windows' code gives it), and every message those tables quote is one the program can give.
# A table quotes a message in its first column, and parts of one in its last, between double
# quotes; "…" there stands for what is filled in at run time (a file, a folder, a number), and a
# part in italics (*reason*, *Permission denied*) for the system's reason.
# Usage: messages.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C
source_dir=$(realpath "${1:?sources}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/support/desktop.sh
. "$here/../support/desktop.sh"
cd "$source_dir"

# Where the save's and the load's words are written; the command line's own (tkx-select's -C,
# its output) are tkx-select(1)'s.
sources=(platform/Says.cpp platform/IoError.cpp platform/FileAccessShared.h platform/Save.cpp
    platform/Sweep.cpp platform/*/FileAccess*.cpp platform/*/FindFile*.cpp config/Config.cpp)
texts=config/Texts.h
for source in "${sources[@]}" "$texts"; do [ -f "$source" ] || fail "$source is not there"; done

# Each text as PLACE, KIND, ORIGIN, TEMPLATE: a text of more than a word, or one of Texts.h that
# config/ shows (the load's and the save's boxes). PLACE is windows where only Windows' code gives
# it: in a file of platform/windows/, or a function of says that only those call.
phrases=$(
    for source in "${sources[@]}"; do awk -f "$here/texts.awk" "$source"; done |
        awk -F '\t' '$1 != "const"' | while IFS=$'\t' read -r kind file line function _ text; do
        grep -q "[A-Za-z'] [A-Za-z']" <<<"$text" || continue
        place=general
        origin="$file:$line"
        if [ "$file" = platform/Says.cpp ] && [ "$function" != - ]; then
            origin="$origin, says::$function"
            callers=$(grep -rlF "says::$function(" platform config tools qt win32 || true)
            [ -n "$callers" ] && ! grep -qv '^platform/windows/' <<<"$callers" && place=windows
        fi
        case $file in platform/windows/*) place=windows ;; esac
        printf '%s\t%s\t%s\t%s\n' "$place" "$kind" "$origin" "$text"
    done
    awk -f "$here/texts.awk" "$texts" | while IFS=$'\t' read -r kind file line _ name text; do
        [ "$kind" = const ] && grep -qw "$name" config/*.cpp || continue
        printf 'general\ttext\t%s:%s, %s\t%s\n' "$file" "$line" "$name" "$text"
    done
)
[ "$(wc -l <<<"$phrases")" -ge 40 ] || fail "found too few texts in the sources: $phrases"
# Every function of says gives a text: the reading of the sources missed none.
while read -r function; do
    grep -qF ", says::$function"$'\t' <<<"$phrases" || fail "found no text of says::$function"
done < <(sed -n 's/^\[\[nodiscard\]\] [A-Za-z:]* \([A-Z][A-Za-z]*\)(.*/\1/p' platform/Says.h |
    grep -vx Quoted)

# The quotes of a page's table, under its heading, as PLACE, LINE, COLUMN, TEXT: the message of
# its first column (with what the cell says of it in italics before it left out), the caption of
# its second, and each quote of its last.
quotes() {
    local count
    count=$(grep -cxF "$3" "$2" || true)
    [ "$count" -eq 1 ] || fail "$2 has $count headings \"$3\" over its table of messages"
    awk -v place="$1" -v heading="$3" '
        /^#/ { inside = $0 == heading; next }
        !inside || !/^\|/ { row = 0; next }
        ++row <= 2 { next }
        {
            columns = split($0, cell, / *\| */)
            message = cell[2]
            sub(/^\*[^*]*\* /, "", message)
            printf "%s\t%d\tmessage\t%s\n", place, NR, message
            printf "%s\t%d\tcaption\t%s\n", place, NR, cell[3]
            meaning = cell[columns - 1]
            while (match(meaning, /"[^"]+"/)) {
                printf "%s\t%d\tquote\t%s\n", place, NR, substr(meaning, RSTART + 1, RLENGTH - 2)
                meaning = substr(meaning, RSTART + RLENGTH)
            }
        }' "$2"
}
table=$(
    quotes general docs/file-safety.md '## What each message means'
    quotes windows docs/windows.md '## The messages only Windows gives'
)
for place in general windows; do
    grep -q "^$place"$'\t' <<<"$table" || fail "the $place table of messages quotes nothing"
done

# A template holds "…" where the program fills in; in a table, a fill is "…", an example or
# *italics*. The program's side is said first, then each table's.
{
    printf '%s\n' "$phrases"
    echo
    printf '%s\n' "$table"
} | awk -f "$here/tables.awk" || exit 1
echo "PASS: the tables of messages quote every text of the save and the load, and only those"
