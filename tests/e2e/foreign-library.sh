#!/usr/bin/env bash
# A library placed beside mw2prm.cfg must not be loaded by a program started in that folder.
# The bait is a libgcc_s.so.1 with every symbol and version of the real one, whose constructor
# leaves a mark and ends the program with status 42.
# Usage: foreign-library.sh PROGRAM...   (needs CXX, a compiler, in the environment)
set -euo pipefail
: "${CXX:?}"
[ $# -gt 0 ] || { echo "FAIL: no programs given" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

real=$("$CXX" -print-file-name=libgcc_s.so.1)
[ -f "$real" ] || { echo "FAIL: no libgcc_s.so.1 to copy the symbols of" >&2; exit 1; }
readelf --dyn-syms -W "$real" |
    awk '$7 != "UND" && $8 ~ /@@?GCC_/ { split($8, part, "@"); print part[length(part)], part[1] }' |
    sort -u >"$work/symbols"
readelf -V -W "$real" | sed -n '/Version definition/,/Version needs/p' |
    grep -o 'Name: GCC_[0-9.]*' | cut -d' ' -f2 >"$work/versions"
[ -s "$work/symbols" ] && [ -s "$work/versions" ] || { echo "FAIL: no symbols in $real" >&2; exit 1; }
first=1
while read -r version; do
    echo "$version {"
    awk -v v="$version" '$1 == v { if (!n++) print "  global:"; print "    " $2 ";" }' "$work/symbols"
    [ -n "$first" ] && echo "  local: *;"
    first=
    echo "};"
done <"$work/versions" >"$work/versions.map"
{
    awk '{ print $2 }' "$work/symbols" | sort -u |
        awk '{ printf ".globl %s\n.type %s,@function\n%s:\n  ret\n", $1, $1, $1 }'
    echo '.section .note.GNU-stack,"",@progbits'
} >"$work/stubs.s"
cat >"$work/bait.c" <<'CODE'
#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void bait(void) {
    close(open("loaded-from-here", O_WRONLY | O_CREAT, 0644));
    _exit(42);
}
CODE
mkdir "$work/game"
"$CXX" -shared -fPIC -fno-sanitize=all -o "$work/game/libgcc_s.so.1" -x c "$work/bait.c" \
    -x assembler "$work/stubs.s" -Wl,-soname,libgcc_s.so.1 -Wl,--version-script="$work/versions.map"
head -c 836 /dev/zero >"$work/game/mw2prm.cfg"

bad=0
for program in "$@"; do
    program=$(realpath "$program")
    name=$(basename "$program")
    # That the bait works: asked for, it is loaded and ends the program.
    rc=0
    (cd "$work/game" && LD_LIBRARY_PATH=. env -u DISPLAY -u WAYLAND_DISPLAY "$program" show) \
        >/dev/null 2>&1 || rc=$?
    if ! ldd "$program" | grep -q 'libgcc_s\.so\.1'; then
        echo "$name needs no libgcc_s.so.1; only its RUNPATH is checked here"
    elif [ "$rc" -ne 42 ] || [ ! -e "$work/game/loaded-from-here" ]; then
        echo "FAIL: the bait was not loaded by $name even through LD_LIBRARY_PATH (status $rc)" >&2
        exit 1
    fi
    rm -f "$work/game/loaded-from-here"

    rc=0
    (cd "$work/game" && env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY "$program" show) \
        >/dev/null 2>&1 || rc=$?
    if [ -e "$work/game/loaded-from-here" ] || [ "$rc" -eq 42 ]; then
        echo "FAIL: $name started in the game's folder loaded its libgcc_s.so.1" >&2
        bad=1
    fi
    rm -f "$work/game/loaded-from-here"
done
[ "$bad" -eq 0 ] || exit 1
echo "PASS: no program loaded a library from the game's folder"
