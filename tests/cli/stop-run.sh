#!/bin/sh
# SPDX-License-Identifier: MIT
# Outputs that cannot be written for a reason every later one shares (a
# missing output folder, a file size limit, a full disk) stop the run: one
# failure said, exit 3, a summary that adds up and tells of the outputs not
# begun, and a report of the rest.
# Usage: stop-run.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
rm -rf "$work" && mkdir -p "$work/in"
for k in 1 2 3 4 5 6; do cp "$sample" "$work/in/s$k.jpm"; done
fail() { echo "FAIL: $*" >&2; exit 1; }
# run NAME PATTERN WHY [limit]
run() {
    status=0
    if [ -n "${4:-}" ]; then
        # Ignored, the signal lets write() fail with EFBIG instead of ending jpm.
        (trap '' XFSZ; ulimit -f "$4"; exec "$jpm" render "$work/in" -o "$2" --jobs 2 --report "$work/$1.jsonl") \
            2>"$work/err" || status=$?
    else
        "$jpm" render "$work/in" -o "$2" --jobs 2 --report "$work/$1.jsonl" 2>"$work/err" || status=$?
    fi
    [ "$status" = 3 ] || fail "$1: exit $status, not 3: $(cat "$work/err")"
    [ "$(grep -c 'cannot write' "$work/err")" = 1 ] || fail "$1: not one failure said: $(cat "$work/err")"
    grep -q "^jpm: .*: cannot write: .*$3" "$work/err" || fail "$1: $(cat "$work/err")"
    grep -q "^jpm render: 6 files, 12 pages: .* 0 partial, .* failed; the run stopped, [1-9][0-9]* outputs not begun; .* s$" \
        "$work/err" || fail "$1: summary: $(cat "$work/err")"
    [ "$(wc -l < "$work/err")" = 2 ] || fail "$1: more than the failure and the summary: $(cat "$work/err")"
    python3 - "$work/$1.jsonl" <<'PY' || fail "$1: report"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
summary, pages = lines[-1], lines[:-1]
assert len(pages) == summary['pages'] == 12, summary
assert summary['done'] + summary['failed'] == 12 and summary['failed'] >= 1, summary
assert sum(p['message'] == 'not written: the run stopped' for p in pages) >= 1 or summary['done'] == 0, pages
PY
}
run missing "$work/nowhere/%s-%d.png" "No such file or directory"
run limited "$work/limited/" "File too large" 400
for left in "$work"/limited/.*.jpm*; do [ -e "$left" ] && fail "limited: temporary left: $left"; done
# A full disk, where a small file system can be mounted here.
mkdir "$work/small"
if mount -t tmpfs -o size=1m tmpfs "$work/small" 2>/dev/null; then
    trap 'umount "$work/small"' EXIT
    run full "$work/small/" "No space left on device"
    for left in "$work"/small/.*.jpm*; do [ -e "$left" ] && fail "full: temporary left: $left"; done
fi
echo ok
