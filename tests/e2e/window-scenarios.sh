# shellcheck shell=bash disable=SC2154 # the variables come from the script that sources this
# What a person does with either window, the same for TKX and for TKX.exe under Wine: sourced by
# window.sh and window-wine.sh after the desktop library, each of which defines
#   start [unprivileged]        TKX in "$dir", as $tkx, its output in "$work/tkx.log"
#   make_record PATH SIZE FIELD a record fixture with FIELD as its mech field
#   placed MAIN                 fails unless the window MAIN is where the form puts it
#   shoot_window MAIN           takes the README's picture once the typed name shows
#   shoot_confirmation BOX      takes the picture of the confirmation, where there is one
#   readonly_as                 what start is given so that a read-only file stops the save
#   owned_box TITLE [MAIN]      fails unless the box TITLE belongs to MAIN (to no window without)
#   list_open                   true while the list is open
#   after_click_elsewhere MAIN  fails unless the window MAIN has the keyboard or not, as its
#                               system leaves it after a click away from its open list
#   bar_load FILE, unbar_load   makes the file impossible to load, as the game does by holding
#                               it or a permission does, for the user readonly_as runs TKX as;
#                               and undoes that
# and the variables MAIN, work and dir, and tkx once started.

list_closed() { ! list_open; }

# The file's bytes and one with the field that a save of field must leave.
expect_saved() {  # expect_saved SIZE FROM TO
    make_record "$dir/mw2prm.cfg" "$1" "$2"
    cp -p "$dir/mw2prm.cfg" "$work/original"
    cp "$dir/mw2prm.cfg" "$work/expected"
    patch_field "$work/expected" "$3"
}

# by_keys click|keys CODE KEY...: in a fresh TKX, KEY is text to type, +KEYSYM to press, ~ to
# move the pointer over the third row of the list once it is open (the form's rows are 16 pixels,
# below a field that ends 42 pixels down the window), or ! to click the desktop, away from the
# window, once the list is open, and wait for it to close; then the button is clicked, or the
# keys have pressed it. The file must then name CODE.
by_keys() {
    local press=$1 code=$2 key main
    shift 2
    expect_saved 836 ktf00usr "$code"
    start
    main=$(window "$MAIN")
    focus "$main"
    for key in "$@"; do
        case $key in
        +*) xdotool key --clearmodifiers --delay 80 "${key#+}" ;;
        '~')
            within 60 list_open || fail "the list did not open"
            xdotool mousemove --window "$main" 51 80
            ;;
        '!')
            within 60 list_open || fail "the list did not open"
            xdotool mousemove 5 5 click 1
            within 60 list_closed || fail "a click on the desktop left the list open"
            after_click_elsewhere "$main"
            ;;
        *) xdotool type --delay 80 "$key" ;;
        esac
    done
    [ "$press" = click ] && click_select "$main"
    dismiss '^File Patched!$'
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
}

scenario_missing() {
    start
    # Before the window there is nothing to own the box: it stands in the middle of the work area.
    owned_box '^Error!$'
    box_centred '^Error!$'
    dismiss '^Error!$'
    ended_with "$tkx" 0
    [ -z "$(ls -A "$dir")" ] || fail "files were created: $(ls -A "$dir")"
}

scenario_choose() {
    local main box
    expect_saved 836 frm00usr tbr00usr
    start
    main=$(window "$MAIN")
    placed "$main"
    focus "$main"
    xdotool type --delay 80 Ti
    shoot_window "$main"
    click_select "$main"
    box=$(window '^File Patched!$')
    box_over "$main" '^File Patched!$'
    shoot_confirmation "$box"
    dismiss '^File Patched!$'
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
}

