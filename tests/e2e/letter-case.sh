#!/usr/bin/env bash
# tkx-select on a file system of its own, made in an image and mounted: ext4, which keeps letter
# case apart, or exFAT through FUSE, which ignores it as the game's own platform does. The file,
# spelt in each way, is patched and keeps its name and its case.
# Usage: letter-case.sh ext4|exfat
# Needs TKX_SELECT and FUSE_DRIVER (tests/support/FuseDriver.cpp) in the environment, and root
# for the mount namespace and the mounts.
set -euo pipefail
: "${TKX_SELECT:?}" "${FUSE_DRIVER:?}"
fs=${1:?file system}
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"

case $fs in
ext4) tools=(unshare mkfs.ext4) ;;
exfat) tools=(unshare mkfs.exfat mount.exfat-fuse) ;;
*) echo "unknown file system $fs" >&2; exit 2 ;;
esac
need_tools "${tools[@]}"
[ "$(id -u)" -eq 0 ] || unable "mounting an image needs root"
[ "$fs" != exfat ] || [ -c /dev/fuse ] || unable "there is no /dev/fuse"

# Killed, as a time limit kills it, the run leaves no mount, loop device or driver, and of its
# folder only the empty folder itself: it runs in a mount namespace of its own, which the kernel
# takes down with its last process, in a folder in memory mounted there; the loop devices, which
# mount and fuse_driver attach, let themselves go once unmounted; and fuse_driver ends the FUSE
# driver when the script ends.
if [ -z "${LETTER_CASE_OWN_MOUNTS:-}" ]; then
    unshare --mount --propagation private true 2>/dev/null || unable "no mount namespace here"
    LETTER_CASE_OWN_MOUNTS=1 exec unshare --mount --propagation private -- bash "$0" "$@"
fi
work=$(mktemp -d)
mount -t tmpfs -o size=128m tkx-test "$work"
mnt=$work/mnt
mkdir "$mnt"

driver=
# mount_drive: the image mounted on $mnt, the FUSE driver waited for until the mount is there.
mount_drive() {
    case $fs in
    ext4) mount -t ext4 -o loop "$work/image" "$mnt" || unable "cannot mount ext4 here" ;;
    exfat)
        # Its only way to stay in the foreground is debugging, whose output goes to the log.
        "$FUSE_DRIVER" "$work/image" mount.exfat-fuse -d {} "$mnt" >"$work/driver.log" 2>&1 &
        driver=$!
        for _ in $(seq 1200); do
            mountpoint -q "$mnt" && return
            kill -0 "$driver" 2>/dev/null ||
                unable "cannot mount exFAT through FUSE here: $(head -c 2000 "$work/driver.log")"
            sleep 0.05
        done
        fail "mount.exfat-fuse did not mount in a minute"
        ;;
    esac
}
# unmount_drive: $mnt unmounted, and the driver, if any, ended.
unmount_drive() {
    umount "$mnt"
    if [ -n "$driver" ]; then wait "$driver" || true; fi
    driver=
}

truncate -s 32M "$work/image"
case $fs in
ext4) mkfs.ext4 -q -F "$work/image" ;;
exfat) mkfs.exfat "$work/image" >/dev/null ;;
esac
mount_drive

# An 836-byte record of every byte value in turn, with its 'Mech field set.
for b in $(seq 0 255); do printf "\\$(printf %03o "$b")"; done >"$work/bytes"
cat "$work/bytes" "$work/bytes" "$work/bytes" "$work/bytes" | head -c 836 >"$work/base"
record() {
    cp "$work/base" "$1"
    patch_field "$1" "$2"
}
record "$work/expected" tbr00usr

n=0
for spelling in mw2prm.cfg MW2PRM.CFG Mw2Prm.Cfg; do
    n=$((n + 1))
    dir=$mnt/game$n
    mkdir "$dir"
    record "$dir/$spelling" frm00usr
    # The folder behaves as its file system is meant to, or this run proves nothing.
    if [ "$spelling" != mw2prm.cfg ]; then
        case $fs in
        ext4) [ ! -e "$dir/mw2prm.cfg" ] || fail "ext4 found $spelling as mw2prm.cfg" ;;
        exfat) [ -e "$dir/mw2prm.cfg" ] || fail "exFAT did not find $spelling as mw2prm.cfg" ;;
        esac
    fi

    out=$("$TKX_SELECT" -C "$dir" set tbr 2>"$work/err") || fail "set in $spelling: $(cat "$work/err")"
    [ "$out" = "$(printf '14\ttbr\tTimber Wolf')" ] || fail "set in $spelling printed: $out"
    out=$("$TKX_SELECT" -C "$dir" show 2>"$work/err") || fail "show in $spelling: $(cat "$work/err")"
    [ "$out" = "$(printf '14\ttbr\tTimber Wolf')" ] || fail "show in $spelling printed: $out"
    # The name as the file system now lists it, and nothing left beside it.
    [ "$(ls -A "$dir")" = "$spelling" ] || fail "$spelling is now listed as: $(ls -A "$dir")"
    cmp -s "$dir/$spelling" "$work/expected" ||
        fail "$spelling differs: $(difference "$dir/$spelling" "$work/expected")"
done

# Unmounted and mounted again, the names are what the file system itself recorded.
unmount_drive
mount_drive
listed=$(cd "$mnt" && ls -A game1 game2 game3 | tr '\n' ' ')
[ "$listed" = "game1: mw2prm.cfg  game2: MW2PRM.CFG  game3: Mw2Prm.Cfg " ] ||
    fail "after mounting again: $listed"
echo "PASS: $fs"
