#!/bin/sh
# SPDX-License-Identifier: MIT
# What a batch run says without a terminal: nothing but its failures and one
# summary line that adds up; a run that finds no JPM file says so and exits 1;
# files a walk passes over are listed in the report with the reason; a
# mistyped option is told the nearest one.
# Usage: batch-words.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
rm -rf "$work" && mkdir -p "$work/empty" "$work/others" "$work/coll/sub"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {  # expect STATUS TEXT-FILE EXPECTED-TEXT
    [ "$1" = "$4" ] || fail "exit $1, not $4: $(cat "$2")"
    [ "$(cat "$2")" = "$3" ] || fail "'$(cat "$2")', not '$3'"
}

printf 'plain words\n' > "$work/others/notes.jpm"
status=0; "$jpm" render "$work/empty" -o "$work/out/" 2>"$work/err" || status=$?
expect "$status" "$work/err" "jpm: jpm render: no JPM file found" 1
status=0; "$jpm" render -r "$work/others" -o "$work/out/" 2>"$work/err" || status=$?
expect "$status" "$work/err" "jpm: jpm render: no JPM file found (1 other files skipped)" 1
[ ! -e "$work/out" ] || fail "a run without input made its output folder"

status=0; "$jpm" render --skip-exsting "$sample" -o "$work/o.png" 2>"$work/err" || status=$?
expect "$status" "$work/err" "jpm: unknown option '--skip-exsting' for render; did you mean '--skip-existing'?" 2

cp "$sample" "$work/coll/sub/good.jpm"
python3 - "$sample" "$work/coll" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
mask = bytearray(data); mask[157362:157378] = bytes(16)
open(f'{sys.argv[2]}/mask.jpm', 'wb').write(mask)
open(f'{sys.argv[2]}/cut.jpm', 'wb').write(data[:50000])
open(f'{sys.argv[2]}/tiny.jpm', 'wb').write(data[:12])
PY
printf 'plain words\n' > "$work/coll/notes.txt"
status=0
"$jpm" render -r "$work/coll" -o "$work/out/" --report "$work/run.jsonl" 2>"$work/err" </dev/null || status=$?
[ "$status" = 1 ] || fail "batch: exit $status"
c=$work/coll
cat > "$work/expected" <<TEXT
jpm: $c/cut.jpm: page 1: file is truncated [-7]
jpm: $c/cut.jpm: page 2: an object of the page is missing or could not be decoded [-1002]
jpm: $c/mask.jpm: page 1: the page was drawn without 1 object: layout object 2's mask (MMR, 8927 bytes): does not decode: decoding failed [-2004]
TEXT
head -n 3 "$work/err" | cmp -s - "$work/expected" || fail "batch said: $(cat "$work/err")"
summary=$(sed -n 4p "$work/err")
case $summary in
    "jpm render: 3 files, 6 pages: 3 done, 0 skipped, 1 partial, 2 failed; 2 other files skipped; "*" s") ;;
    *) fail "summary: $summary" ;;
esac
[ "$(wc -l < "$work/err")" = 4 ] || fail "more than failures and the summary: $(cat "$work/err")"
python3 - "$work/run.jsonl" "$c" <<'PY' || fail "report"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
summary, entries = lines[-1], lines[:-1]
skipped = {e['file']: e['message'] for e in entries if e['page'] is None}
assert skipped == {f'{sys.argv[2]}/notes.txt': 'not taken: not a JPM file',
                   f'{sys.argv[2]}/tiny.jpm': 'not taken: file is truncated'}, skipped
pages = [e for e in entries if e['page'] is not None]
assert summary['pages'] == len(pages) == 6, summary
counted = sum(summary[k] for k in ('done', 'skipped', 'partial', 'failed'))
assert counted == summary['pages'], summary
assert (summary['partial'], summary['failed'], summary['skipped_files']) == (1, 2, 2), summary
PY
echo ok
