#!/usr/bin/env bash
# The Windows download as cpack -G ZIP makes it in this build: what it holds, under names that
# cannot replace a game folder's own files, programs of the build's architecture that need no
# DLL but Windows' own, texts a Windows player can read, and notices for every part of a library
# that the linker took into the programs (from its maps of this build).
# Usage: zip.sh BUILD_DIR OBJDUMP FORMAT   (FORMAT as file(1) names the programs: "PE32", "PE32+")
#        zip.sh --release SOURCE_DIR OBJDUMP FORMAT: the ZIP of a release, built afresh from the
#        sources with the preset scripts/release uses
set -euo pipefail
shopt -s extglob
release=
if [ "${1:-}" = --release ]; then
    release=$(realpath "${2:?sources}")
    shift
fi
objdump=${2:?objdump}
format=${3:?format}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ -n "$release" ]; then
    build=$work/release
    (cd "$release" && cmake --preset windows-release -B "$build" &&
        cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}") >"$work/build.log" 2>&1 ||
        fail "the release build failed: $(tail -n 20 "$work/build.log")"
    grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" || fail "the release build is not a Release build"
else
    build=$(realpath "${1:?build folder}")
fi

(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$work/cpack.log")"
zips=("$work"/out/*.zip)
{ [ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ]; } || fail "no one ZIP: ${zips[*]}"
listing=$(unzip -Z1 "${zips[0]}" | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "TKX-LICENSE.txt TKX-NOTICES.txt TKX-README.txt TKX-SHA256SUMS.txt TKX.exe tkx-select.exe " ] ||
    fail "$(basename "${zips[0]}") holds $listing"
unzip -q "${zips[0]}" -d "$work/unpacked"
cd "$work/unpacked"

for exe in TKX.exe tkx-select.exe; do
    kind=$(file -b "$exe")
    [[ $kind == "$format executable "* ]] || fail "$exe is $kind, not $format"
    for dll in $("$objdump" -p "$exe" | sed -n 's/.*DLL Name: //p'); do
        case ${dll^^} in
        ADVAPI32.DLL | COMCTL32.DLL | GDI32.DLL | KERNEL32.DLL | MSVCRT.DLL | USER32.DLL) ;;
        *) fail "$exe needs $dll, which Windows does not ship" ;;
        esac
    done
done

for text in TKX-README.txt TKX-LICENSE.txt TKX-NOTICES.txt TKX-SHA256SUMS.txt; do
    lines=$(wc -l <"$text")
    crlf=$(grep -c $'\r$' "$text" || true)
    { [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ]; } || fail "$text: $crlf of $lines lines end CR LF"
    [ -z "$(tail -c 2 "$text" | tr -d '\r\n')" ] || fail "$text does not end with a line end"
    long=$(tr -d '\r' <"$text" | awk 'length > 80 { print NR }' | head -n 1)
    [ -z "$long" ] || fail "$text: line $long is longer than 80 characters"
done
grep -q "^Copyright (c) " TKX-LICENSE.txt || fail "TKX-LICENSE.txt has no copyright line"
# The sums are those of the programs as the ZIP holds them, one a line as certutil and
# sha256sum -c read them.
sums=$(tr -d '\r' <TKX-SHA256SUMS.txt | LC_ALL=C sort)
actual=$(sha256sum -- TKX.exe tkx-select.exe | LC_ALL=C sort)
[ "$sums" = "$actual" ] || fail "TKX-SHA256SUMS.txt says \"$sums\", the programs are \"$actual\""
# Written for Windows: no Linux set-up, no pictures that are not there.
if bad=$(grep -n -E 'apt-get|scripts/|\.png|\]\(|~/' TKX-README.txt); then
    fail "TKX-README.txt is not for Windows players: $bad"
fi
# It names every file of the ZIP, and what a player meets before TKX runs: Explorer's own folder
# for the unpacked files, Windows' warning about an unsigned program, and Program Files.
for file in $listing; do
    grep -qF "$file" TKX-README.txt || fail "TKX-README.txt does not name $file"
done
for said in 'Extract All' 'Run anyway' 'More info' 'not signed' VirtualStore 'untick "Read-only"' \
    SHA256SUMS.txt 'certutil -hashfile TKX.exe SHA256' Get-FileHash ReplaceFileW .tkx-new- .tkx-old-; do
    grep -qF "$said" TKX-README.txt || fail "TKX-README.txt says nothing of \"$said\""
done

# Every library part in the programs, as its linker map lists it, and the notice it needs: a
# part of a new library, or a new part of one with notices of its own, fails here until the
# table and TKX-NOTICES.txt say what it asks for.
notice_for() {  # notice_for LIBRARY MEMBER: a text TKX-NOTICES.txt must hold, or "own"
    case $1:$2 in
    *libtkx_*.a:* | */objects.a:*) echo own ;;
    # gdtoa: the floating-point conversions behind strtod and printf.
    *libmingwex.a:*-strtodnrp.o) echo "Copyright (c) 2004, 2005 David M. Gay" ;;
    *libmingwex.a:*-@(gdtoa|dtoa|dmisc|gmisc|misc|smisc|strtodg|strtop[dfx]|strtord|sum|gethex|hexnan|hd_init|ulp|g_*fmt|g__fmt).o)
        echo "Copyright (c) 1997-2001 Lucent Technologies" ;;
    *libmingwex.a:*-mingw_@(pformat|v*printf|*printf).o) echo "Written by Keith Marshall." ;;
    *libmingwex.a:* | *libmingw32.a:* | *libmsvcrt.a:* | crt2?(u).o:*) echo "Copyright (c) 2009-2016 the mingw-w64 project" ;;
    *libpthread.a:* | *libwinpthread.a:*) echo "Copyright (c) 2010 Lockless Inc." ;;
    *libgcc.a:* | *libgcc_eh.a:* | *libstdc++.a:* | crtbegin.o:* | crtend.o:*) echo "GCC Runtime Library Exception" ;;
    # Import libraries of Windows' own DLLs, in the public domain.
    *lib@(kernel32|user32|gdi32|comctl32|advapi32|shell32|ole32).a:*) echo "import libraries" ;;
    *) return 1 ;;
    esac
}
# Read once: a grep -q that stops reading would end a writer before it in a pipe.
notices=$(tr -d '\r' <TKX-NOTICES.txt)
for program in TKX tkx-select; do
    map=$build/packaging/$program.map
    [ -s "$map" ] || fail "no linker map $map"
    { awk '/^Archive member included/ { on = 1; next } /^(Discarded|Allocating common|Memory Configuration)/ { on = 0 }
        on && /^[^ ]/ { print $1 }' "$map"
      sed -n 's|^LOAD \(/.*\.o\)$|\1|p' "$map"
    } | sed 's/^\([^(]*\)(\(.*\))$/\1 \2/' | sort -u >"$work/$program.parts"
    [ -s "$work/$program.parts" ] || fail "$map lists no library parts"
    while read -r library member; do
        [ -n "$member" ] || { member=$(basename "$library"); library=$member; }
        notice=$(notice_for "$library" "$member") ||
            fail "$program.exe holds $member of $library, which the notices' table does not know"
        [ "$notice" = own ] && continue
        grep -qF -- "$notice" <<<"$notices" ||
            fail "$program.exe holds $member of $(basename "$library"), and TKX-NOTICES.txt lacks \"$notice\""
    done <"$work/$program.parts"
done
echo "PASS: $(basename "${zips[0]}")"
