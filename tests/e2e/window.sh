#!/usr/bin/env bash
# The real TKX in an X server (Xvfb, with a window manager), driven as a person would: XTEST
# keyboard and mouse events through xdotool, after focusing the window.
# Usage: window.sh missing|choose|close|readonly|changed|short|fault STEP
#   STEP: open-write, create-temp, fchmod, write, fsync, close, rename: that system call of the
#   save fails, through strace's fault injection. The new file's close comes after the rename:
#   its failure is a warning, and the file is saved.
# Needs TKX, MAKE_FIXTURE and SHOTS (a folder for screenshots) in the environment.
set -euo pipefail
: "${TKX:?}" "${MAKE_FIXTURE:?}" "${SHOTS:?}"
scenario=${1:?scenario}

tools=(Xvfb openbox xdotool xmessage xprop xwininfo import)
[ "$scenario" = fault ] && tools+=(strace)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        if [ -n "${CI:-}" ]; then
            echo "FAIL: $tool is missing; scripts/deps test installs it" >&2
            exit 1
        fi
        echo "SKIP: $tool is missing; run scripts/deps test to enable the end-to-end tests"
        exit 77
    fi
done

MAIN="^TKX Custom 'Mech Selector\$"
work=$(mktemp -d)
dir=$work/game
mkdir "$dir"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    chmod -R u+rwX "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/tkx.log" ] && sed 's/^/TKX: /' "$work/tkx.log" >&2
    import -window root "$SHOTS/failed-$scenario.png" 2>/dev/null || true
    exit 1
}

# A display of its own, so that the scenarios can run side by side. -ac lets the
# unprivileged user of the last scenario connect.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
# The window manager is ready once it shows a window: a map request made while it starts up
# can be lost, so a probe window is tried until one appears.
ready=
for _ in $(seq 20); do
    xmessage -name tkx-probe probe >/dev/null 2>&1 &
    probe=$!
    for _ in $(seq 10); do
        if xdotool search --onlyvisible --classname tkx-probe >/dev/null 2>&1; then ready=1; break; fi
        sleep 0.1
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    [ -n "$ready" ] && break
done
[ -n "$ready" ] || fail "the window manager did not start"

# The id of the visible window whose title matches, once it is there.
window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window titled $1"
}
gone() {
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the window titled $1 is still there"
}
focus() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; }
# Dismisses a message box as a user would: focus it and press Enter, which its OK button takes.
dismiss() {
    local box
    box=$(window "$1")
    focus "$box"
    xdotool key --clearmodifiers Return
    gone "$1"
}
# Clicks "Select Mech'": the button's middle, from the form's layout, in window coordinates.
click_select() {
    focus "$1"
    xdotool mousemove --window "$1" 189 30 click 1
}
ended_with() {
    local pid=$1 want=$2 rc=0
    for _ in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" || rc=$?
            [ "$rc" -eq "$want" ] || fail "TKX exited with $rc, expected $want"
            return 0
        fi
        sleep 0.1
    done
    fail "TKX did not end"
}
still_running() { kill -0 "$1" 2>/dev/null || fail "TKX ended"; }
same_file() { cmp "$1" "$2" >/dev/null || fail "$1 differs from $2: $(cmp -l "$1" "$2" | head -n 3)"; }

start() {  # start [unprivileged | COMMAND...]: TKX, or TKX under COMMAND
    local run=("$@")
    if [ "${1:-}" = unprivileged ]; then
        run=()
        [ "$(id -u)" -eq 0 ] && run=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    fi
    (cd "$dir" && exec "${run[@]}" "$TKX") >"$work/tkx.log" 2>&1 &
    tkx=$!
    pids+=("$tkx")
}

case $scenario in
missing)
    start
    dismiss '^Error!$'
    ended_with "$tkx" 0
    [ -z "$(ls -A "$dir")" ] || fail "files were created: $(ls -A "$dir")"
    ;;
