#!/usr/bin/env bash
# The real TKX.exe under Wine in an X server (Xvfb, with a window manager), driven as a person
# would: XTEST keyboard and mouse events through xdotool, after focusing the window.
# Usage: window-wine.sh prefix|missing|choose|keys|close|readonly|unloaded|renamed|cancel|accessible
#        window-wine.sh frame openbox|metacity|icewm|none|wine
#   prefix makes the Wine prefix, once; the scenarios need it and must run one at a time: Wine
#   sends the keys of every X display to the one foreground window of the prefix's desktop.
#   frame: the window's frame as that window manager draws it, with none, or as Wine draws it
#   itself when told to (under openbox); the others run under openbox.
# Needs TKX_EXE (the program), HOLD_FILE (a holder of a file, tests/win32/HoldFile.cpp), SHOTS (a folder for screenshots), WINEPREFIX and WINEARCH (the
# prefix of these scenarios alone, and its architecture) and WINE_SH (cmake/wine.sh, which
# makes it) in the environment; frame needs ASK_PLACE too (tests/win32/AskPlace.cpp).
set -euo pipefail
: "${TKX_EXE:?}" "${HOLD_FILE:?}" "${SHOTS:?}" "${WINEPREFIX:?}" "${WINEARCH:?}" "${WINE_SH:?}"
scenario=${1:?scenario}
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=}"

if [ "$scenario" = prefix ]; then
    bash "$WINE_SH" "$WINEPREFIX" "$WINEARCH"
    wineserver -w
    echo "PASS: $*"
    exit 0
fi

wm=openbox
if [ "$scenario" = frame ]; then
    case ${2:?window manager, none or wine} in
    openbox | metacity | icewm) wm=$2 ;;
    none) wm= ;;
    wine) ;;
    *) echo "unknown frame $2" >&2; exit 2 ;;
    esac
fi
need_tools Xvfb ${wm:+"$wm"} xdotool xmessage xprop xwininfo import wine

MAIN="^TKX Custom 'Mech Selector\$"
# The next scenario starts Wine afresh, on its own display.
end_also() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
work=$(mktemp -d)
pids=()
end_at_exit
dir=$work/game
mkdir "$dir"

on_failure "$SHOTS/failed-wine-$scenario.png" "$work/tkx.log"

if [ -n "$wm" ]; then
    start_desktop "$wm" 1024x768x24
else
    start_display 1024x768x24
fi

exe=$TKX_EXE
start() {
    (cd "$dir" && exec wine "$exe") >"$work/tkx.log" 2>&1 &
    tkx=$!
    pids+=("$tkx")
}