scenario_keys() {
    # The typed row is the selected one: the open list, the arrows and the button start there.
    by_keys click whm00usr Warh +alt+Down +Return
    by_keys click grg00usr Ti +Down
    by_keys click frm00usr Ti +BackSpace +Down
    by_keys click drw00usr "dire wolf"
    # Closed, the list leaves the chosen name selected, so that typing replaces it; closed with
    # Escape, it chooses nothing, whatever its arrows highlighted.
    by_keys click kdk00usr Warh +alt+Down +Down +Return Ko
    by_keys click tbr00usr Ti +alt+Down +Down +Down +Escape
    by_keys click kdk00usr Ti +alt+Down +Down +Escape Ko
    # So does a click elsewhere: the list closes with what was chosen before it opened.
    by_keys click tbr00usr Ti +alt+Down +Down '!'
    # Enter takes the row under the pointer, and the field names it: what it then names is saved.
    by_keys click vxn00usr F +F4 '~' +Return +End x +BackSpace
    # Enter in the list presses nothing; Tab goes to the button, and Enter there presses it.
    by_keys keys stm00usr Nova +Return +Down +Tab +Return
    # Tab in the open list closes it with the highlighted row and goes on to the button; Shift+Tab
    # comes back to the field with the whole name selected, so that typing replaces it.
    by_keys keys grg00usr Ti +alt+Down +Down +Tab +Return
    by_keys click ktf00usr Ti +Tab +shift+Tab K
}

scenario_close() {
    local main
    make_record "$dir/mw2prm.cfg" 900 stm00usr
    cp -p "$dir/mw2prm.cfg" "$work/expected"
    start
    main=$(window "$MAIN")
    focus "$main"
    xdotool type --delay 80 Nova
    xdotool key --clearmodifiers alt+F4
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
    [ "$(ls -A "$dir")" = mw2prm.cfg ] || fail "files were created: $(ls -A "$dir")"
}

scenario_readonly() {
    local main
    # Open to the user start runs TKX as, and then the file made read-only under it.
    chmod 0755 "$work"
    chmod 0777 "$dir"
    expect_saved 836 ktf00usr frm00usr
    chmod 0666 "$dir/mw2prm.cfg"
    # shellcheck disable=SC2046 # readonly_as gives words, or none
    start $(readonly_as)
    main=$(window "$MAIN")
    chmod 0444 "$dir/mw2prm.cfg"
    click_select "$main"
    box_over "$main" '^Tkx$'
    dismiss '^Tkx$'
    still_running "$tkx"
    window "$MAIN" >/dev/null
    same_file "$dir/mw2prm.cfg" "$work/original"

    chmod 0666 "$dir/mw2prm.cfg"
    click_select "$main"
    dismiss '^File Patched!$'
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
}

scenario_unloaded() {
    local main
    # A load that failed is tried again by the button: while the cause lasts it says why again
    # and writes nothing; once the cause is gone, it loads the file and saves.
    chmod 0755 "$work"
    chmod 0777 "$dir"
    expect_saved 836 ktf00usr frm00usr
    chmod 0666 "$dir/mw2prm.cfg"
    bar_load "$dir/mw2prm.cfg"
    # shellcheck disable=SC2046 # readonly_as gives words, or none
    start $(readonly_as)
    # The window's, though it is not shown yet.
    owned_by_title '^Tkx$' "$MAIN"
    dismiss '^Tkx$'
    main=$(window "$MAIN")
    click_select "$main"
    box_over "$main" '^Tkx$'
    dismiss '^Tkx$'
    still_running "$tkx"
    # Looked at once the file can be read again: the test may be no more able to than TKX was.
    unbar_load
    same_file "$dir/mw2prm.cfg" "$work/original"

    click_select "$main"
    dismiss '^File Patched!$'
    ended_with "$tkx" 0
    same_file "$dir/mw2prm.cfg" "$work/expected"
}

# is_shared_scenario NAME: whether NAME is one of these, run as scenario_NAME.
is_shared_scenario() {
    case $1 in
    missing | choose | keys | close | readonly | unloaded) return 0 ;;
    *) return 1 ;;
    esac
}
