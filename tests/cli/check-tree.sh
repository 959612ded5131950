#!/bin/sh
# SPDX-License-Identifier: MIT
# jpm check over a walked tree: JPM files by content, others skipped with
# the reason; one record per file in a JSON Lines or CSV report (read back
# by Python's json and csv modules), and a summary line that adds up.
# Usage: check-tree.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
rm -rf "$work" && mkdir -p "$work/tree/sub"
fail() { echo "FAIL: $*" >&2; exit 1; }
python3 - "$sample" "$work/tree" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
tree = sys.argv[2]
open(f'{tree}/clean.jpm', 'wb').write(data)
mask = bytearray(data); mask[157362:157378] = bytes(16)  # inside the MMR mask of page 1
open(f'{tree}/sub/mask.jpm', 'wb').write(mask)
open(f'{tree}/sub/scan.dat', 'wb').write(data)  # a JPM file by its content
open(f'{tree}/notes.txt', 'w').write('not a scan')
open(f'{tree}/sub/short.jpm', 'wb').write(data[:20])
PY
status=0
"$jpm" check -r "$work/tree" --report "$work/check.jsonl" >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "check -r: exit $status, not 1"
grep -qE "^jpm check: 3 files: 2 valid, 1 not valid, 0 failed; 2 other files skipped; [0-9.]+ s$" "$work/err" ||
    fail "summary: $(cat "$work/err")"
"$jpm" check -r "$work/tree" --report "$work/check.csv" >/dev/null 2>&1 || true
python3 - "$work" <<'PY' || fail "report"
import csv, json, sys
work = sys.argv[1]
lines = [json.loads(line) for line in open(f'{work}/check.jsonl')]
files, summary = lines[:-1], lines[-1]
found = {line['file'][len(work) + 6:]: line for line in files}
assert sorted(found) == ['clean.jpm', 'notes.txt', 'sub/mask.jpm', 'sub/scan.dat', 'sub/short.jpm'], found
assert (found['notes.txt']['status'], found['notes.txt']['message']) == ('skipped', 'not taken: not a JPM file')
assert (found['sub/short.jpm']['status'], found['sub/short.jpm']['message']) == ('skipped', 'not taken: file is truncated')
assert [found[name]['status'] for name in ('clean.jpm', 'sub/scan.dat')] == ['valid', 'valid']
mask = found['sub/mask.jpm']
assert (mask['status'], mask['pages'], mask['errors']) == ('not valid', 2, 1), mask
assert 'page 1, layout object 2' in mask['message'] and 'MMR data does not decode' in mask['message'], mask
assert {k: summary[k] for k in ('files', 'valid', 'not_valid', 'failed', 'skipped_files', 'unreadable')} == \
    {"files": 3, "valid": 2, "not_valid": 1, "failed": 0, "skipped_files": 2, "unreadable": 0}, summary
rows = list(csv.DictReader(open(f'{work}/check.csv', newline='')))
assert [(r['file'], r['status'], r['pages'], r['errors'], r['message']) for r in rows] == \
    [(l['file'], l['status'], str(l['pages']), str(l['errors']), l['message']) for l in files], rows
PY
# Without -r only the folder's own files; a folder of no JPM file says so.
"$jpm" check "$work/tree" >/dev/null 2>"$work/err" || fail "check of the top folder: $(cat "$work/err")"
grep -q "^jpm check: 1 files: 1 valid, 0 not valid, 0 failed; 1 other files skipped" "$work/err" ||
    fail "top folder: $(cat "$work/err")"
mkdir "$work/empty" && echo "text" > "$work/empty/a.txt"
status=0
"$jpm" check "$work/empty" 2>"$work/err" || status=$?
[ "$status" = 1 ] && grep -qF "no JPM file found (1 other files skipped)" "$work/err" || fail "empty: $status $(cat "$work/err")"
echo ok
