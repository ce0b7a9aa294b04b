#!/usr/bin/env bash
# The real TKX in an X server (Xvfb, with a window manager), driven as a person would: XTEST
# keyboard and mouse events through xdotool, after focusing the window.
# Usage: window.sh missing|choose|close|readonly|unloaded|short|keys|arguments|list|atspi|orca|upper|changed|signal
#        window.sh frame WM | owner WM | reframe | resized | screen small|scaled | fault STEP
#        window.sh tiled | unmanaged
#   WM: openbox, metacity or icewm, the window manager whose frame the window must fit, or under
#   which the boxes must stand over the window. tiled: under i3, which gives the window a tile.
#   unmanaged: with no window manager at all.
#   STEP: open-write, create-temp, fchmod, write, fsync, close, rename: that system call of the
#   save fails, through strace's fault injection. The new file's close comes after the rename:
#   its failure is a warning, and the file is saved.
# Needs TKX, MAKE_FIXTURE and SHOTS (a folder for screenshots) in the environment; signal needs
# HOLD_CALL too, the library that holds a call of the save (tests/support/HoldCall.cpp).
set -euo pipefail
: "${TKX:?}" "${MAKE_FIXTURE:?}" "${SHOTS:?}"
scenario=${1:?scenario}
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"

own_session_bus "$@"

wm=openbox
screen=1024x768x24
case $scenario in
frame | owner) wm=${2:?window manager} ;;
tiled) wm=i3 ;;
unmanaged) wm= ;;
screen)
    case ${2:?small or scaled} in
    small) screen=640x480x24 ;;
    scaled) screen=1280x1024x24; export QT_SCALE_FACTOR=2 ;;
    *) echo "unknown screen $2" >&2; exit 2 ;;
    esac
    ;;
esac

tools=(Xvfb ${wm:+"$wm"} xdotool xmessage xprop xwininfo import convert dbus-run-session)
[ "$scenario" = fault ] && tools+=(strace)
[ "$scenario" = atspi ] && tools+=(python3)
[ "$scenario" = orca ] && tools+=(orca speech-dispatcher pgrep)
need_tools "${tools[@]}"

MAIN="^TKX Custom 'Mech Selector\$"
work=$(mktemp -d)
pids=()
end_at_exit
dir=$work/game
mkdir "$dir"

on_failure "$SHOTS/failed-$scenario.png" "$work/tkx.log"

if [ -n "$wm" ]; then
    start_desktop "$wm" "$screen"
else
    start_display "$screen"
fi

# The window's own size, its frame left out: "WxH".
client_size() {
    xwininfo -id "$1" | sed -n 's/.*Width: *//p; s/.*Height: *//p' | paste -sd x
}
# Hands the display to metacity and waits until it has framed the window: its frame has no side
# borders, unlike openbox's.
to_metacity() {
    metacity --replace >/dev/null 2>&1 &
    pids+=($!)
    within 60 without_side_borders "$1" || fail "metacity did not frame TKX"
}
without_side_borders() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -q '= 0, 0, '; }
# Waits until the frame is as wanted: the fit follows the window manager's framing.
frame_is() {
    local now=
    within 60 frame_now_is "$1" "$2" || fail "window frame at $now, expected $2"
}
frame_now_is() {
    now=$(outer "$1")
    [ "$now" = "$2" ]
}
# frame_size_is ID WxH: the frame's size, in size, is WxH.
frame_size_is() {
    size=$(outer "$1" | cut -d ' ' -f 2)
    [ "$size" = "$2" ]
}
# The open list is a second visible window of TKX's.
list_open() { [ "$(xdotool search --onlyvisible --class TKX 2>/dev/null | wc -l)" -ge 2 ]; }
# Qt's open list holds the pointer, as X lets a popup: the click that closes it goes no further,
# and the window keeps the keyboard.
after_click_elsewhere() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] ||
        fail "a click away from the open list took the keyboard from the window"
}
start() {  # start [unprivileged | COMMAND...]: TKX, or TKX under COMMAND
    local run=("$@")
    local program=$TKX
    if [ "${1:-}" = unprivileged ]; then
        run=()
        need_other_user
        [ "$(id -u)" -eq 0 ] && run=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
        program=$(for_others "$TKX")
    fi
    (cd "$dir" && exec "${run[@]}" "$program") >"$work/tkx.log" 2>&1 &
    tkx=$!
    pids+=("$tkx")
}

