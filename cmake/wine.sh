#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own, never the user's: made on
# first use, and made again when it cannot start programs of ARCH (one made before 32-bit Wine
# was installed, or for the other architecture). With no program, only makes the prefix.
# Usage: wine.sh PREFIX ARCH [PROGRAM ARGS...]   (ARCH: win32 or win64)
# TKX_WINE_PREFIX, when set, names the prefix instead of PREFIX.
set -euo pipefail
prefix=${TKX_WINE_PREFIX:-${1:?prefix}}
arch=${2:?arch}
shift 2
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=${WINEDEBUG--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=}

usable() {
    grep -qx "#arch=$arch" "$WINEPREFIX/system.reg" 2>/dev/null &&
        [ -e "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]
}

if ! usable; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # One maker at a time: tests start side by side.
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if ! usable; then
        wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX"
        wine wineboot --init >/dev/null 2>&1 || true
        wineserver -w
        usable || {
            echo "wine.sh: Wine cannot make a $arch prefix in $WINEPREFIX" >&2
            exit 1
        }
    fi
    exec 9>&-
fi
[ $# -gt 0 ] || exit 0
# On a busy machine Wine's start now and then fails to start the program at all ("ShellExecuteEx
# failed"), before any of it has run: that start is made again, twice at most. The program's own
# failures are its own.
err=
trap 'rm -f "$err"' EXIT
for try in 1 2 3; do
    err=$(mktemp)
    status=0
    wine "$@" 2>"$err" || status=$?
    if [ "$status" -ne 0 ] && [ "$try" -lt 3 ] && grep -q "ShellExecuteEx failed" "$err"; then
        echo "wine.sh: Wine did not start $1 (try $try): $(tr '\n' ' ' <"$err")" >&2
        rm -f "$err"
        continue
    fi
    cat "$err" >&2
    rm -f "$err"
    exit "$status"
done
