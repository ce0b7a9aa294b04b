# shellcheck shell=bash
# Shared by the end-to-end scripts, the other test scripts and bench/run, sourced: failure
# reporting, the tools they need, a session bus of their own, an X server with or without a
# window manager, a Wine prefix, and what a person does with windows there. The caller defines
# work (a scratch folder) and, once it starts processes of its own, pids (those to end at exit).

# end_at_exit: when the script ends, the processes in pids are killed, then end_also runs where
# the script defines one, and the scratch folder work and the session bus's are removed.
end_at_exit() {
    trap end_scratch EXIT
    trap "exit 1" INT TERM
}
end_scratch() {
    local pid
    for pid in ${pids[@]+"${pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
    if declare -F end_also >/dev/null; then end_also; fi
    if [ -n "${TKX_E2E_BUS:-}" ]; then rm -rf "$XDG_RUNTIME_DIR"; fi
    chmod -R u+rwX "${work:?}" 2>/dev/null || true
    rm -rf "$work"
}

# fail MESSAGE: says so and ends the script with 1; after it, each log that on_failure named and
# that holds something, its lines marked "TKX: ", and where it named a picture, the screen's.
fail_logs=()
fail_shot=
# on_failure SHOT|- LOG...: what fail shows besides its message; "-" for no picture.
on_failure() {
    fail_shot=${1#-}
    shift
    fail_logs=("$@")
}
fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "${fail_logs[@]}"; do
        [ -s "$log" ] && sed 's/^/TKX: /' "$log" >&2
    done
    if [ -n "$fail_shot" ] && [ -n "${DISPLAY:-}" ]; then
        import -window root "$fail_shot" 2>/dev/null || true
    fi
    exit 1
}

# difference FILE EXPECTED: where the two differ, readably: the sizes, and the offset of the
# first differing byte with up to 8 bytes of each from there, as the C++ tests say it.
difference() {
    local size expected first file said=
    for file in "$1" "$2"; do
        [ -r "$file" ] || { echo "$file cannot be read"; return; }
    done
    size=$(stat -c %s "$1") expected=$(stat -c %s "$2")
    [ "$size" -eq "$expected" ] || said="$size bytes, expected $expected; "
    first=$(cmp "$1" "$2" 2>/dev/null | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
    if [ -z "$first" ]; then
        echo "${said}the first $((size < expected ? size : expected)) bytes agree"
        return
    fi
    first=$((first - 1))
    echo "${said}offset $first: $(bytes_at "$1" "$first"), expected $(bytes_at "$2" "$first")"
}
bytes_at() {
    local hex text
    hex=$(od -An -v -tx1 -j "$2" -N 8 "$1" | tr -s ' \n' ' ')
    text=$(dd if="$1" bs=1 skip="$2" count=8 status=none | tr -c ' -~' '.')
    echo "${hex# }\"$text\""
}

# within SECONDS COMMAND...: true once COMMAND succeeds, tried every tenth of a second; false when
# it has not within SECONDS. The limits are far past what the moments take on a busy two-core
# machine: a moment that comes sooner ends the wait at once.
within() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}
# ended PID: true once the process has ended.
ended() { ! kill -0 "$1" 2>/dev/null; }

# need_other_user: as root, that root can become nobody, which the root of a user namespace that
# maps root alone cannot; or the test is unable to run.
need_other_user() {
    [ "$(id -u)" -eq 0 ] || return 0
    setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null ||
        unable "needs other users: this root cannot become nobody here"
}

# for_others PROGRAM: PROGRAM, or under root a copy of it in the scratch folder work, opened to
# every user: the build tree may lie in a folder that only its owner may enter.
for_others() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "$1"
        return
    fi
    mkdir -p "$work/for-others"
    chmod 755 "$work" "$work/for-others"
    cp "$1" "$work/for-others/"
    echo "$work/for-others/${1##*/}"
}

# patch_field FILE FIELD: FIELD written over the record's mech field, offsets 40 to 47.
patch_field() { printf %s "$2" | dd of="$1" bs=1 seek=40 conv=notrunc status=none; }

