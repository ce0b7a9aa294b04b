#!/usr/bin/env bash
# Fails when a program's RUNPATH or RPATH has an entry that is not an absolute folder: an empty
# entry is searched as the current folder, $ORIGIN or a relative one from the program's.
# Usage: runpath.sh PROGRAM...
set -euo pipefail
[ $# -gt 0 ] || { echo "FAIL: no programs given" >&2; exit 1; }
command -v readelf >/dev/null || { echo "FAIL: readelf is missing" >&2; exit 1; }
bad=0
for program in "$@"; do
    dynamic=$(readelf -d -W "$program") || { echo "FAIL: cannot read $program" >&2; exit 1; }
    while IFS= read -r line; do
        kind=${line%% *} path=${line#* }
        # The added colon keeps a trailing empty entry, which read would drop.
        IFS=: read -r -a entries <<<"$path:"
        for entry in "${entries[@]}"; do
            if [[ $entry != /* ]]; then
                echo "FAIL: $program: $kind [$path] has an empty or relative entry" >&2
                bad=1
                break
            fi
        done
    done < <(sed -n 's/.*(\(RUNPATH\|RPATH\)) *Library r[a-z]*path: \[\(.*\)\]$/\1 \2/p' <<<"$dynamic")
done
[ "$bad" -eq 0 ] || exit 1
echo "PASS: $# programs, none with an empty or relative RUNPATH entry"
