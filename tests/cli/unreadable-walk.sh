#!/bin/sh
# SPDX-License-Identifier: MIT
# A walked tree whose folders or files cannot be read: each one is said on
# standard error and in the report (status failed), counted in the summary,
# and the run exits 1, while the readable files are still rendered. Run as a
# user that permissions bind: as root, through setpriv as nobody.
# Usage: unreadable-walk.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
run=""
if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || { echo "setpriv is missing: root reads every file"; exit 77; }
    # The toolkit's temporary files go where nobody may write.
    run="setpriv --reuid=nobody --regid=nogroup --clear-groups env TMPDIR=$work/tmp"
    $run "$jpm" --version >/dev/null 2>&1 || { echo "nobody cannot run $jpm"; exit 77; }
fi
[ ! -d "$work" ] || chmod -R u+rwx "$work"
trap 'chmod -R u+rwx "$work" 2>/dev/null || true' EXIT
rm -rf "$work" && mkdir -p "$work/tmp" "$work/tree/locked" "$work/tree/open" "$work/bare/locked"
cp "$sample" "$work/tree/open/good.jpm"
cp "$sample" "$work/tree/locked/hidden.jpm"
cp "$sample" "$work/tree/secret.jpm"
cp "$sample" "$work/bare/locked/hidden.jpm"
printf 'plain words\n' > "$work/tree/notes.txt"
chmod 000 "$work/tree/locked" "$work/tree/secret.jpm" "$work/bare/locked"
chmod 777 "$work" "$work/tmp"
[ "$(id -u)" = 0 ] || { cat "$work/tree/secret.jpm" >/dev/null 2>&1 && { echo "permissions do not bind"; exit 77; }; }

t=$work/tree
status=0
$run "$jpm" render -r "$t" -o "$work/out/" --report "$work/run.jsonl" 2>"$work/err" </dev/null || status=$?
[ "$status" = 1 ] || fail "exit $status, not 1: $(cat "$work/err")"
cat > "$work/expected" <<TEXT
jpm: $t/locked: cannot read the folder: Permission denied
jpm: $t/secret.jpm: cannot be read: Permission denied
TEXT
head -n 2 "$work/err" | cmp -s - "$work/expected" || fail "said: $(cat "$work/err")"
summary=$(sed -n 3p "$work/err")
case $summary in
    "jpm render: 1 files, 2 pages: 2 done, 0 skipped, 0 partial, 0 failed; 1 other files skipped; 2 files or folders unreadable; "*" s") ;;
    *) fail "summary: $summary" ;;
esac
[ "$(wc -l < "$work/err")" = 3 ] || fail "more was said: $(cat "$work/err")"
[ -s "$work/out/open/good-1.png" ] && [ -s "$work/out/open/good-2.png" ] || fail "the readable file was not rendered"
python3 - "$work/run.jsonl" "$t" <<'PY' || fail "report"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
summary, entries = lines[-1], lines[:-1]
whole = {e['file']: (e['status'], e['message']) for e in entries if e['page'] is None}
t = sys.argv[2]
assert whole == {f'{t}/locked': ('failed', 'cannot read the folder: Permission denied'),
                 f'{t}/secret.jpm': ('failed', 'cannot be read: Permission denied'),
                 f'{t}/notes.txt': ('skipped', 'not taken: not a JPM file')}, whole
assert [e['status'] for e in entries if e['page'] is not None] == ['done', 'done'], entries
assert (summary['done'], summary['skipped_files'], summary['unreadable']) == (2, 1, 1 + 1), summary
PY

# Nothing readable at all: still each one said, and no JPM file found.
status=0
$run "$jpm" render -r "$work/bare" -o "$work/out2/" 2>"$work/err" </dev/null || status=$?
[ "$status" = 1 ] || fail "bare: exit $status"
cat > "$work/expected" <<TEXT
jpm: $work/bare/locked: cannot read the folder: Permission denied
jpm: jpm render: no JPM file found (1 files or folders unreadable)
TEXT
cmp -s "$work/err" "$work/expected" || fail "bare said: $(cat "$work/err")"
