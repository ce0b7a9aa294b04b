#!/usr/bin/env bash
# The README and docs/ held to the program: their links lead to files, the README's tkx-select
# lines run as written and print what it shows, its messages are the program's own texts, and
# the versions, names and places it states are the build's.
# Usage: docs.sh SOURCE_DIR TKX_SELECT MAKE_FIXTURE
set -euo pipefail
source_dir=$(realpath "${1:?sources}")
tkx_select=$(realpath "${2:?tkx-select}")
make_fixture=$(realpath "${3:?make_fixture}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"
cd "$source_dir"
readme=$(<README.md)

# Every relative link of the README and docs/ leads to a file of the sources.
for page in README.md docs/*.md; do
    while read -r target; do
        case $target in http*://* | "#"*) continue ;; esac
        [ -e "$(dirname "$page")/${target%%#*}" ] || fail "$page links to $target, which is not there"
    done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
done

# The README's tkx-select lines, run as written on a game folder (and from it): each succeeds,
# and show prints what the README's comment shows after the set line before it.
game=$work/games/game
mkdir -p "$game"
"$make_fixture" "$game/mw2prm.cfg"
lines=$(sed -n '/^```sh$/,/^```$/p' <<<"$readme" | grep '^tkx-select ' | sed 's/ *#.*$//')
[ -n "$lines" ] || fail "the README shows no tkx-select line"
while read -r line; do
    line=${line//\~\/games\/game/$game}
    eval "set -- ${line#tkx-select }"
    out=$(cd "$game" && "$tkx_select" "$@" 2>&1) || fail "the README's \"$line\" fails: $out"
done <<<"$lines"
shown=$(grep -o '^tkx-select show .*e\.g\. "[^"]*"' <<<"$readme" | sed 's/.*e\.g\. "\(.*\)"$/\1/')
[ -n "$shown" ] || fail "the README shows no example of show's output"
example=$(printf '%s' "$shown" | cut -f3)
(cd "$game" && "$tkx_select" set "$example" >/dev/null)
now=$(cd "$game" && "$tkx_select" show)
[ "$now" = "$shown" ] || fail "after set \"$example\", show prints \"$now\"; the README says \"$shown\""

# The messages of the README's table are the program's: each part between ": " begins as a
# text of the sources does (a C++ literal, its quotes escaped), but for the system's own
# reasons and what the README leaves out ("…"). A long text is split over literals there.
while IFS= read -r message; do
    message=${message#mw2prm.cfg: }
    while IFS= read -r part; do
        part=${part%%…*}
        part=${part%.}
        part=${part% }
        case $part in "" | "Permission denied") continue ;; esac
        part=${part:0:30}
        grep -rqF -e "$part" -e "${part//\"/\\\"}" config platform ||
            fail "the README's message \"$message\" has \"$part\", which the program does not say"
    done < <(sed 's/: /\n/g' <<<"$message")
done < <(sed -n '/^## The messages you may meet/,/^## /p' <<<"$readme" | sed -n 's/^| \([^|]*[^ |]\) |.*/\1/p' |
    grep -v '^message$\|^---')

# What the README states of the build: the ZIP's name, CMake's version, the menu.
version=$(sed -n 's/^project(TKX VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
grep -qF "tkx-$version-windows.zip" <<<"$readme" || fail "the README does not name tkx-$version-windows.zip"
cmake=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\))/\1/p' CMakeLists.txt)
grep -qF "CMake $cmake or later" <<<"$readme" || fail "the README does not say CMake $cmake is needed"
grep -qx 'Categories=Game;' packaging/linux/TKX.desktop.in || fail "the menu entry is not under Games"
# NEWS begins with the project's version, as scripts/release checks before a release.
news=$(sed -n '/^TKX [0-9]/{s/^TKX \([0-9.]*\).*/\1/p;q}' NEWS)
[ "$news" = "$version" ] || fail "NEWS begins with version ${news:-none}, the project is $version"

# Every count of the 'Mechs the README and docs/ write is the catalogue's.
count=$("$tkx_select" list | wc -l)
counts=$(grep -oE "lists [0-9]+ 'Mechs|the [0-9]+ (codes|'Mechs)|none of the [0-9]+|the [0-9]+\." README.md docs/*.md)
[ -n "$counts" ] || fail "found no count of the 'Mechs in the README and docs/"
while IFS= read -r said; do
    [ "$(grep -oE '[0-9]+' <<<"${said#*:}")" -eq "$count" ] ||
        fail "${said%%:*} says \"${said#*:}\"; the catalogue holds $count"
done <<<"$counts"

# As the README's table and file-safety.md say: root saves a read-only file, as a plain rewrite
# would; anyone else is refused with the system's reason (SelectToolPosixTest has that side).
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/read-only"
    "$make_fixture" "$work/read-only/mw2prm.cfg"
    chmod 444 "$work/read-only/mw2prm.cfg"
    out=$("$tkx_select" -C "$work/read-only" set tbr 2>&1) ||
        fail "root could not save a read-only file, as the docs say it does: $out"
fi
echo "PASS: the README and docs/ say what the program does"