# unable REASON: what the test needs is not there; in CI that fails it, elsewhere skips it.
unable() {
    if [ -n "${CI:-}" ]; then
        echo "FAIL: $*" >&2
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

# need_tools TOOL...: each must be there, or the test is unable to run.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || unable "$tool is missing; scripts/deps test installs it"
    done
}

# own_session_bus "$@": runs the script again on a session bus of its own. With none, Qt would
# start one through dbus-launch and leave its daemon behind (where dbus-x11 is installed), which
# a traced run would wait for. Its own runtime folder too, where the bus's helpers (the
# accessibility bus) put their sockets, so that scenarios side by side do not share them.
own_session_bus() {
    if [ -z "${TKX_E2E_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
        XDG_RUNTIME_DIR=$(mktemp -d)
        export TKX_E2E_BUS=1 XDG_RUNTIME_DIR
        exec dbus-run-session -- bash "$0" "$@"
    fi
}

# start_display SCREEN: an Xvfb display of its own, so that scripts can run side by side (-ac
# lets an unprivileged user connect), as DISPLAY once it accepts connections. -noreset: a server
# resets when its last client goes, and refuses the next one meanwhile; a script's first short
# client (xdotool) would leave TKX, or the window manager, no display to open.
start_display() {
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -ac -noreset 3>"${work:?}/display" \
        >/dev/null 2>&1 &
    pids+=($!)
    within 60 test -s "$work/display" || fail "Xvfb did not start"
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
}

# start_desktop WM SCREEN: start_display with the window manager WM, ready once it says on the
# root window that it runs, and shows a window.
start_desktop() {
    local wm=$1 ready='' probe
    start_display "$2"
    case $wm in
    openbox) openbox --sm-disable >"$work/wm.log" 2>&1 & ;;
    i3)
        # A configuration of its own: the system's starts a bar and a first-run wizard.
        printf '# i3 config file (v4)\nfont pango:DejaVu Sans 8\n' >"$work/i3.config"
        i3 -c "$work/i3.config" >"$work/wm.log" 2>&1 &
        ;;
    *) "$wm" >"$work/wm.log" 2>&1 & ;;
    esac
    pids+=($!)
    within 60 manager_runs ||
        fail "the window manager did not start on $DISPLAY: $(head -c 2000 "$work/wm.log")"
    # A map request made while the window manager starts up can be lost, so a probe window is
    # tried until one appears.
    for _ in $(seq 60); do
        xmessage -name tkx-probe probe >/dev/null 2>&1 &
        probe=$!
        within 1 shown_class tkx-probe && ready=1
        kill "$probe" 2>/dev/null || true
        wait "$probe" 2>/dev/null || true
        [ -n "$ready" ] && break
    done
    [ -n "$ready" ] || fail "the window manager shows no window"
}
# The window manager has said on the root window that it runs, as each one here does.
manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Whether a visible window of that class, or with a title that matches, is there.
shown_class() { xdotool search --onlyvisible --classname "$1" >/dev/null 2>&1; }
shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
not_shown() { ! shown "$1"; }
# The id of the visible window whose title matches, once it is there (Wine can take a while).
window() {
    local found=
    within 60 first_shown "$1" || fail "no window titled $1"
    echo "$found"
}
first_shown() {
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$found" ]
}
gone() { within 60 not_shown "$1" || fail "the window titled $1 is still there"; }
# Focuses a window and waits until the keyboard's focus is really there: a window manager may
# report the window active before it hands it the input focus (and Wine takes the focus itself a
# moment after), and keys typed then are lost.
focus() {
    for _ in $(seq 30); do
        xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
        within 2 focused "$1" && return 0
    done
    fail "window $1 never got the keyboard's focus"
}
focused() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]; }
# Dismisses a message box as a user would: focus it and press Enter, which its OK button takes.
# On a loaded machine a box can be mapped before it takes keys; a user would press again.
dismiss() {
    local box
    box=$(window "$1")
    for _ in 1 2 3; do
        focus "$box"
        xdotool key --clearmodifiers Return
        within 5 not_shown "$1" && return 0
    done
    gone "$1"
}
# transient_for TITLE [OWNER]: the window titled TITLE is transient for window OWNER, as a box
# that OWNER owns is; with no OWNER, for none.
transient_for() {
    local box got want=
    box=$(window "$1")
    got=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
    [ -n "${2:-}" ] && want=$(printf '0x%x' "$2")
    [ "$got" = "$want" ] || fail "$1 is transient for ${got:-no window}, expected ${want:-none}"
}
# The window's frame, from the window manager's extents: "X,Y WxH".
outer() {
    local left right top bottom x y w h
    read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS |
        sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)/\1 \2 \3 \4/p') || true
    [ -n "${bottom:-}" ] || { left=0 right=0 top=0 bottom=0; }
    x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
    w=$(xwininfo -id "$1" | sed -n 's/.*Width: *//p')
    h=$(xwininfo -id "$1" | sed -n 's/.*Height: *//p')
    echo "$((x - left)),$((y - top)) $((w + left + right))x$((h + top + bottom))"
}
# Fails unless the box titled $2 belongs to window $1 and its frame's middle lies inside that
# window's frame.
box_over() {
    local main=$1 box at size bat bsize mx my
    transient_for "$2" "$main"
    box=$(window "$2")
    read -r at size < <(outer "$main")
    read -r bat bsize < <(outer "$box")
    mx=$((${bat%,*} + ${bsize%x*} / 2)) my=$((${bat#*,} + ${bsize#*x} / 2))
    [ "$mx" -ge "${at%,*}" ] && [ "$mx" -lt "$((${at%,*} + ${size%x*}))" ] &&
        [ "$my" -ge "${at#*,}" ] && [ "$my" -lt "$((${at#*,} + ${size#*x}))" ] ||
        fail "box $2 at $bat $bsize does not stand over the window at $at $size"
}
# owned_by_title TITLE OWNER: the box TITLE is transient for a window titled OWNER (a regular
# expression), shown or not yet (a box of the window while it loads, before it is shown), and
# stands over where that window is or will be.
owned_by_title() {
    local box leader name
    box=$(window "$1")
    leader=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
    [ -n "$leader" ] || fail "$1 is transient for no window, expected one titled $2"
    name=$(xprop -id "$leader" _NET_WM_NAME WM_NAME 2>/dev/null | sed -n 's/^[A-Z_]*NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p' | head -n 1)
    [[ $name =~ $2 ]] || fail "$1 is transient for $leader, titled \"$name\", expected $2"
    box_over "$leader" "$1"
}
# Fails unless the box titled $1 stands in the middle of the screen's work area (the root window's
# _NET_WORKAREA, or the whole screen without a window manager), give or take its title bar.
box_centred() {
    local box at size area mx my wx wy ww wh
    box=$(window "$1")
    read -r at size < <(outer "$box")
    read -r wx wy ww wh < <(xprop -root _NET_WORKAREA 2>/dev/null |
        sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p') || true
    [ -n "${wh:-}" ] || read -r wx wy ww wh < <(xwininfo -root | awk '/Width:/ { w = $NF }
        /Height:/ { h = $NF } END { print 0, 0, w, h }')
    area="${ww}x${wh} at $wx,$wy"
    mx=$((${at%,*} + ${size%x*} / 2 - wx - ww / 2)) my=$((${at#*,} + ${size#*x} / 2 - wy - wh / 2))
    [ "${mx#-}" -le 16 ] && [ "${my#-}" -le 16 ] ||
        fail "box $1 at $at $size is not in the middle of the work area, $area"
}
# Clicks "Select Mech'": the button's middle, from the form's layout, in window coordinates.
click_select() {
    focus "$1"
    xdotool mousemove --window "$1" 189 30 click 1
}
ended_with() {
    local pid=$1 want=$2 rc=0
    within 60 ended "$pid" || fail "TKX did not end"
    wait "$pid" || rc=$?
    [ "$rc" -eq "$want" ] || fail "TKX exited with $rc, expected $want"
}
still_running() { kill -0 "$1" 2>/dev/null || fail "TKX ended"; }
same_file() { cmp -s "$1" "$2" || fail "$1 differs from $2: $(difference "$1" "$2")"; }
