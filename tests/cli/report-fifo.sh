#!/bin/sh
# SPDX-License-Identifier: MIT
# --report into a FIFO whose reader goes away as soon as the run has opened
# it, before the first page ends: the run is not ended by SIGPIPE, every page
# is still written, the report's failure is said once and the run exits 3,
# leaving no temporaries. The reader gives up after 30 s should the FIFO
# never be opened.
# Usage: report-fifo.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/in"
for k in 1 2 3; do cp "$sample" "$work/in/d$k.jpm"; done
mkfifo "$work/report"
timeout 30 python3 -c 'import os, sys; os.close(os.open(sys.argv[1], os.O_RDONLY))' "$work/report" &
reader=$!
status=0
"$jpm" render "$work/in" --dpi 20 -o "$work/out/" --report "$work/report" 2>"$work/err" </dev/null || status=$?
wait $reader || true
[ "$status" = 3 ] || fail "exit $status, not 3: $(cat "$work/err")"
grep -qx "jpm: $work/report: cannot write the report" "$work/err" || fail "said: $(cat "$work/err")"
[ "$(grep -c 'cannot write the report' "$work/err")" = 1 ] || fail "said more than once: $(cat "$work/err")"
for k in 1 2 3; do
    for page in 1 2; do
        pngcheck -q "$work/out/d$k-$page.png" >/dev/null || fail "d$k-$page.png is not a whole PNG"
    done
done
[ -z "$(find "$work/out" -name '.*' -type f)" ] || fail "temporaries left: $(find "$work/out" -name '.*')"
