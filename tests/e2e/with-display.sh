#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb, no window manager): the windows of a
# Windows program under Wine need a display, even when they are never shown.
# Usage: with-display.sh COMMAND...
# With TKX_WINE_FRESH set, Wine's server for WINEPREFIX is ended afterwards, so that the next
# program starts Wine's desktop afresh on its own display.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
    echo "with-display.sh: Xvfb is missing; scripts/deps test installs it" >&2
    exit 1
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
finish() {
    if [ -n "${TKX_WINE_FRESH:-}" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")" "$@"