# The X window's own place, as WxH+X+Y.
x_window() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h "+" x "+" y }'
}
# The hooks of the shared scenarios.
# Random bytes, every value likely.
make_record() {
    head -c "$2" /dev/urandom >"$1"
    patch_field "$1" "$3"
}
# Wine keeps the client area where Windows puts it for a 268x89 window at 518,406 (its frame 4
# pixels wide, its caption 19 high); the window manager frames that client area.
placed() {
    local geometry
    geometry=$(x_window "$1")
    [ "$geometry" = "260x62+522+429" ] || fail "client area at $geometry, expected 260x62+522+429"
}
shoot_window() {
    local left right top bottom
    read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS |
        sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)/\1 \2 \3 \4/p')
    for _ in $(seq 300); do
        import -window root -crop "$((260 + left + right))x$((62 + top + bottom))+$((522 - left))+$((429 - top))" \
            +repage "$SHOTS/tkx-window-windows.png"
        # The shot once the completed text shows: the field's selection colour (Wine's) is there.
        [ "$(convert "$SHOTS/tkx-window-windows.png" -fill white +opaque '#3096FA' -fill black -opaque '#3096FA' \
            -format '%[fx:mean<1]' info: 2>/dev/null)" = 1 ] && break
        sleep 0.1
    done
}
shoot_confirmation() { :; }
# The open list is a second visible window of the program's.
list_open() { [ "$(xdotool search --onlyvisible --classname '^tkx\.exe$' 2>/dev/null | wc -l)" -ge 2 ]; }
# As on Windows, the click that closes the open list goes on to what it falls on, the desktop
# here, and the window no longer has the keyboard.
after_click_elsewhere() {
    within 60 not_active "$1" || fail "a click on the desktop left the window with the keyboard"
}
not_active() { [ "$(xdotool getactivewindow 2>/dev/null)" != "$1" ]; }
# What a screen reader in another process is told (of the open list with "rows") is what
# work/expected holds.
told_as_expected() {
    wine "$ASK_ACCESSIBLE" "$@" >"$work/told" 2>>"$work/tkx.log" || true
    tr -d '\r' <"$work/told" | cmp -s - "$work/expected"
}
# A box of the open window is transient for it; the missing-file box, before it, for none.
owned_box() { transient_for "$@"; }
# Wine shows a file without write permission as read-only, which the save refuses for every
# user, root included.
readonly_as() { :; }
# Held open with no sharing, as the game holds it while it runs, until a line on its input (the
# programs started later have the pipe open too, so its end would not come).
bar_load() {
    mkfifo "$work/holding"
    wine "$HOLD_FILE" "$(winepath -w "$1")" <"$work/holding" >"$work/held" 2>>"$work/tkx.log" &
    pids+=($!)
    exec 3>"$work/holding"
    within 60 grep -q held "$work/held" || fail "the file could not be held"
}
unbar_load() {
    echo >&3
    exec 3>&-
    within 60 grep -q released "$work/held" || fail "the file was not let go"
}
# shellcheck source=tests/e2e/window-scenarios.sh
. "$(dirname "$0")/window-scenarios.sh"

if is_shared_scenario "$scenario"; then
    "scenario_$scenario"
    echo "PASS: $*"
    exit 0
fi

# Windows' rectangle of a 268x89 window at 518,406 and the client area Wine's frame leaves.
told_want="268x89+518+406 260x62+522+429"
# What Windows tells a program of the window, and what X shows: the window and its frame, as the
# window manager tells its extents, as the Qt window's frame is measured.
placed_as() {
    told=$(wine "$ASK_PLACE" 2>>"$work/tkx.log" | tr -d '\r' | cut -f 2 | paste -sd ' ') || true
    xwin=$(x_window "$1")
    drawn=$(outer "$1")
    [ "$told" = "$told_want" ] && [ "$xwin" = "$2" ] && [ "$drawn" = "$3" ]
}