# The hooks of the shared scenarios.
make_record() { "$MAKE_FIXTURE" "$@"; }
# The frame goes where the form says, at the size it says.
placed() { frame_is "$1" "518,406 268x89"; }
shoot_window() {
    sleep 0.3
    import -window root -crop "268x89+518+406" +repage "$SHOTS/tkx-window.png"
}
# The box is wide enough for its caption: the window manager's title shows it whole.
shoot_confirmation() {
    import -window root -crop "$(outer "$1" | awk '{ split($1, at, ","); print $2 "+" at[1] "+" at[2] }')" \
        +repage "$SHOTS/tkx-confirmation.png"
}
readonly_as() { echo unprivileged; }
# No permission to read it.
bar_load() {
    barred=$1
    chmod 0000 "$barred"
}
unbar_load() { chmod 0666 "$barred"; }
# A box of the open window is transient for it. The missing-file box, before it, belongs to no
# window on the screen: Qt makes a box without a parent transient for its own hidden leader.
owned_box() {
    local box leader
    [ $# -ge 2 ] && { transient_for "$@"; return; }
    box=$(window "$1")
    leader=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
    [ -z "$leader" ] || ! xwininfo -id "$leader" | grep -q 'Map State: IsViewable' ||
        fail "$1 is transient for a window on the screen, $leader"
}
# shellcheck source=tests/e2e/window-scenarios.sh
. "$(dirname "$0")/window-scenarios.sh"

if is_shared_scenario "$scenario"; then
    "scenario_$scenario"
else
    case $scenario in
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
        # A load that fails: reported, then the window opens; its button says why again and
        # writes nothing, and closing changes nothing either.
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 47
        cp "$dir/mw2prm.cfg" "$work/original"
        start
        dismiss '^Tkx$'
        main=$(window "$MAIN")
        click_select "$main"
        transient_for '^Tkx$' "$main"
        dismiss '^Tkx$'
        still_running "$tkx"
        focus "$main"
        xdotool key --clearmodifiers alt+F4
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/original"
        ;;
    frame | screen)
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        "$MAKE_FIXTURE" "$work/expected" 836 nva00usr
        start
        main=$(window "$MAIN")
        if [ "$scenario" = frame ]; then
            frame_is "$main" "518,406 268x89"
            import -window root -crop "288x109+508+396" +repage "$SHOTS/tkx-window-$wm.png"
        else
            # Moved only as far as the screen needs: the whole frame on the screen.
            read -r width height < <(xwininfo -root | sed -n 's/.*Width: *//p; s/.*Height: *//p' |
                paste -sd ' ')
            for _ in $(seq 600); do
                read -r at size < <(outer "$main")
                fx=${at%,*} fy=${at#*,} fw=${size%x*} fh=${size#*x}
                [ "$((fx + fw))" -le "$width" ] && [ "$((fy + fh))" -le "$height" ] &&
                    [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && break
                sleep 0.1
            done
            [ "$((fx + fw))" -le "$width" ] && [ "$((fy + fh))" -le "$height" ] ||
                fail "the frame at $at $size leaves the ${width}x$height screen"
            if [ "$2" = small ]; then
                [ "$at $size" = "372,391 268x89" ] || fail "frame at $at $size, expected 372,391 268x89"
            fi
        fi
        focus "$main"
        xdotool type --delay 60 Nova
        # The button's middle, wherever the frame went, in the screen's pixels.
        scale=${QT_SCALE_FACTOR:-1}
        xdotool mousemove --window "$main" $((189 * scale)) $((30 * scale)) click 1
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/expected"
        ;;
    owner)
        # Each box of the open window belongs to it: a refused save's report, then the confirmation.
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 ktf00usr
        "$MAKE_FIXTURE" "$work/expected" 836 frm00usr
        start
        main=$(window "$MAIN")
        frame_is "$main" "518,406 268x89"
        printf 'G' | dd of="$dir/mw2prm.cfg" bs=1 seek=5 conv=notrunc status=none
        printf 'G' | dd of="$work/expected" bs=1 seek=5 conv=notrunc status=none
        click_select "$main"
        box_over "$main" '^Tkx$'
        dismiss '^Tkx$'
        click_select "$main"
        box_over "$main" '^File Patched!$'
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/expected"
        ;;
    unmanaged)
        # No window manager hands out the keyboard, and X gives it to the window under the
        # pointer: the window takes it once shown, with the pointer elsewhere, and what is typed
        # at once is the choice. The keys alone press the button.
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        "$MAKE_FIXTURE" "$work/expected" 836 tbr00usr
        xdotool mousemove 5 5
        start
        main=$(window "$MAIN")
        within 60 focused "$main" || fail "the window did not take the keyboard's focus"
        xdotool type --delay 80 Ti
        xdotool key --clearmodifiers --delay 80 Tab Return
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/expected"
        ;;
    tiled)
        # The tile is the window's size: the form is drawn over all of it, not only where the fit
        # asked, and its box stands in the middle of the tile.
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        "$MAKE_FIXTURE" "$work/expected" 836 tbr00usr
        start
        main=$(window "$MAIN")
        # Black (the root's) anywhere beyond the form's own 268x89 is a part never drawn.
        for _ in $(seq 600); do
            read -r w h < <(client_size "$main" | tr x ' ')
            unpainted=
            if [ "$w" -gt 400 ] && [ "$h" -gt 300 ]; then
                import -window "$main" "$work/tile.png"
                for strip in "$((w - 268))x$h+268+0" "${w}x$((h - 89))+0+89"; do
                    [ "$(convert "$work/tile.png" -crop "$strip" +repage -colorspace Gray \
                        -format '%[min]' info:)" = 0 ] && unpainted=$strip
                done
                [ -z "$unpainted" ] && break
            fi
            sleep 0.1
        done
        [ "$w" -gt 400 ] && [ "$h" -gt 300 ] || fail "the window is ${w}x$h, not the tile"
        [ -z "$unpainted" ] || fail "the ${w}x$h window has black left in $unpainted"
        cp "$work/tile.png" "$SHOTS/tkx-window-i3.png"
        focus "$main"
        xdotool type --delay 60 Ti
        click_select "$main"
        box=$(window '^File Patched!$')
        read -r at size < <(outer "$main")
        read -r bat bsize < <(outer "$box")
        dx=$((${bat%,*} + ${bsize%x*} / 2 - ${at%,*} - ${size%x*} / 2))
        dy=$((${bat#*,} + ${bsize#*x} / 2 - ${at#*,} - ${size#*x} / 2))
        [ "${dx#-}" -le 40 ] && [ "${dy#-}" -le 40 ] ||
            fail "the box at $bat $bsize is not in the middle of the window at $at $size"
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/expected"
        ;;
    resized)
        # The user's size outlives another window manager's frame.
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        "$MAKE_FIXTURE" "$work/expected" 836 nva00usr
        start
        main=$(window "$MAIN")
        frame_is "$main" "518,406 268x89"
        xdotool windowsize "$main" 400 200
        within 60 frame_size_is "$main" 402x225 || fail "the frame is $size after the resize to 400x200"
        client=$(client_size "$main")
        [ "$client" = 400x200 ] || fail "the window is $client after the user's resize to 400x200"
        to_metacity "$main"
        # The press comes after the new frame's events; once its box is up and has taken the
        # focus through the window manager, any fit of the window to that frame has been made and
        # applied.
        focus "$main"
        xdotool type --delay 60 Nova
        click_select "$main"
        focus "$(window '^File Patched!$')"
        client=$(client_size "$main")
        [ "$client" = 400x200 ] || fail "the window is $client under the new frame, expected 400x200"
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/expected"
        ;;
    reframe)
        # Another window manager takes over while TKX runs: a new frame, fitted again.
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        cp "$dir/mw2prm.cfg" "$work/original"
        start
        main=$(window "$MAIN")
        frame_is "$main" "518,406 268x89"
        to_metacity "$main"
        # The size is fitted again; where the frame now stands is the new window manager's choice.
        within 60 frame_size_is "$main" 268x89 || fail "the new frame is $size, expected 268x89"
        focus "$main"
        xdotool key --clearmodifiers alt+F4
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/original"
        ;;
    arguments)
        # Qt's own options are not taken: the caption, the side the controls are on and the place
        # stay as the form says.
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        "$MAKE_FIXTURE" "$work/expected" 836 tbr00usr
        (cd "$dir" && exec "$TKX" -qwindowtitle Hacked -reverse -qwindowgeometry 50x50+2000+2000 \
            -platform offscreen) >"$work/tkx.log" 2>&1 &
        tkx=$!
        pids+=("$tkx")
        main=$(window "$MAIN")
        frame_is "$main" "518,406 268x89"
        focus "$main"
        xdotool type --delay 60 Ti
        click_select "$main"
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/expected"
        ;;
    atspi)
        # A screen reader chooses "Stone Rhino" and presses the button.
        # Debian's own Python, which python3-pyatspi installs for, before any other on the PATH.
        python=python3
        [ -x /usr/bin/python3 ] && python=/usr/bin/python3
        "$python" -c 'import pyatspi' 2>/dev/null ||
            unable "python3-pyatspi is missing; scripts/deps test installs it"
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        "$MAKE_FIXTURE" "$work/expected" 836 bhm00usr
        export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
        start
        "$python" "$(dirname "$0")/atspi_choose.py" --x11 "Stone Rhino" Firemoth ||
            fail "the AT-SPI client failed"
        ended_with "$tkx" 0
        # Qt's accessibility warns where it is asked something it cannot answer.
        ! grep -q QAccessible "$work/tkx.log" ||
            fail "TKX warned: $(grep QAccessible "$work/tkx.log" | sort | uniq -c)"
        same_file "$dir/mw2prm.cfg" "$work/expected"
        ;;
    orca)
        # What a screen reader says, word for word: Orca, its speech captured by a speech
        # server whose only voice writes each message to a file, on a sound device that plays
        # nothing. Orca's launcher ends every other Orca of this user where asked to replace one,
        # and will not start beside one otherwise: a person's own screen reader is left alone.
        ! pgrep -u "$(id -u)" -x orca >/dev/null ||
            unable "an Orca of this user runs already, which this row would end"
        home=$work/home spoken=$work/spoken
        mkdir -p "$home" "$work/speech/modules"
        printf 'pcm.!default { type null }\n' >"$home/.asoundrc"
        cat >"$work/speech/speechd.conf" <<'CONF'
