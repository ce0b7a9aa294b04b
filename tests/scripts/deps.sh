#!/usr/bin/env bash
# scripts/deps where what it checks for is there or not, with or without dpkg, apt-get and sudo,
# as root and as another user, on a terminal or not: its status, what it says, what it asks of
# the package tools, and where their progress goes. The package tools are stubs in a scratch
# folder that log their arguments; nothing is installed.
# Usage: deps.sh SCRIPTS_DEPS
set -euo pipefail
deps=${1:?scripts/deps}
# shellcheck source=tests/support/desktop.sh
. "$(dirname "$0")/../support/desktop.sh"
need_tools setpriv
need_other_user
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# Run from a copy in the scratch folder, which nobody may enter, unlike a clone in /root.
cp "$deps" "$work/deps"
chmod 755 "$work/deps"
deps=$work/deps

# The hidden tool is one scripts/deps test checks for and scripts/deps run does not; the real
# one stays in a folder of its own, on the PATH only where it is to be there.
hidden=shellcheck
mkdir "$work/farm" "$work/real" "$work/apt" "$work/apt-noop" "$work/sudo" "$work/home"
mkdir -m 777 "$work/installed" "$work/tmp"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
    for tool in "$dir"/*; do
        name=${tool##*/}
        case $name in dpkg | apt-get | sudo | "$hidden") continue ;; esac
        [ -x "$tool" ] && [ ! -e "$work/farm/$name" ] && ln -s "$tool" "$work/farm/$name"
    done
done
ln -s "$(command -v "$hidden")" "$work/real/$hidden"
: >"$work/log"
chmod 666 "$work/log"
stub() {
    printf '#!/bin/sh\necho "%s $*" >>%s\n%s\n' "${1##*/}" "$work/log" "$2" >"$1"
    chmod 755 "$1"
}
# apt-get "installs" a package as a command of its name; apt-noop's installs nothing.
stub "$work/apt/apt-get" "case \$1 in
update) exit 0 ;;
install) [ \"\$2\" != --assume-no ] || { echo 'Need to get 1,234 kB of archives.'
    echo 'After this operation, 5,678 kB of additional disk space will be used.'; exit 1; } ;;
esac
for pkg; do case \$pkg in -*) ;; *) echo \"Unpacking \$pkg\"
    printf '#!/bin/sh\n' >\"$work/installed/\$pkg\"; chmod 755 \"$work/installed/\$pkg\" ;; esac; done"
stub "$work/apt-noop/apt-get" "exit 0"
for dir in apt apt-noop; do stub "$work/$dir/dpkg" "exit 0"; done
stub "$work/sudo/sudo" 'exec "$@"'

