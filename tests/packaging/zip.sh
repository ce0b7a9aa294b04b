#!/usr/bin/env bash
# The Windows download as cpack -G ZIP makes it in this build: what it holds, programs of the
# build's architecture that need no DLL but Windows' own, and texts a Windows player can read.
# Usage: zip.sh BUILD_DIR OBJDUMP FORMAT   (FORMAT as file(1) names the programs: "PE32", "PE32+")
set -euo pipefail
build=${1:?build folder}
objdump=${2:?objdump}
format=${3:?format}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$work/cpack.log")"
zips=("$work"/out/*.zip)
{ [ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ]; } || fail "no one ZIP: ${zips[*]}"
listing=$(unzip -Z1 "${zips[0]}" | sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt NOTICES.txt README.txt TKX.exe tkx-select.exe " ] ||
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

for text in README.txt LICENSE.txt NOTICES.txt; do
    lines=$(wc -l <"$text")
    crlf=$(grep -c $'\r$' "$text" || true)
    { [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ]; } || fail "$text: $crlf of $lines lines end CR LF"
    [ -z "$(tail -c 2 "$text" | tr -d '\r\n')" ] || fail "$text does not end with a line end"
    long=$(tr -d '\r' <"$text" | awk 'length > 80 { print NR }' | head -n 1)
    [ -z "$long" ] || fail "$text: line $long is longer than 80 characters"
done
grep -q "^Copyright (c) " LICENSE.txt || fail "LICENSE.txt has no copyright line"
grep -q "winpthreads" NOTICES.txt || fail "NOTICES.txt lacks winpthreads, which is linked in"
# Written for Windows: no Linux set-up, no pictures that are not there.
if bad=$(grep -n -E 'apt-get|scripts/|\.png|\]\(|~/' README.txt); then
    fail "README.txt is not for Windows players: $bad"
fi
{ grep -q 'TKX.exe' README.txt && grep -q 'VirtualStore' README.txt; } ||
    fail "README.txt says nothing of TKX.exe or of Program Files"
echo "PASS: $(basename "${zips[0]}")"
