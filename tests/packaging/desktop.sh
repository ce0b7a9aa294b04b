#!/usr/bin/env bash
# TKX on the desktop, as cmake --install puts it in a prefix of its own:
#   validate  the desktop entry, the AppStream description and the game file's type are valid,
#             agree with each other, and the type is that of the game's file in any letter case;
#   open      the game's file opened from another folder, as a file manager does (gio open) or by
#             the entry itself (gio launch): the real window runs in the file's folder, and its
#             button writes the file there.
# Usage: desktop.sh BUILD_DIR validate|open    (MAKE_FIXTURE in the environment)
set -euo pipefail
: "${MAKE_FIXTURE:?}"
build=$(realpath "${1:?build folder}")
mode=${2:?mode}
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"

[ "$mode" = open ] && own_session_bus "$@"

tools=(cmake gio update-mime-database update-desktop-database)
case $mode in
validate) tools+=(desktop-file-validate appstreamcli) ;;
open) tools+=(Xvfb openbox xdotool xmessage) ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac
need_tools "${tools[@]}"

work=$(mktemp -d)
end_at_exit

prefix=$work/prefix
cmake --install "$build" --component window --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
entries=("$prefix"/share/applications/*.desktop)
{ [ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ]; } || fail "no one desktop entry: ${entries[*]}"
entry=${entries[0]}
id=$(basename "$entry" .desktop)
# Only this prefix's types and programs, and none of the user's choices.
mkdir -p "$work/data-home" "$work/config-home"
export XDG_DATA_DIRS=$prefix/share:/usr/share XDG_DATA_HOME=$work/data-home \
    XDG_CONFIG_HOME=$work/config-home XDG_CONFIG_DIRS=$work/config-home
update-mime-database "$prefix/share/mime" >"$work/mime.log" 2>&1 ||
    fail "update-mime-database: $(cat "$work/mime.log")"
[ ! -s "$work/mime.log" ] || fail "update-mime-database complains: $(cat "$work/mime.log")"
# What the packages' triggers do: the types' cache, and the entries' cache of the types they open.
update-desktop-database "$prefix/share/applications" >"$work/mime.log" 2>&1 ||
    fail "update-desktop-database: $(cat "$work/mime.log")"
[ ! -s "$work/mime.log" ] || fail "update-desktop-database complains: $(cat "$work/mime.log")"
key() { sed -n "s/^$1=//p" "$entry"; }
type=$(key MimeType)
type=${type%;}

if [ "$mode" = validate ]; then
    desktop-file-validate "$entry" >"$work/desktop.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/desktop.log")"
    [ ! -s "$work/desktop.log" ] || fail "desktop-file-validate: $(cat "$work/desktop.log")"
    metainfo=$prefix/share/metainfo/$id.metainfo.xml
    [ -f "$metainfo" ] || fail "no $id.metainfo.xml beside $id.desktop"
    appstreamcli validate --no-net --strict --pedantic "$metainfo" >"$work/appstream.log" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/appstream.log")"
    if grep -E '^[EWIP]:' "$work/appstream.log"; then fail "appstreamcli validate has something to say"; fi
    grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "the AppStream component does not launch $id.desktop"
    grep -qF "<mediatype>$type</mediatype>" "$metainfo" || fail "the AppStream component does not name $type"
    grep -qF "<mime-type type=\"$type\">" "$prefix"/share/mime/packages/*.xml || fail "no MIME type $type is defined"
    icon=$(key Icon)
    for size in 16 32 48; do
        [ -f "$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no ${size}x$size icon $icon"
    done
    exec_line=$(key Exec)
    [ -x "${exec_line%% *}" ] || fail "the entry's command is not installed: $exec_line"

    # The game's file in the spellings old media give it, and names that are not it.
    mkdir "$work/names"
    while read -r name want; do
        "$MAKE_FIXTURE" "$work/names/$name" 836 frm00usr
        got=$(gio info -a standard::content-type "$work/names/$name" | sed -n 's/^ *standard::content-type: //p')
        if [ "$want" = game ]; then
            [ "$got" = "$type" ] || fail "$name is of type $got, not $type"
        else
            [ "$got" != "$type" ] || fail "$name is taken for the game's file"
        fi
    done <<'EOF'
mw2prm.cfg game
MW2PRM.CFG game
Mw2Prm.Cfg game
mw2prm.cfg.bak other
old-mw2prm.cfg other
mw2prm.ini other
EOF
    echo "PASS: $id: entry, AppStream and $type valid and agreeing"
    exit 0
fi

MAIN="^TKX Custom 'Mech Selector\$"
on_failure "$work/failed-desktop.png" "$work/open.log"
start_desktop openbox 1024x768x24
# How the file is opened, the game's folder, and the file's name there. The second folder's name
# holds what the Exec line's quoting must carry through.
while IFS='|' read -r way folder name; do
    dir=$work/games/$folder
    mkdir -p "$dir"
    "$MAKE_FIXTURE" "$dir/$name" 836 frm00usr
    "$MAKE_FIXTURE" "$work/expected" 836 tbr00usr
    case $way in
    open) (cd "$work" && gio open "$dir/$name") >"$work/open.log" 2>&1 ;;
    launch) (cd "$work" && gio launch "$entry" "$dir/$name") >"$work/open.log" 2>&1 ;;
    esac || fail "gio $way $dir/$name failed"
    main=$(window "$MAIN")
    pid=$(xdotool getwindowpid "$main")
    [ "$(readlink "/proc/$pid/cwd")" = "$dir" ] ||
        fail "gio $way: TKX runs in $(readlink "/proc/$pid/cwd"), not in $dir"
    focus "$main"
    xdotool type --delay 80 Ti
    click_select "$main"
    dismiss '^File Patched!$'
    within 60 ended "$pid" || fail "gio $way: TKX did not end"
    same_file "$dir/$name" "$work/expected"
    [ "$(ls -A "$dir")" = "$name" ] || fail "gio $way: the folder holds $(ls -A "$dir")"
done <<'EOF'
open|Game|mw2prm.cfg
open|My Game's "$HOME" `id` 100%|MW2PRM.CFG
launch|-n Game\t|Mw2Prm.Cfg
EOF
echo "PASS: the game's file opened with $id runs TKX in its folder"