CommunicationMethod "unix_socket"
SocketPath "default"
AudioOutputMethod "alsa"
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
DefaultLanguage "en"
CONF
        cat >"$work/speech/modules/capture.conf" <<'CONF'
GenericExecuteSynth "printf '%s\\n' \'$DATA\' >>\"$TKX_SPOKEN\""
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "en"
CONF
        : >"$spoken"
        TKX_SPOKEN=$spoken HOME=$home speech-dispatcher -s -t 0 -C "$work/speech" >"$work/speech.log" 2>&1 &
        pids+=($!)
        # Orca would start the system's speech server (speaking aloud) where this one did not
        # listen yet.
        within 60 test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" ||
            fail "the speech server did not start: $(head -c 2000 "$work/speech.log")"
        HOME=$home orca >"$work/orca.log" 2>&1 &
        orca=$!
        pids+=("$orca")
        # Orca takes a moment to end, and the next run would find it still there.
        end_also() { within 60 ended "$orca" || kill -KILL "$orca"; }
        said_now() { tail -n +"$((from + 1))" "$spoken" | sed "s/ *\$//"; }
        said() { said_now | grep -qxF -- "$1"; }
        said_or_ended() { said "$1" || ended "$orca"; }
        from=0
        within 60 said_or_ended "Screen reader on." && ! ended "$orca" || {
            ! grep -q 'already running' "$work/orca.log" ||
                unable "an Orca of this user started beside this row's: $(paste -sd ' ' "$work/orca.log")"
            fail "Orca did not start: $(head -c 2000 "$work/orca.log")"
        }
        from=$(wc -l <"$spoken")
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        cp "$dir/mw2prm.cfg" "$work/original"
        export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
        # Each step: what is done (the start, or xdotool's arguments), then each line Orca says
        # to it; a blank line ends the step. Each step's last line is waited for, then its words
        # are compared, so that words said late fall into no other step: the start ends with the
        # list's description, after the 'Mech's name. Each choice is said once, never "selected"
        # or "unselected"; the open list tells its highlighted row, and the window's title is
        # told at the start alone. Orca says "Selection deleted." for selected text replaced,
        # and echoes the keys it does not take as moves ("F4"); Shift is held as a step of its
        # own, as Orca's echo of it is cut short by the next key's press otherwise.
        steps=() words=() step='' lines=''
        while IFS= read -r line; do
            if [ -z "$step" ]; then
                step=$line
            elif [ -n "$line" ]; then
                lines+=$line$'\n'
            else
                steps+=("$step") words+=("$lines") step='' lines=''
            fi
        done <<'STEPS'
