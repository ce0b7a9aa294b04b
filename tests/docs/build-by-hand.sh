#!/usr/bin/env bash
# docs/building.md's build by hand, run as written on a copy of the sources (its folder build/
# and its prefix ~/.local in the copy): without GoogleTest, where it builds the programs and says
# in one line that the tests are left out; and with -DTKX_QT=OFF, where it builds tkx-select and
# its tests, and they pass.
# Usage: build-by-hand.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "${1:?sources}")
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"
work=$(mktemp -d)
end_at_exit
need_tools git cmake

# The commands of the section's first block, as the page gives them.
mapfile -t commands < <(sed -n '/^## By hand/,/^## /p' "$source_dir/docs/building.md" |
    sed -n '/^```sh$/,/^```$/p' | grep -E '^(cmake|ctest) ' | sed 's/ *#.*$//')
[ "${#commands[@]}" -ge 3 ] || fail "docs/building.md's build by hand has no commands: ${commands[*]}"
[ "${commands[0]}" = "cmake -S . -B build" ] ||
    fail "docs/building.md's build by hand starts otherwise: ${commands[0]}"

# by_hand NAME OPTION: the page's commands in a fresh copy, OPTION added to the configure.
by_hand() {
    local copy=$work/$1 command
    git -C "$source_dir" ls-files -z | (cd "$source_dir" && tar --null -T - -cf -) |
        (mkdir -p "$copy" && cd "$copy" && tar -xf -)
    for command in "${commands[@]}"; do
        command=${command//\~/$copy}
        [ "$command" = "cmake -S . -B build" ] && command+=" $2"
        [ "$2" = -DTKX_QT=OFF ] || [ "${command#ctest}" = "$command" ] || continue
        (cd "$copy" && eval "$command") >"$work/$1.log" 2>&1 ||
            fail "$1: \"$command\" failed: $(tail -n 20 "$work/$1.log")"
        cat "$work/$1.log" >>"$work/$1.all"
    done
}

by_hand no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
[ "$(grep -c 'GoogleTest not found: the tests are left out' "$work/no-gtest.all")" -eq 1 ] ||
    fail "without GoogleTest: no one line that the tests are left out"
[ -x "$work/no-gtest/build/qt/TKX" ] && [ -x "$work/no-gtest/build/tools/tkx-select" ] ||
    fail "without GoogleTest: the programs were not built"
[ ! -e "$work/no-gtest/build/tests" ] || fail "without GoogleTest: the tests were configured"
[ -x "$work/no-gtest/.local/bin/tkx-select" ] || fail "without GoogleTest: nothing installed"

by_hand no-qt -DTKX_QT=OFF
[ -x "$work/no-qt/build/tools/tkx-select" ] || fail "-DTKX_QT=OFF: no tkx-select"
[ ! -e "$work/no-qt/build/qt" ] || fail "-DTKX_QT=OFF: the window was built"
grep -q 'tests passed' "$work/no-qt.all" || fail "-DTKX_QT=OFF: its tests did not run"
echo "PASS: both builds by hand"
