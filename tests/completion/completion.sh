#!/usr/bin/env bash
# The bash completion of tkx-select, run in bash as the shell runs it: complete -p names its
# function, which is called with COMP_WORDS and COMP_CWORD, and COMPREPLY is what it offers.
# With bash-completion's own library loaded, and without it.
# Usage: completion.sh TKX_SELECT COMPLETION
set -euo pipefail
tool=$(realpath "${1:?tkx-select}") script=$(realpath "${2:?completion}")
library=/usr/share/bash-completion/bash_completion
if [ ! -f "$library" ]; then
    echo "FAIL: bash-completion is missing; scripts/deps test installs it" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/games/one" "$work/games/two" "$work/gold"
: >"$work/game-notes.txt"
PATH="$(dirname "$tool"):$PATH"
export PATH
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"

# offers [library|bare] WORD...: what completing the last WORD offers, one a line, sorted.
offers() {
    local mode=$1
    shift
    (cd "$work" && bash --norc --noprofile -c '
        mode=$1 library=$2 script=$3
        shift 3
        [ "$mode" = library ] && . "$library"
        . "$script"
        line=$(complete -p tkx-select) || exit 3
        function=$(sed -n "s/.* -F \([^ ]*\) .*/\1/p" <<<"$line")
        [ -n "$function" ] || exit 4
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        "$function" tkx-select "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"
    ' bash "$mode" "$library" "$script" "$@") >"$work/offered" ||
        fail "$mode: no completion for tkx-select (complete -p, or its function, failed)"
    sed '/^$/d' "$work/offered" | LC_ALL=C sort
}
expect() {  # expect MODE WANTED WORD...
    local mode=$1 wanted=$2 got
    shift 2
    got=$(offers "$mode" "$@")
    [ "$got" = "$wanted" ] || fail "$mode: completing '$*' offered [$got], expected [$wanted]"
}

codes=$(tkx-select list | cut -f 2 | LC_ALL=C sort)
names=$(tkx-select list | cut -f 3 | sed 's/ /\\ /g' | LC_ALL=C sort)
[ "$(wc -l <<<"$codes")" -eq 24 ] || fail "tkx-select list gave no 24 codes"
for mode in library bare; do
    all=$(offers "$mode" tkx-select set "")
    while IFS= read -r code; do
        grep -qxF -- "$code" <<<"$all" || fail "$mode: after set, $code is not offered"
    done <<<"$codes"
    [ "$all" = "$(printf '%s\n' "$codes" "$names" | LC_ALL=C sort)" ] ||
        fail "$mode: after set, the offer is not the 24 codes and names: $all"
    expect "$mode" "$(printf '%s\n' --help --version -C list set show | LC_ALL=C sort)" tkx-select ""
    expect "$mode" "$(printf '%s\n' set show)" tkx-select s
    expect "$mode" "$(printf '%s\n' --help --version list set show | LC_ALL=C sort)" \
        tkx-select -C games ""
    expect "$mode" 'Timber\ Wolf' tkx-select set tim
    expect "$mode" 'Timber\ Wolf' tkx-select -C games set 'Timber\ W'
    expect "$mode" "tbr" tkx-select set TB
    expect "$mode" "" tkx-select set tbr ""
    expect "$mode" "" tkx-select list ""
    expect "$mode" "$(printf '%s\n' games gold)" tkx-select -C g
done
echo "PASS: the completion offers the commands, folders after -C, and the 24 'Mechs after set"
