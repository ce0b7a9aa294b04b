#!/usr/bin/env bash
# tkx-select on a file system of its own, made in an image and mounted: ext4, which keeps letter
# case apart, or exFAT through FUSE, which ignores it as the game's own platform does. The file,
# spelt in each way, is patched and keeps its name and its case.
# Usage: letter-case.sh ext4|exfat
# Needs TKX_SELECT in the environment, and root for the loop device and the mount.
set -euo pipefail
: "${TKX_SELECT:?}"
fs=${1:?file system}
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"

case $fs in
ext4) tools=(losetup mkfs.ext4) ;;
exfat) tools=(losetup mkfs.exfat mount.exfat-fuse) ;;
*) echo "unknown file system $fs" >&2; exit 2 ;;
esac
need_tools "${tools[@]}"
[ "$(id -u)" -eq 0 ] || unable "mounting an image needs root"
[ "$fs" != exfat ] || [ -c /dev/fuse ] || unable "there is no /dev/fuse"

work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
dev=
cleanup() {
    if mountpoint -q "$mnt"; then umount "$mnt" || umount -l "$mnt" || true; fi
    if [ -n "$dev" ]; then losetup -d "$dev" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

truncate -s 32M "$work/image"
case $fs in
ext4) mkfs.ext4 -q -F "$work/image" ;;
exfat) mkfs.exfat "$work/image" >/dev/null ;;
esac
# Other test runs may take loop devices at the same moment; a device taken between the search
# and the attach is tried again.
for _ in $(seq 20); do
    dev=$(losetup --find --show "$work/image" 2>/dev/null) && break
    dev=
    sleep 0.2
done
[ -n "$dev" ] || unable "no loop device could be attached"
case $fs in
ext4) mount -t ext4 "$dev" "$mnt" || unable "cannot mount ext4 here" ;;
exfat) mount.exfat-fuse "$dev" "$mnt" >/dev/null || unable "cannot mount exFAT through FUSE here" ;;
esac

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
umount "$mnt"
case $fs in
ext4) mount -t ext4 "$dev" "$mnt" ;;
exfat) mount.exfat-fuse "$dev" "$mnt" >/dev/null ;;
esac
listed=$(cd "$mnt" && ls -A game1 game2 game3 | tr '\n' ' ')
[ "$listed" = "game1: mw2prm.cfg  game2: MW2PRM.CFG  game3: Mw2Prm.Cfg " ] ||
    fail "after mounting again: $listed"
echo "PASS: $fs"
