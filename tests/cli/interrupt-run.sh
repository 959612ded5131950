#!/bin/sh
# SPDX-License-Identifier: MIT
# An interrupt or terminate during a batch: no output begins after it, those
# begun are finished, and the run ends with a summary that adds up, the
# report's summary, no temporaries, and the signal's exit status.
# Usage: interrupt-run.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
rm -rf "$work" && mkdir -p "$work/in"
for k in $(seq 1 40); do cp "$sample" "$work/in/s$k.jpm"; done
fail() { echo "FAIL: $*" >&2; exit 1; }
# run NAME SIGNAL STATUS
run() {
    rm -rf "$work/$1" && mkdir -p "$work/$1"
    "$jpm" render "$work/in" -o "$work/$1/" --jobs 1 --report "$work/$1.jsonl" 2>"$work/$1.err" &
    pid=$!
    # The signal comes once the first page is in the report (bounded wait).
    tries=0
    until [ -s "$work/$1.jsonl" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 600 ] || { kill -9 "$pid"; fail "$1: no page written in 60 s"; }
        kill -0 "$pid" 2>/dev/null || fail "$1: the run ended before the signal"
        sleep 0.1
    done
    kill -s "$2" "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = "$3" ] || fail "$1: exit $status, not $3: $(cat "$work/$1.err")"
    grep -q "^jpm render: 40 files, 80 pages: [0-9]* done, 0 skipped, 0 partial, [1-9][0-9]* failed; interrupted, [1-9][0-9]* outputs not begun; .* s$" \
        "$work/$1.err" || fail "$1: summary: $(cat "$work/$1.err")"
    for left in "$work/$1"/.* ; do
        case "$left" in */. | */..) ;; *) fail "$1: temporary left: $left" ;; esac
    done
    python3 - "$work/$1.jsonl" "$work/$1" <<'PY' || fail "$1: report"
import json, os, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
summary, pages = lines[-1], lines[:-1]
assert len(pages) == summary['pages'] == 80, summary
assert summary['done'] + summary['failed'] == 80 and summary['done'] >= 1 and summary['failed'] >= 1, summary
interrupted = [p for p in pages if p['message'] == 'not written: the run was interrupted']
assert len(interrupted) == summary['failed'], summary
written = sorted(os.listdir(sys.argv[2]))
done = sorted(os.path.basename(p['output']) for p in pages if p['status'] == 'done')
assert written == done, (written, done)
PY
}
run interrupt INT 130
run terminate TERM 143
echo ok
