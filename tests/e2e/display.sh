#!/usr/bin/env bash
# TKX where there is no X server: with no display at all, with a Wayland display it cannot use,
# under a real Wayland compositor (weston, headless) driven through AT-SPI, and its --help and
# --version, which answer in a terminal without one.
# Usage: display.sh none|bad-x11|no-plugin|bad-wayland|wayland|answers
# Needs TKX, MAKE_FIXTURE and TKX_VERSION in the environment.
set -euo pipefail
: "${TKX:?}" "${MAKE_FIXTURE:?}" "${TKX_VERSION:?}"
scenario=${1:?scenario}
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"

own_session_bus "$@"

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
tools=()
[ "$scenario" = wayland ] && tools=(weston "$python" dbus-run-session)
need_tools "${tools[@]}"

work=$(mktemp -d)
pids=()
end_at_exit
dir=$work/game
mkdir "$dir"
on_failure - "$work/err"

"$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
cp "$dir/mw2prm.cfg" "$work/original"
# No display of any kind unless the scenario gives one; the platform left to TKX.
base=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE)

# TKX must end at once with status 1, one line on standard error, and the file untouched.
refused() {
    local rc=0
    (cd "$dir" && exec timeout 30 "${base[@]}" "$@" "$TKX") >"$work/out" 2>"$work/err" || rc=$?
    [ "$rc" -eq 1 ] || fail "TKX exited with $rc, expected 1"
    [ ! -s "$work/out" ] || fail "TKX wrote to standard output: $(cat "$work/out")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "expected one line on standard error"
    grep -q '^TKX needs a graphical display (X11 or Wayland)' "$work/err" ||
        fail "unexpected message: $(cat "$work/err")"
    cmp -s "$dir/mw2prm.cfg" "$work/original" ||
        fail "the file changed: $(difference "$dir/mw2prm.cfg" "$work/original")"
    [ "$(ls -A "$dir")" = mw2prm.cfg ] || fail "files were created: $(ls -A "$dir")"
}

# answered STATUS OUT ERR ARGS...: TKX ARGS without a display ends at once with STATUS, OUT on
# standard output and ERR on standard error (both whole), the file untouched and nothing made.
answered() {
    local want=$1 out=$2 err=$3 rc=0
    shift 3
    (cd "$dir" && eval "exec timeout 30 \"\${base[@]}\" \"\$TKX\" $*") >"$work/out" 2>"$work/err" ||
        rc=$?
    [ "$rc" -eq "$want" ] || fail "TKX $*: exited with $rc, expected $want; $(cat "$work/err")"
    [ "$(cat "$work/out")" = "$out" ] ||
        fail "TKX $*: printed \"$(cat "$work/out")\", expected \"$out\""
    [ "$(cat "$work/err")" = "$err" ] || fail "TKX $*: said \"$(cat "$work/err")\", expected \"$err\""
    cmp -s "$dir/mw2prm.cfg" "$work/original" ||
        fail "TKX $*: the file changed: $(difference "$dir/mw2prm.cfg" "$work/original")"
    [ "$(ls -A "$dir")" = mw2prm.cfg ] || fail "TKX $*: files were created: $(ls -A "$dir")"
}

if [ -z "${TKX_E2E_BUS:-}" ]; then
    export XDG_RUNTIME_DIR=$work/run
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
fi
case $scenario in
none)
    refused
    ;;
bad-x11)
    # An X display named that no server answers.
    refused DISPLAY=:65000
    ;;
no-plugin)
    # A Wayland display named, but no plugin to reach it with.
    mkdir "$work/plugins"
    refused WAYLAND_DISPLAY=wayland-tkx QT_QPA_PLATFORM_PLUGIN_PATH="$work/plugins"
    ;;
bad-wayland)
    # A Wayland display named that is not there.
    refused WAYLAND_DISPLAY=wayland-none
    ;;
wayland)
    weston --backend=headless-backend.so --socket=wayland-tkx --idle-time=0 \
        >"$work/weston.log" 2>&1 &
    pids+=($!)
    within 60 test -S "$XDG_RUNTIME_DIR/wayland-tkx" ||
        { cat "$work/weston.log" >&2; fail "weston did not start"; }
    "$MAKE_FIXTURE" "$work/expected" 836 bhm00usr
    # In a sanitized build: whole stacks, so that what Mesa's unloaded driver keeps is known as
    # its own (see lsan.supp).
    [ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
    (cd "$dir" && exec "${base[@]}" WAYLAND_DISPLAY=wayland-tkx \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$TKX") >"$work/out" 2>"$work/err" &
    tkx=$!
    pids+=("$tkx")
    # No keyboard can be faked here; the screen reader's interface presses the button.
    "$python" "$(dirname "$0")/atspi_choose.py" "Stone Rhino" Firemoth || fail "the AT-SPI client failed"
    rc=0
    within 60 ended "$tkx" || fail "TKX did not end"
    wait "$tkx" || rc=$?
    [ "$rc" -eq 0 ] || fail "TKX exited with $rc, expected 0"
    cmp -s "$dir/mw2prm.cfg" "$work/expected" ||
        fail "the file does not name Stone Rhino: $(difference "$dir/mw2prm.cfg" "$work/expected")"
    ;;
answers)
    help=$("${base[@]}" "$TKX" --help 2>&1) || fail "TKX --help failed: $help"
    [ "$(head -n 1 <<<"$help")" = "Usage: TKX [--help | --version]" ] ||
        fail "TKX --help does not begin with its usage: $help"
    for option in "--help      show this help" "--version   show the version"; do
        grep -qF -- "  $option" <<<"$help" || fail "TKX --help does not offer \"$option\": $help"
    done
    answered 0 "TKX $TKX_VERSION" "" --version
    answered 0 "$help" "" --help
    answered 0 "$help" "" -h
    answered 0 "$help" "" --help extra
    answered 1 "" "TKX: standard output: cannot write: No space left on device" --version ">/dev/full"
    answered 1 "" "TKX needs a graphical display (X11 or Wayland), and none could be opened." \
        --versions
    ;;
*)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
echo "PASS: $*"