choose)
    "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
    "$MAKE_FIXTURE" "$work/expected" 836 tbr00usr
    start
    main=$(window "$MAIN")
    # The frame goes where the form says, at the size it says.
    read -r left right top bottom < <(xprop -id "$main" _NET_FRAME_EXTENTS |
        sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)/\1 \2 \3 \4/p')
    x=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left Y: *//p')
    w=$(xwininfo -id "$main" | sed -n 's/.*Width: *//p')
    h=$(xwininfo -id "$main" | sed -n 's/.*Height: *//p')
    outer="$((x - left)),$((y - top)) $((w + left + right))x$((h + top + bottom))"
    [ "$outer" = "518,406 268x89" ] || fail "window frame at $outer, expected 518,406 268x89"

    focus "$main"
    xdotool type --delay 80 Ti
    sleep 0.3
    import -window root -crop "268x89+518+406" +repage "$SHOTS/tkx-window.png"
    click_select "$main"
    dismiss '^File Patched!$'
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
    ;;
close)
    "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 900 stm00usr
    cp -p "$dir/mw2prm.cfg" "$work/expected"
    start
    main=$(window "$MAIN")
    focus "$main"
    xdotool type --delay 80 Nova
    xdotool key --clearmodifiers alt+F4
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
    [ "$(ls -A "$dir")" = mw2prm.cfg ] || fail "files were created: $(ls -A "$dir")"
    ;;
readonly)
    chmod 0755 "$work"
    chmod 0777 "$dir"
    "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 ktf00usr
    "$MAKE_FIXTURE" "$work/expected" 836 frm00usr
    cp "$dir/mw2prm.cfg" "$work/original"
    chmod 0666 "$dir/mw2prm.cfg"
    start unprivileged
    main=$(window "$MAIN")
    chmod 0444 "$dir/mw2prm.cfg"
    click_select "$main"
    dismiss '^Tkx$'
    still_running "$tkx"
    window "$MAIN" >/dev/null
    same_file "$dir/mw2prm.cfg" "$work/original"

    chmod 0666 "$dir/mw2prm.cfg"
    click_select "$main"
    dismiss '^File Patched!$'
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
    ;;
changed)
    # Another program writes the file while the window is open: the press writes nothing and
    # says so, the file is loaded again, and the next press keeps that program's change.
    "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 ktf00usr
    "$MAKE_FIXTURE" "$work/expected" 836 frm00usr
    start
    main=$(window "$MAIN")
    for file in "$dir/mw2prm.cfg" "$work/expected"; do
        printf 'G' | dd of="$file" bs=1 seek=5 conv=notrunc status=none
    done
    cp "$dir/mw2prm.cfg" "$work/changed"
    click_select "$main"
    dismiss '^Tkx$'
    still_running "$tkx"
    same_file "$dir/mw2prm.cfg" "$work/changed"
    click_select "$main"
    dismiss '^File Patched!$'
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
    ;;
short)
    # A load that fails: reported, then the window opens with its button off.
    "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 47
    cp "$dir/mw2prm.cfg" "$work/original"
    start
    dismiss '^Tkx$'
    main=$(window "$MAIN")
    click_select "$main"
    sleep 0.5
    if xdotool search --onlyvisible --name '^(File Patched!|Tkx)$' >/dev/null 2>&1; then
        fail "the button of a window whose load failed did something"
    fi
    focus "$main"
    xdotool key --clearmodifiers alt+F4
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/original"
    ;;