case $scenario in
frame)
    # Wine tells the program the window is where Windows puts it: 268x89 at 518,406, frame
    # included, its client area what Wine's own frame leaves. Under a window manager, Wine asks
    # it for the frame and shows only the client area, there, the window manager's frame around
    # it, whatever size that is; with none, no frame at all. Told to draw the frame itself, Wine
    # shows the whole window, and the window manager draws none: the frame as Windows' would be.
    : "${ASK_PLACE:?}"
    docs=$(dirname "$0")/../../docs/windows.md
    case $2 in
    wine)
        # The promise.
        want="518,406 268x89"
        # The setting as docs/windows.md gives it, for a copy of another name: the other
        # scenarios' TKX.exe keeps the window manager's frame.
        key() { printf 'HKCU\\Software\\Wine\\AppDefaults\\%s\\X11 Driver' "$1"; }
        value=(/v Decorated /d N /f)
        grep -qxF "wine reg add '$(key TKX.exe)' ${value[*]}" "$docs" ||
            fail "docs/windows.md does not give Wine's setting for TKX.exe: $(key TKX.exe)"
        exe="$work/TKX-framed-by-wine.exe"
        cp "$TKX_EXE" "$exe"
        wine reg add "$(key "${exe##*/}")" "${value[@]}" >>"$work/tkx.log" 2>&1 ||
            fail "Wine's setting could not be made"
        ;;
    *)
        # As docs/windows.md's table says: "| openbox | 262x87 at 521,409 | ...".
        want=$(sed -n "s/^| $2 | \([0-9]*x[0-9]*\) at \([0-9]*,[0-9]*\)[ ,|].*/\2 \1/p" "$docs")
        [ -n "$want" ] || fail "docs/windows.md gives no frame for $2"
        ;;
    esac
    client=${told_want#* }
    [ "$2" = wine ] && client=${told_want% *}
    make_record "$dir/mw2prm.cfg" 836 ktf00usr
    start
    main=$(window "$MAIN")
    if ! within 60 placed_as "$main" "$client" "$want"; then
        where="under ${wm:-no window manager}"
        [ "$2" = wine ] && where="$where, Wine drawing the frame"
        extents=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p')
        fail "$where: the frame is $drawn, expected $want (docs/windows.md);" \
            "the X window $xwin, expected $client; frame extents: ${extents:-none};" \
            "Wine tells TKX.exe: ${told:-nothing}, expected $told_want"
    fi
    ;;
cancel)
    # The list opened from no row and closed with Escape chooses nothing: the button refuses.
    make_record "$dir/mw2prm.cfg" 836 ktf00usr
    cp "$dir/mw2prm.cfg" "$work/original"
    start
    main=$(window "$MAIN")
    focus "$main"
    xdotool type --delay 80 Ko
    xdotool key --clearmodifiers --delay 80 BackSpace alt+Down
    # Escape once the open list shows: a second window of the program's.
    within 60 list_open || fail "the list did not open"
    xdotool key --clearmodifiers Escape
    click_select "$main"
    transient_for '^Tkx$' "$main"
    dismiss '^Tkx$'
    still_running "$tkx"
    same_file "$dir/mw2prm.cfg" "$work/original"
    ;;
accessible)
    # A screen reader in another process asks the list and its field: named, described, and
    # valued with the typed name; then the open list: named, described, and its rows, those of
    # the catalogue, as its children. The texts are those of Texts.h.
    : "${ASK_ACCESSIBLE:?}" "${TEXTS_H:?}"
    text() { sed -n "/ $1 =/{:a;/;\$/!{N;ba};s/.*\"\(.*\)\";\$/\1/p}" "$TEXTS_H"; }
    make_record "$dir/mw2prm.cfg" 836 ktf00usr
    start
    main=$(window "$MAIN")
    focus "$main"
    xdotool type --delay 80 Ti
    printf 'list\tCustom '"'"'Mech\t%s\tTimber Wolf\nfield\tCustom '"'"'Mech\t%s\tTimber Wolf\n' \
        "$(text MechListDescription)" "$(text MechFieldDescription)" >"$work/expected"
    within 60 told_as_expected || true
    tr -d '\r' <"$work/told" | diff "$work/expected" - >&2 || fail "a screen reader is told otherwise"
    xdotool key --clearmodifiers alt+Down
    within 60 list_open || fail "the list did not open"
    names=$(grep -o '{"[^"]*", "[a-z]*"}' "$(dirname "$TEXTS_H")/Mechs.h" | cut -d'"' -f2)
    [ "$(wc -l <<<"$names")" -eq 24 ] || fail "found no 24 names in Mechs.h: $names"
    {
        printf 'rows\t%s\t%s\t24\n' "$(text MechRowsName)" "$(text MechRowsDescription)"
        sed 's/^/row\t/' <<<"$names"
    } >"$work/expected"
    within 60 told_as_expected rows || true
    tr -d '\r' <"$work/told" | diff "$work/expected" - >&2 || fail "the open list is told otherwise"
    ;;
renamed)
    # The error report's caption from a program file named with capitals beyond A to Z.
    make_record "$dir/mw2prm.cfg" 836 ktf00usr
    exe="$work/ÉTKXÄÖ.exe"
    cp "$TKX_EXE" "$exe"
    start
    main=$(window "$MAIN")
    chmod 0444 "$dir/mw2prm.cfg"
    click_select "$main"
    transient_for '^Étkxäö$' "$main"
    dismiss '^Étkxäö$'
    still_running "$tkx"
    ;;
*)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
echo "PASS: $*"
