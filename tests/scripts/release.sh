#!/usr/bin/env bash
# scripts/release's checks, in a scratch git repository holding a copy of it, whose scripts/deps
# and scripts/package are stubs that log their runs: the folder it is given (refused when it
# holds anything it did not make, which stays as it was), the working tree against HEAD, and the
# version at the top of NEWS against CMakeLists.txt's. Nothing is built.
# Usage: release.sh SCRIPTS_RELEASE
set -euo pipefail
release=${1:?scripts/release}
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"
command -v git >/dev/null || { echo "SKIP: needs git: not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/scripts"
cp "$release" "$repo/scripts/release"
for stub in deps package; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$stub" "$work/log" >"$repo/scripts/$stub"
done
chmod 755 "$repo/scripts"/*
echo 'project(TKX VERSION 2.3.4 DESCRIPTION "x" LANGUAGES CXX)' >"$repo/CMakeLists.txt"
printf 'What changed.\n\nTKX 2.3.4\n  - this\n\nTKX 2.3.3\n  - that\n' >"$repo/NEWS"
git() { command git -C "$repo" -c user.name=test -c user.email=test@example.org "$@"; }
git init -q
git add -A
git commit -qm start

# run [--check] OUT: scripts/release's status and output into OUT.
run() {
    : >"$work/log"
    status=0
    "$repo/scripts/release" "$@" >"$work/out" 2>&1 || status=$?
}
# expect CASE STATUS TEXT: the status, and TEXT in what it said.
expect() {
    [ "$status" -eq "$2" ] && grep -qF -- "$3" "$work/out" ||
        fail "$1: exited with $status, expected $2 saying \"$3\"; it said: $(cat "$work/out")"
}

# Folders: what each holds, and whether the checks take it.
out=$work/out-dir
while IFS='|' read -r name files want said; do
    rm -rf "$out"
    if [ "$files" != "(none)" ]; then
        mkdir "$out"
        for file in $files; do echo "a player's $file" >"$out/$file"; done
    fi
    run --check "$out"
    expect "$name" "$want" "$said"
    for file in $files; do
        [ "$files" = "(none)" ] || [ "$(cat "$out/$file")" = "a player's $file" ] ||
            fail "$name: $file was changed or removed"
    done
done <<'CASES'
a new folder|(none)|0|ready to release 2.3.4
an empty folder||0|ready to release 2.3.4
an earlier release's files|tkx_2.3.3_amd64.deb tkx-select_2.3.3_amd64.deb tkx-2.3.3-windows.zip tkx-2.3.3.tar.gz SHA256SUMS.txt|0|ready to release 2.3.4
a player's file|important.txt|1|holds files it did not make (important.txt)
a hidden file beside a release's|.notes SHA256SUMS.txt|1|holds files it did not make (.notes)
CASES
rm -rf "$out"
mkdir -p "$out/sub"
run --check "$out"
expect "a folder inside" 1 "holds files it did not make (sub)"
touch "$work/plain"
run --check "$work/plain"
expect "a file, not a folder" 1 "is not a folder"

# The release itself refuses the player's folder before it installs or builds anything.
rm -rf "$out"
mkdir "$out"
echo keep >"$out/important.txt"
run "$out"
expect "the release into a player's folder" 1 "holds files it did not make (important.txt)"
[ "$(cat "$out/important.txt")" = keep ] || fail "the release into a player's folder: the file is gone"
[ ! -s "$work/log" ] || fail "the release into a player's folder ran $(cat "$work/log")"
rm -rf "$out"

# The tree and NEWS.
echo '# changed' >>"$repo/CMakeLists.txt"
run --check "$out"
expect "a tree that differs from HEAD" 1 "the working tree differs from HEAD"
git checkout -q CMakeLists.txt
sed -i 's/^TKX 2.3.4$/TKX 2.3.5/' "$repo/NEWS"
git commit -qam "NEWS ahead"
run --check "$out"
expect "NEWS of another version" 1 "NEWS begins with version 2.3.5, CMakeLists.txt says 2.3.4"
sed -i '/^TKX /d' "$repo/NEWS"
git commit -qam "NEWS without versions"
run --check "$out"
expect "NEWS without a version" 1 "NEWS begins with version none"
run --check "$out" extra
expect "two folders" 2 "usage: scripts/release [--check] [OUT_DIR]"
echo "PASS"
