#!/usr/bin/env bash
# The Debian packages as a user meets them: made by scripts/package from the sources, accepted
# by lintian with no error or warning, installable, and, unpacked into a scratch root, holding
# working programs (TKX under Xvfb), manual pages, completion, copyright and changelog.
# Usage: package.sh SOURCE_DIR       (MAKE_FIXTURE, for the window's run, and TKX_VERSION, the
#        project's version, in the environment)
set -euo pipefail
source_dir=$(realpath "${1:?sources}")
: "${MAKE_FIXTURE:?}" "${TKX_VERSION:?}"
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"
for tool in lintian dpkg-deb dpkg-shlibdeps file readelf fc-match; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/deps test installs it"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$source_dir/scripts/package" "$work/build" >"$work/made" 2>"$work/package.log" ||
    fail "scripts/package failed: $(cat "$work/package.log")"
window=$work/build/tkx_${TKX_VERSION}_amd64.deb
select=${window/tkx_/tkx-select_}
[ -f "$window" ] && [ -f "$select" ] || fail "expected $(basename "$window") and $(basename "$select"), made: $(cat "$work/made")"

# Errors and warnings fail, overridden or not; info tags are shown.
lintian --no-override --display-info --pedantic --fail-on error,warning "$window" "$select" \
    >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
grep -E '^[EWIPX]:' "$work/lintian" || true

dpkg-deb -f "$window" Depends | grep -q 'libqt6widgets6' || fail "tkx does not depend on Qt"
if dpkg-deb -f "$select" Depends | grep -q 'qt6'; then fail "tkx-select depends on Qt"; fi
# What the window is drawn in and shown through comes with it: the package of each Liberation
# face the window's code asks for, and of Qt's Wayland plugin, is among those tkx depends on or
# recommends.
related=" $(dpkg-deb -f "$window" Depends Recommends | sed 's/^[A-Za-z]*://' | tr ',|' '\n\n' |
    sed 's/^ *//; s/[ :(].*//' | sort -u | tr '\n' ' ') "
needed=()
while read -r face; do
    match=$(fc-match -f '%{family}|%{file}' "$face") || fail "fc-match failed for $face"
    [ "${match%%|*}" = "$face" ] || fail "the face $face is not installed (fc-match gives $match)"
    needed+=("$face:$(dpkg -S "${match#*|}" | cut -d: -f1)")
done < <(grep -ho 'QStringLiteral("Liberation[^"]*")' "$source_dir"/qt/*.cpp | cut -d '"' -f 2 | sort -u)
[ "${#needed[@]}" -ge 2 ] || fail "found ${#needed[@]} Liberation faces in the window's code, expected 2"
plugin=$(find /usr/lib -path '*/qt6/plugins/platforms/libqwayland-generic.so' -print -quit)
[ -n "$plugin" ] || fail "Qt's Wayland plugin is not installed"
needed+=("the Wayland plugin:$(dpkg -S "$plugin" | cut -d: -f1)")
for need in "${needed[@]}"; do
    [[ "$related" == *" ${need#*:} "* ]] ||
        fail "tkx neither depends on nor recommends ${need#*:}, for ${need%%:*} (it has:$related)"
done
# What dpkg -i would ask for is here, without taking dpkg's lock.
for deb in "$window" "$select"; do
    while read -r name relation wanted; do
        have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "$(basename "$deb") needs $name, not installed"
        [ -z "$relation" ] || dpkg --compare-versions "$have" "${relation#(}" "${wanted%)}" ||
            fail "$(basename "$deb") needs $name $relation $wanted, have $have"
    done < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/:any//')
done

root=$work/root
dpkg-deb -x "$window" "$root"
dpkg-deb -x "$select" "$root"
for file in usr/bin/TKX usr/bin/tkx-select usr/share/man/man1/TKX.1.gz \
    usr/share/man/man1/tkx-select.1.gz usr/share/bash-completion/completions/tkx-select \
    usr/share/pixmaps/TKX.xpm usr/share/doc/tkx/copyright usr/share/doc/tkx/changelog.gz \
    usr/share/doc/tkx-select/copyright usr/share/doc/tkx-select/changelog.gz \
    usr/share/mime/packages/tkx.xml; do
    [ -f "$root/$file" ] || fail "no $file in the packages"
done
# The menu entry starts the packaged launcher, which names its AppStream description.
entries=("$root"/usr/share/applications/*.desktop)
[ -f "${entries[0]}" ] || fail "no desktop entry in tkx"
command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "${entries[0]}")
{ [[ $command == /usr/* ]] && [ -x "$root$command" ]; } || fail "the desktop entry starts $command, not in tkx"
[ -f "$root/usr/share/metainfo/$(basename "${entries[0]}" .desktop).metainfo.xml" ] ||
    fail "no AppStream description for $(basename "${entries[0]}")"
for size in 16 32 48; do
    file "$root/usr/share/icons/hicolor/${size}x$size/apps/tkx.png" | grep -q "PNG image data, $size x $size" ||
        fail "no ${size}x$size icon"
done
grep -q '^License: Expat$' "$root/usr/share/doc/tkx/copyright" || fail "the copyright file names no licence"
for package in tkx tkx-select; do
    zcat "$root/usr/share/doc/$package/changelog.gz" | head -n 1 | grep -q "^tkx ($TKX_VERSION) " ||
        fail "the changelog of $package does not start with version $TKX_VERSION"
done
bash "$source_dir/tests/packaging/runpath.sh" "$root/usr/bin/TKX" "$root/usr/bin/tkx-select"

# The installed tkx-select on a game's file, its pages and its completion.
tool=$root/usr/bin/tkx-select
mkdir "$work/game"
"$MAKE_FIXTURE" "$work/game/mw2prm.cfg" 836 frm00usr
"$MAKE_FIXTURE" "$work/expected" 836 tbr00usr
[ "$("$tool" -C "$work/game" set 'timber wolf')" = "$(printf '14\ttbr\tTimber Wolf')" ] || fail "set failed"
cmp -s "$work/game/mw2prm.cfg" "$work/expected" ||
    fail "the installed tkx-select wrote a wrong file: $(difference "$work/game/mw2prm.cfg" "$work/expected")"
[ "$("$tool" -C "$work/game" show)" = "$(printf '14\ttbr\tTimber Wolf')" ] || fail "show failed"
bash "$source_dir/tests/man/man.sh" "$tool" "$source_dir/config/Texts.h" \
    "$root/usr/share/man/man1/tkx-select.1.gz" "$root/usr/share/man/man1/TKX.1.gz"
bash "$source_dir/tests/completion/completion.sh" "$tool" "$root/usr/share/bash-completion/completions/tkx-select"

# The installed TKX: the window appears, a 'Mech is chosen and saved, TKX confirms and ends.
TKX=$root/usr/bin/TKX SHOTS=$work bash "$source_dir/tests/e2e/window.sh" choose
echo "PASS: both packages made, lintian-clean, installable, and working from a scratch root"