fault)
    step=${2:?step}
    # Lines of strace -f -y output, for the call of the save that is to fail.
    case $step in
    open-write) call='^openat\(.*"mw2prm\.cfg", O_RDWR' ;;
    create-temp) call='^openat\([0-9]+<[^>]*>, "\.", O_RDWR\|.*O_TMPFILE' ;;
    fchmod) call='^fchmod\([0-9]+<[^>]*/#[0-9]+>\(deleted\)' ;;
    write) call='^pwrite64\([0-9]+<[^>]*/#[0-9]+>\(deleted\)' ;;
    fsync) call='^fsync\([0-9]+<[^>]*/#[0-9]+>\(deleted\)' ;;
    close) call='^close\([0-9]+<[^>]*/#[0-9]+>\(deleted\)' ;;
    rename) call='^rename(at2?)?\(' ;;
    *) echo "unknown step $step" >&2; exit 2 ;;
    esac
    # Under ptrace the leak checker of a sanitized build cannot run; the file is what counts here.
    export ASAN_OPTIONS=detect_leaks=0
    "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 ktf00usr
    cp "$dir/mw2prm.cfg" "$work/original"

    # A run that saves tells which call to fail: the how-manieth of its kind in its thread.
    # The window's main thread can now and then make one call of that kind more, so the failing
    # run's own trace must show that the failed call is the one meant; if not, both runs again.
    # -b execve: programs the window starts (a session bus launched through X) are not followed,
    # so strace ends with TKX.
    hit=
    for _ in 1 2 3; do
        cp "$work/original" "$dir/mw2prm.cfg"
        start strace -f -b execve -y -qq -o "$work/trace" -e trace=openat,pwrite64,fchmod,fsync,close,rename,renameat,linkat
        main=$(window "$MAIN")
        click_select "$main"
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        # strace counts calls per thread or process; the rename runs in a child of its own.
        read -r name nth < <(awk -v call="$call" '{
                pid = $1; sub(/^[0-9]+ +/, ""); name = substr($0, 1, index($0, "(") - 1)
                count[pid, name]++
                if ($0 ~ call) { print name, count[pid, name]; exit }
            }' "$work/trace")
        [ -n "${nth:-}" ] || fail "no call of the save matched $call"

        cp "$work/original" "$dir/mw2prm.cfg"
        start strace -f -b execve -y -qq -o "$work/trace" -e trace="$name" \
            -e inject="$name:error=EIO:when=$nth"
        main=$(window "$MAIN")
        click_select "$main"
        # Either the report or, where the failure landed elsewhere, the confirmation.
        box=
        for _ in $(seq 100); do
            box=$(xdotool search --onlyvisible --name '^(Tkx|File Patched!)$' 2>/dev/null |
                head -n 1) || true
            [ -n "$box" ] && break
            sleep 0.1
        done
        [ -n "$box" ] || fail "no box after the press"
        if sed 's/^[0-9]* *//' "$work/trace" | grep '(INJECTED)' | grep -Eq "$call"; then
            hit=1
            break
        fi
        # Ended here: TKX itself, which a signal to strace would only set free.
        title=$(xdotool getwindowname "$box")
        kill "$(awk 'NR == 1 { print $1; exit }' "$work/trace")" 2>/dev/null || true
        wait "$tkx" 2>/dev/null || true
        gone "^$title\$"
    done
    [ -n "$hit" ] || fail "the failure never landed on $call"
    dismiss '^Tkx$'
    if [ "$step" = close ]; then
        # After the rename: saved, so the report is a warning and the confirmation follows.
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        "$MAKE_FIXTURE" "$work/expected" 836 frm00usr
        same_file "$dir/mw2prm.cfg" "$work/expected"
        [ "$(ls -A "$dir")" = mw2prm.cfg ] || fail "files were left: $(ls -A "$dir")"
        echo "PASS: $*"
        exit 0
    fi
    still_running "$tkx"
    window "$MAIN" >/dev/null
    same_file "$dir/mw2prm.cfg" "$work/original"
    [ "$(ls -A "$dir")" = mw2prm.cfg ] || fail "files were left: $(ls -A "$dir")"
    focus "$main"
    xdotool key --clearmodifiers alt+F4
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/original"
    ;;
*)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
echo "PASS: $*"