root=
[ "$(id -u)" -eq 0 ] && root=1
# deps USER ARGS DIRS [PREFIX...]: runs scripts/deps ARGS (words; NAME=VALUE ones are set in its
# environment) as USER (self, or nobody, which is the user that runs this where that is not root)
# with the farm and DIRS on the PATH, its input not a terminal unless PREFIX gives one.
deps() {
    local user=$1 path=$work/farm dir word args=() envs=()
    for word in $2; do
        case $word in *=*) envs+=("$word") ;; *) args+=("$word") ;; esac
    done
    for dir in $3; do path=$path:$work/$dir; done
    shift 3
    local as=()
    [ "$user" = nobody ] && [ -n "$root" ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    : >"$work/log"
    rm -f "$work/installed"/* "$work/tmp"/*
    status=0
    "$@" "${as[@]}" env -i PATH="$path" HOME="$work/home" LC_ALL=C.UTF-8 TMPDIR="$work/tmp" \
        "${envs[@]}" "$deps" "${args[@]}" </dev/null >"$work/out" 2>"$work/err" || status=$?
}
# on_terminal ANSWER COMMAND...: COMMAND on a terminal of its own, to which ANSWER is typed; what
# the terminal shows is its standard output.
cat >"$work/on-terminal" <<'TTY'
#!/bin/bash
answer=$1
shift
printf '%s\n' "$answer" | script -qefc "$(printf '%q ' "$@")" /dev/null
TTY
chmod 755 "$work/on-terminal"
# The log scripts/deps named, which holds the stubs' progress, none of it shown.
progress_logged() {
    local log
    log=$(sed -n "s/^scripts\/deps: apt-get's and dpkg's progress goes to //p" "$work/out" | tr -d '\r')
    [ -n "$log" ] && [ -f "$log" ] || fail "$1: names no log of apt-get's progress: $(cat "$work/out")"
    grep -qx "Unpacking $hidden" "$log" || fail "$1: the log lacks the progress: $(cat "$log")"
    ! grep -q "Unpacking" "$work/out" "$work/err" || fail "$1: the progress was shown: $(cat "$work/out")"
}
# expect CASE STATUS: the status, and the output described by what follows it: "says TEXT"
# (standard error holds TEXT), "prints TEXT" (standard output), "asks TEXT" (a stub's log line
# is TEXT), "quiet" (no output), "asks-nothing" (no stub ran).
expect() {
    local name=$1 want=$2
    shift 2
    local what
    what="output $(cat "$work/out" "$work/err"), asked $(cat "$work/log")"
    [ "$status" -eq "$want" ] || fail "$name: exited with $status, expected $want; $what"
    while [ $# -gt 0 ]; do
        case $1 in
        says) grep -qF -- "$2" "$work/err" || fail "$name: does not say \"$2\"; $what"; shift ;;
        prints) grep -qF -- "$2" "$work/out" || fail "$name: does not print \"$2\"; $what"; shift ;;
        asks) grep -qxF -- "$2" "$work/log" || fail "$name: did not run \"$2\"; $what" ; shift ;;
        quiet) [ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "$name: not quiet; $what" ;;
        asks-nothing) [ ! -s "$work/log" ] || fail "$name: ran package tools; $what" ;;
        esac
        shift
    done
}

deps self test real
expect "all there, no dpkg, apt-get or sudo" 0 quiet
deps nobody test real
expect "all there, not root, no sudo" 0 quiet
deps self run ""
expect "missing only for the tests, scripts/deps run" 0 quiet
deps self bogus real
expect "an unknown set" 2 says "usage: scripts/deps [--yes] run|package|release|quick|test"

deps self quick ""
expect "missing, no apt-get" 1 asks-nothing \
    says "missing for scripts/test --quick, and there is no apt-get here:" \
    says "$hidden" says "apt-get install --no-install-recommends shellcheck" \
    says "dnf install ShellCheck" says "pacman -S --needed shellcheck" \
    says "Then run scripts/test --quick again."
[ "$(tail -n 1 "$work/err")" = "Then run scripts/test --quick again." ] ||
    fail "missing, no apt-get: does not end with the command to run next: $(cat "$work/err")"
grep -E "^ +shellcheck +ShellCheck +shellcheck$" "$work/err" >/dev/null ||
    fail "missing, no apt-get: no row of the packages missing: $(cat "$work/err")"
[ "$(grep -c '^  ' "$work/err")" -eq 5 ] ||
    fail "missing, no apt-get: expected a heading, one row and three commands: $(cat "$work/err")"

# A face the windows ask for, hidden from fontconfig: the package that has it is named.
cat >"$work/no-liberation.conf" <<'FONTS'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>
    <pattern><patelt name="family"><string>Liberation Sans</string></patelt></pattern>
  </rejectfont></selectfont>
</fontconfig>
FONTS
deps self "test FONTCONFIG_FILE=$work/no-liberation.conf" real
expect "a font missing, no apt-get" 1 asks-nothing \
    says "missing for scripts/test, and there is no apt-get here:" \
    says "apt-get install --no-install-recommends fonts-liberation" \
    says "dnf install liberation-sans-fonts" says "pacman -S --needed ttf-liberation"

if [ -n "$root" ]; then
    deps nobody test apt
    expect "missing, apt-get, not root, no sudo" 1 asks-nothing \
        says "and there is no sudo, and this is not root:" \
        says "su -c 'apt-get install --no-install-recommends shellcheck'"
else
    echo "not root: no run as another user without sudo"
fi
deps nobody test "apt sudo installed"
expect "missing, apt-get, not root, sudo" 0 \
    prints "scripts/deps: missing for scripts/test, to install with apt-get, through sudo: shellcheck" \
    prints "scripts/deps: Need to get 1,234 kB of archives." \
    prints "scripts/deps: After this operation, 5,678 kB of additional disk space will be used." \
    asks "sudo apt-get update -qq" \
    asks "sudo env LC_ALL=C apt-get install --assume-no --no-install-recommends shellcheck" \
    asks "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends shellcheck" \
    asks "apt-get install -y -qq --no-install-recommends shellcheck"
[ "$(wc -l <"$work/log")" -eq 6 ] || fail "missing, apt-get, sudo: expected 3 calls: $(cat "$work/log")"
progress_logged "missing, apt-get, not root, sudo"

# On a terminal it asks after saying what and how much, unless told --yes or under CI=true.
# The answer: the status, whether it installed, and what it said.
while IFS='|' read -r name args answer want installs said; do
    deps nobody "$args" "apt sudo installed" "$work/on-terminal" "$answer"
    expect "$name" "$want" prints "$said"
    if [ "$installs" = yes ]; then
        grep -q "apt-get install -y" "$work/log" || fail "$name: did not install: $(cat "$work/out")"
    else
        ! grep -q "apt-get install -y" "$work/log" || fail "$name: installed: $(cat "$work/out")"
    fi
    asked=$(grep -c "install them? \[Y/n\]" "$work/out" || true)
    [ "$asked" -eq "$([ "$answer" = - ] && echo 0 || echo 1)" ] ||
        fail "$name: asked $asked times: $(cat "$work/out")"
    [ "$asked" -eq 0 ] || grep -q "Need to get 1,234 kB.*install them?" <(tr -d '\r\n' <"$work/out") ||
        fail "$name: the question does not follow apt-get's figures: $(cat "$work/out")"
done <<'CASES'
on a terminal, answered no|test|n|1|no|Then run scripts/test again.
on a terminal, answered yes|test|y|0|yes|scripts/deps: installed: shellcheck
on a terminal, answered with Enter|test||0|yes|scripts/deps: installed: shellcheck
on a terminal, told --yes|--yes test|-|0|yes|scripts/deps: installed: shellcheck
on a terminal, under CI=true|CI=true test|-|0|yes|scripts/deps: installed: shellcheck
CASES
if [ -n "$root" ]; then
    deps self test "apt installed"
    expect "missing, apt-get, root" 0 asks "apt-get update -qq" \
        asks "apt-get install -y -qq --no-install-recommends shellcheck"
    grep -q '^sudo' "$work/log" && fail "missing, apt-get, root: ran sudo: $(cat "$work/log")"
    deps self test apt-noop
    expect "apt-get installs, but it is still missing" 1 \
        says "missing for scripts/test, and still so after apt-get install:" says "$hidden"
    # 32-bit Wine hidden in a mount namespace of its own: i386 is added before the update.
    if unshare --mount --propagation private true 2>/dev/null; then
        deps self test "real apt-noop" unshare --mount --propagation private \
            sh -c 'for d in /usr/lib/wine /usr/lib/i386-linux-gnu/wine /usr/lib32/wine; do
                [ ! -d $d ] || mount -t tmpfs none $d || exit 1; done; exec "$@"' sh
        expect "32-bit Wine missing, i386 not added" 1 \
            asks "dpkg --add-architecture i386" says "wine32:i386"
        [ "$(grep -A2 '^dpkg --add-architecture i386$' "$work/log" | tr '\n' ' ')" = \
            "dpkg --add-architecture i386 apt-get update -qq apt-get install -y -qq --no-install-recommends $(
                sed -n 's/.*missing for scripts\/test, to install with apt-get: //p' "$work/out") " ] ||
            fail "i386 is not added and updated before the install: $(cat "$work/log")"
    else
        echo "no mount namespace: no run without 32-bit Wine"
    fi
fi
echo "PASS"
