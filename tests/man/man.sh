#!/usr/bin/env bash
# The manual pages render without a warning, tkx-select(1) names every command and option of
# tkx-select --help and its version, and TKX(1) quotes the window's fixed texts and, where TKX
# is in the environment, names the options of TKX --help and TKX's version.
# Usage: man.sh TKX_SELECT TEXTS_H PAGE.1.gz...
set -euo pipefail
tool=${1:?tkx-select} texts=${2:?Texts.h}
shift 2
for needed in groff man col; do
    command -v "$needed" >/dev/null || { echo "FAIL: $needed is missing; scripts/deps test installs it" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING='' MANROFFSEQ=''
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"

# contains PAGE TEXT: the rendered page holds TEXT, spaces and line breaks aside.
contains() {
    grep -qiF -- "$2" <<<"$(tr -s ' \n' '  ' <"$work/$(basename "$1").txt")"
}

for page in "$@"; do
    name=$(basename "$page")
    zcat "$page" >"$work/$name.roff"
    groff -ww -z -man "$work/$name.roff" 2>"$work/groff.err" || fail "groff failed on $name"
    [ ! -s "$work/groff.err" ] || fail "groff warns on $name: $(cat "$work/groff.err")"
    man --warnings -l "$page" 2>"$work/man.err" | col -bx >"$work/$name.txt"
    [ ! -s "$work/man.err" ] || fail "man -l warns on $name: $(cat "$work/man.err")"
    [ -s "$work/$name.txt" ] || fail "man -l rendered nothing of $name"
done

select_page=
for page in "$@"; do [ "$(basename "$page")" = tkx-select.1.gz ] && select_page=$page; done
[ -n "$select_page" ] || fail "no tkx-select.1.gz given"

# Every entry of the help's "Commands:" and "Options:" sections, such as "set MECH" or "-C DIR".
"$tool" --help >"$work/help"
entries=$(awk '/^[A-Z][a-z]*:$/ { section = $1 } section ~ /^(Commands|Options):$/ && /^  [^ ]/ {
    sub(/^  /, ""); sub(/   .*/, ""); print }' "$work/help")
[ "$(wc -l <<<"$entries")" -ge 6 ] || fail "found too few commands and options in --help: $entries"
while IFS= read -r entry; do
    contains "$select_page" "$entry" || fail "tkx-select(1) does not name \"$entry\" of --help"
done <<<"$entries"
version=$("$tool" --version | awk '{ print $2 }')
contains "$select_page" "TKX $version" || fail "tkx-select(1) is not of version $version"


# section PAGE NAME: the rendered section NAME of the page, on one line.
section() {
    awk -v name="$2" '/^[A-Z][A-Z ]*$/ { inside = $0 == name; next } inside' \
        "$work/$(basename "$1").txt" | tr -s ' \n' '  '
}

for page in "$@"; do
    [ "$(basename "$page")" = TKX.1.gz ] || continue
    # Every text, its definition on one line or two.
    quoted=0
    while IFS= read -r text; do
        contains "$page" "$text" || fail "TKX(1) does not quote \"$text\""
        quoted=$((quoted + 1))
    done < <(sed -e ':a' -e '/=$/{N;s/=\n */= /;ba' -e '}' "$texts" |
        sed -n 's/.*std::string_view [A-Za-z]* = "\(.*\)";$/\1/p' | sed 's/\\"/"/g')
    [ "$quoted" -eq "$(grep -c 'std::string_view' "$texts")" ] ||
        fail "read $quoted texts of $(grep -c 'std::string_view' "$texts") in $texts"
    # What TKX does with arguments (none reach Qt) and without a display (e2e/display.sh).
    contains "$page" "ignores every argument it is given" ||
        fail "TKX(1) does not say that every argument, Qt's own too, is ignored"
    if [ -n "${TKX:-}" ]; then
        options=$(section "$page" OPTIONS)
        while IFS= read -r entry; do
            grep -qF -- "$entry" <<<"$options" || fail "TKX(1)'s OPTIONS do not name \"$entry\" of TKX --help"
        done < <(env -u DISPLAY -u WAYLAND_DISPLAY "$TKX" --help | sed -n 's/^  \(-[^ ]*\) .*/\1/p')
        said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$TKX" --version)
        grep -qF "$said" <<<"$options" || fail "TKX(1) does not give the version as \"$said\": $options"
    fi
    status=$(section "$page" "EXIT STATUS")
    grep -qF "1, at once, when there is no display to open" <<<"$status" ||
        fail "TKX(1)'s EXIT STATUS does not give 1 for no display: $status"
    grep -qiF "one line to standard error" <<<"$status" ||
        fail "TKX(1)'s EXIT STATUS does not say the one line: $status"
done
echo "PASS: $# pages"
