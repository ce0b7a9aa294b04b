#!/usr/bin/env bash
# The build's Wine prefix: the icon's converter, run as the build runs it (cmake/wine.sh), works
# in a prefix of its own, makes afresh one that cannot start programs of its architecture (one
# made before 32-bit Wine was installed), and never touches the user's ~/.wine.
# Usage: wine-prefix.sh WINE_SH ARCH XPM_TO_ICO
set -euo pipefail
wine_sh=${1:?wine.sh} arch=${2:?arch} converter=${3:?xpm_to_ico}
work=$(mktemp -d)
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$work/prefix wineserver -w 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

other=win64
[ "$arch" = win64 ] && other=win32
# A prefix as Wine leaves it when it could not make one for this architecture.
mkdir -p "$work/prefix/drive_c" "$work/home" "$work/out"
printf 'WINE REGISTRY Version 2\n\n#arch=%s\n' "$other" >"$work/prefix/system.reg"
(cd "$work/out" && HOME=$work/home WINEPREFIX=$work/elsewhere TKX_WINE_PREFIX='' \
    bash "$wine_sh" "$work/prefix" "$arch" "$converter" TKX.ico) ||
    fail "the converter did not run"
[ -s "$work/out/TKX.ico" ] || fail "the converter made no icon"
grep -qx "#arch=$arch" "$work/prefix/system.reg" || fail "the prefix was not made afresh for $arch"
[ ! -e "$work/home/.wine" ] || fail "the user's ~/.wine was made"
[ ! -e "$work/elsewhere" ] || fail "WINEPREFIX from the environment was used"
echo "PASS: $arch"
