#!/usr/bin/env bash
# scripts/test --quick on a scratch tree of its own whose one GoogleTest test expects the wrong
# bytes at an offset, beside a passing test of a long name: the run fails, its last 30 lines name
# the failing test, its file and line, the offset and both bytes, ctest's lines fit 100 columns,
# and ctest's closing count is as ctest says it; then with a build that fails, whose last lines
# give the compiler's first error. Its scripts/deps is a stub.
# Usage: test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "${1:?sources}")
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"
need_tools clang-format shellcheck
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/tests/support"
cp "$source_dir/scripts/test" "$tree/scripts/"
cp "$source_dir/tests/support/desktop.sh" "$tree/tests/support/"
cp "$source_dir/.clang-format" "$tree/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/deps"
chmod 755 "$tree/scripts"/*
long=checks.$(printf 'AVeryLongNameOfATest%.0s' {1..8})
cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.23)
project(Scratch LANGUAGES CXX)
find_package(GTest REQUIRED)
enable_testing()
add_executable(record_test RecordTest.cpp)
target_link_libraries(record_test PRIVATE GTest::gtest_main)
add_test(NAME $long COMMAND true)
include(GoogleTest)
gtest_discover_tests(record_test)
CMAKE
cat >"$tree/CMakePresets.json" <<'JSON'
{"version": 4,
 "configurePresets": [{"name": "default", "binaryDir": "${sourceDir}/build/default"}],
 "buildPresets": [{"name": "default", "configurePreset": "default"}],
 "testPresets": [{"name": "default", "configurePreset": "default"}]}
JSON
cat >"$tree/RecordTest.cpp" <<'CPP'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

// Three bytes from an offset, as two hexadecimal digits each.
std::string hex(const std::string& bytes, std::size_t at) {
    std::string said;
    for (const char byte : bytes.substr(at, 3)) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
        said += (said.empty() ? "" : " ") + std::string(digits);
    }
    return said;
}

// The 'Mech field where a head one byte too long would expect it.
TEST(Record, MechField) {
    const std::string file = std::string(40, 'h') + "tbr" + std::string(5, '.');
    const std::string expected = std::string(41, 'h') + "tbr" + std::string(4, '.');
    const auto at = static_cast<std::size_t>(
        std::mismatch(file.begin(), file.end(), expected.begin()).first - file.begin());
    EXPECT_EQ(file, expected) << "mw2prm.cfg: offset " << at << ": " << hex(file, at)
                              << ", expected " << hex(expected, at);
}
CPP
clang-format -i "$tree/RecordTest.cpp"
(cd "$tree" && git init -q)

status=0
(cd "$tree" && env -u CI taskset -c "$(taskset -pc $$ | sed 's/.*: //')" scripts/test --quick \
    </dev/null >"$work/out" 2>&1) || status=$?
out=$(<"$work/out")
[ "$status" -ne 0 ] || fail "the failing run ended with 0: $out"
last=$(tail -n 30 "$work/out")
for want in "default: the first failure, of 1: Record.MechField" "at RecordTest.cpp:" \
    "mw2prm.cfg: offset 40: 74 62 72, expected 68 74 62" \
    "GCC, warnings as errors" "2 tests, 1 failed, 0 skipped"; do
    grep -qF -- "$want" <<<"$last" || fail "the last 30 lines do not say \"$want\": $last"
done
grep -qx "50% tests passed, 1 tests failed out of 2" "$work/out" ||
    fail "ctest's closing line is not there as ctest says it: $out"
wide=$(grep -E '^ *([0-9]+/[0-9]+ Test|Start) ' "$work/out" | awk 'length($0) > 100')
[ -z "$wide" ] || fail "ctest's lines wider than 100 columns: $wide"
grep -qF "checks.AVeryLong" "$work/out" || fail "the long test's line is not there: $out"

# A build that fails ends with the compiler's first error instead.
sed -i 's/^TEST(Record, MechField) {$/TEST(Record, MechField) { undeclared();/' "$tree/RecordTest.cpp"
clang-format -i "$tree/RecordTest.cpp"
status=0
(cd "$tree" && env -u CI scripts/test --quick </dev/null >"$work/out" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "the run whose build fails ended with 0: $(cat "$work/out")"
last=$(tail -n 30 "$work/out")
for want in "default: the build failed, first at:" "RecordTest.cpp:" "was not declared in this scope" \
    "GCC, warnings as errors" "FAILED: the build failed"; do
    grep -qF -- "$want" <<<"$last" || fail "after a failed build, the last 30 lines do not say \"$want\": $last"
done
echo "PASS"
