#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb, no window manager): the windows of a
# Windows program under Wine need a display, even when they are never shown.
# Usage: with-display.sh COMMAND...
# With TKX_WINE_FRESH set, Wine's server for WINEPREFIX is ended afterwards, so that the next
# program starts Wine's desktop afresh on its own display.
set -euo pipefail
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"
need_tools Xvfb
work=$(mktemp -d)
pids=()
finish() {
    if [ -n "${TKX_WINE_FRESH:-}" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT
start_display 1024x768x24
"$@"
