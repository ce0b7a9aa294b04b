#!/usr/bin/env bash
# A test that meets a setting of the whole machine only reads it: fs.protected_symlinks is the
# same after the test, and no process of the test opened it, or any other sysctl, for writing.
# Usage: machine-settings.sh TEST_PROGRAM [ARGUMENT...]
set -euo pipefail
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../../support/desktop.sh"
need_tools strace
work=$(mktemp -d)
end_at_exit
knob=/proc/sys/fs/protected_symlinks
strace -f -qq -o /dev/null true 2>/dev/null || unable "needs strace to trace a program: not allowed here"
before=$(cat "$knob")
# LeakSanitizer cannot run under a tracer, and ends a sanitized test that it finds traced.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
strace -f -qq -e trace=open,openat,openat2 -o "$work/trace" "$@" >"$work/out" 2>&1 ||
    fail "the test failed: $(tail -n 20 "$work/out")"
after=$(cat "$knob")
[ "$before" = "$after" ] || fail "fs.protected_symlinks was $before before the test, $after after it"
written=$(grep -E '"/proc/sys/[^"]*", O_(WRONLY|RDWR)' "$work/trace" || true)
[ -z "$written" ] || fail "the test opened a setting of the machine for writing: $written"
grep -q "\"$knob\", O_RDONLY" "$work/trace" || fail "the test did not read $knob: the check would see nothing"
echo "PASS: fs.protected_symlinks $before before and after, read and not written"