start
TKX Custom 'Mech Selector frame.
Chooses the custom 'Mech the game uses.
Custom 'Mech choice
Custom 'Mech editable combo box.
Firemoth.
The 'Mech the game is to use: type the start of its name, or open the list.

key Down
Kitfox

key Down
Selection deleted.
Incubus

key F4
F4
'Mechs.
List with 24 items.
Incubus.

key Down
Horned Owl.

key Escape
escape
Custom 'Mech editable combo box.
Incubus.
The 'Mech the game is to use: type the start of its name, or open the list.

key F4
F4
'Mechs.
List with 24 items.
Incubus.

key Return
return
Custom 'Mech editable combo box.
Incubus.
The 'Mech the game is to use: type the start of its name, or open the list.

keydown Shift_L
left shift

key T
T
Selection deleted.
Timber Wolf

keyup Shift_L key i
i
Selection deleted.

key F4
F4
'Mechs.
List with 24 items.
Timber Wolf.

STEPS
        for i in "${!steps[@]}"; do
            step=${steps[i]} want=${words[i]}
            if [ "$step" = start ]; then
                start
                main=$(window "$MAIN")
                focus "$main"
            else
                # shellcheck disable=SC2086
                xdotool $step
            fi
            last=${want%$'\n'} last=${last##*$'\n'}
            within 60 said_or_ended "$last" ||
                fail "after $step, Orca did not say \"$last\" but: $(said_now | paste -sd '|')"
            ! ended "$orca" ||
                fail "Orca ended after $step (another Orca replaced it, or it failed): $(head -c 2000 "$work/orca.log")"
            heard=$(said_now)$'\n'
            [ "$heard" = "$want" ] ||
                fail "after $step, Orca said otherwise (- expected, + said): $(diff <(printf %s "$want") \
                    <(printf %s "$heard") | sed -n 's/^</-/p; s/^>/+/p' | paste -sd '|')"
            from=$((from + $(printf %s "$heard" | wc -l)))
        done
        xdotool key --clearmodifiers Escape
        focus "$main"
        # Alt+F4 once Orca has echoed Alt: Qt's bridge to screen readers holds each key until the
        # reader has answered for it, and one it still holds when the program ends is never
        # freed, which the sanitizers' build reports as a leak.
        from=$(wc -l <"$spoken")
        xdotool keydown Alt_L
        within 60 said_or_ended "left alt" ||
            fail "after Alt, Orca did not say \"left alt\" but: $(said_now | paste -sd '|')"
        xdotool key F4 keyup Alt_L
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/original"
        ;;
    list)
        # The open list with its longest names, for the README.
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 frm00usr
        cp "$dir/mw2prm.cfg" "$work/original"
        start
        main=$(window "$MAIN")
        focus "$main"
        xdotool type --delay 60 Mar
        xdotool key --clearmodifiers alt+Down
        within 60 list_open || fail "the list did not open"
        sleep 0.3  # the list's first paint
        import -window root -crop "300x260+503+391" +repage "$SHOTS/tkx-list.png"
        xdotool key --clearmodifiers Escape
        focus "$main"
        xdotool key --clearmodifiers alt+F4
        ended_with "$tkx" 0
        same_file "$dir/mw2prm.cfg" "$work/original"
        ;;
    upper)
        # Copied from old media in upper case: found, patched, and still so named.
        "$MAKE_FIXTURE" "$dir/MW2PRM.CFG" 836 frm00usr
        "$MAKE_FIXTURE" "$work/expected" 836 tbr00usr
        start
        main=$(window "$MAIN")
        focus "$main"
        xdotool type --delay 80 Ti
        click_select "$main"
        dismiss '^File Patched!$'
        ended_with "$tkx" 0
        [ "$(ls -A "$dir")" = MW2PRM.CFG ] || fail "the folder holds: $(ls -A "$dir")"
        same_file "$dir/MW2PRM.CFG" "$work/expected"
        ;;
    signal)
        # A polite kill while the save's flush is held: whichever of the window's threads the system
        # gives it to, the save is finished first, and then TKX ends as the signal says. The flush
        # is held until the signal has been sent.
        export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 DBUS_SESSION_BUS_ADDRESS=disabled:
        "$MAKE_FIXTURE" "$dir/mw2prm.cfg" 836 ktf00usr
        "$MAKE_FIXTURE" "$work/expected" 836 frm00usr
        start env LD_PRELOAD="${HOLD_CALL:?}" TKX_HOLD_CALL=fsync TKX_HOLD_MARK="$work/held"
        main=$(window "$MAIN")
        click_select "$main"
        within 60 test -e "$work/held" || fail "the save never flushed"
        kill -TERM "$tkx"
        rm "$work/held"
        ended_with "$tkx" 143
        same_file "$dir/mw2prm.cfg" "$work/expected"
        [ "$(ls -A "$dir")" = mw2prm.cfg ] || fail "files were left: $(ls -A "$dir")"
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
        # No session bus: Qt would start one (dbus-launch), and strace -f would wait for it to end.
        export DBUS_SESSION_BUS_ADDRESS=disabled:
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
            start strace -f -b execve -y -qq -o "$work/trace" -e trace=openat,pwrite64,fchmod,fsync,close,rename,renameat,renameat2,linkat
            main=$(window "$MAIN")
            click_select "$main"
            dismiss '^File Patched!$'
            ended_with "$tkx" 0
            # strace counts calls per thread: the window has threads of its own.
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
            for _ in $(seq 600); do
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
fi
echo "PASS: $*"
