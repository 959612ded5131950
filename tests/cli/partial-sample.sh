#!/bin/sh
# SPDX-License-Identifier: MIT
# The bundled sample damaged as a collection run meets it: 16 zero bytes in
# its MMR mask, the background's codestream box header zeroed. Each page
# drawn without an object is reported partial and fails the run unless
# --allow-partial, when its output is written (and read back by ImageMagick);
# so is each PDF of them (qpdf, poppler).
# The sample cut to its first 50,000 bytes: jpm pdf fails naming the input
# unless --allow-partial, and -o %s.pdf writes one PDF per input.
# Usage: partial-sample.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
python3 - "$sample" "$work" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
def damaged(name, start, stop):
    copy = bytearray(data)
    copy[start:stop] = bytes(stop - start)
    open(f'{sys.argv[2]}/{name}.jpm', 'wb').write(copy)
damaged('mask', 157362, 157378)
damaged('background', 82773, 82781)
open(f'{sys.argv[2]}/cut.jpm', 'wb').write(data[:50000])
PY
fail() { echo "FAIL: $*" >&2; exit 1; }
# name, the object the page lacks
for case in "mask:layout object 2's mask (MMR, 8927 bytes): does not decode" \
            "background:layout object 1's object (JPEG 2000): its coded data could not be read"; do
    name=${case%%:*} lacks=${case#*:}
    status=0
    "$jpm" render "$work/$name.jpm" -o "$work/$name-%d.png" --report "$work/$name.jsonl" 2>"$work/err" || status=$?
    [ "$status" = 1 ] || fail "$name: exit $status, not 1"
    grep -qF "$name.jpm: page 1: the page was drawn without 1 object: $lacks" "$work/err" || fail "$name: $(cat "$work/err")"
    [ ! -e "$work/$name-1.png" ] || fail "$name: a partial page was written without --allow-partial"
    [ -e "$work/$name-2.png" ] || fail "$name: the whole page 2 was not written"
    python3 - "$work/$name.jsonl" "$lacks" <<'PY' || fail "$name: report"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
pages, summary = lines[:-1], lines[-1]
assert [(p['page'], p['status']) for p in pages] == [(1, 'partial'), (2, 'done')], pages
assert sys.argv[2] in pages[0]['message'], pages[0]
assert (summary['pages'], summary['done'], summary['partial'], summary['failed']) == (2, 1, 1, 0), summary
assert summary['done'] + summary['partial'] + summary['failed'] + summary['skipped'] == summary['pages']
PY
    status=0
    "$jpm" render "$work/$name.jpm" --pages 1 -o "$work/$name-allowed.png" --allow-partial 2>"$work/err" || status=$?
    [ "$status" = 0 ] || fail "$name: --allow-partial exit $status"
    grep -qF "partial: the page was drawn without 1 object: $lacks" "$work/err" || fail "$name: $(cat "$work/err")"
    identify "$work/$name-allowed.png" | grep -q " PNG 2480x3508 " || fail "$name: not read back as a 2480 x 3508 PNG"

    # The PDF copies coded data as it is; a damaged object is found all the same.
    status=0
    "$jpm" pdf "$work/$name.jpm" -o "$work/$name.pdf" 2>"$work/err" || status=$?
    [ "$status" = 1 ] || fail "pdf of $name: exit $status, not 1"
    grep -qE "^jpm: $work/$name.jpm: [0-9]+ parts? left out of $work/$name.pdf" "$work/err" || fail "pdf $name: $(cat "$work/err")"
    "$jpm" pdf "$work/$name.jpm" -o "$work/$name.pdf" --allow-partial 2>"$work/err" || fail "pdf $name --allow-partial"
    qpdf --check "$work/$name.pdf" >/dev/null || fail "qpdf --check $name.pdf"
done
# The mask's 8,927 bytes of MMR are not passed on as the stencil poppler
# lists for the whole sample.
"$jpm" pdf "$sample" -o "$work/whole.pdf"
stencil='^ *1 +[0-9]+ stencil +2480 +3508 .* ccitt .* 8927B'
pdfimages -list "$work/whole.pdf" | grep -qE "$stencil" || fail "the whole sample's PDF lacks its mask"
! pdfimages -list "$work/mask.pdf" | grep -qE "$stencil" || fail "the damaged mask was copied into the PDF"
status=0
"$jpm" pdf "$work/mask.jpm" -o "$work/mask-again.pdf" 2>"$work/err" || status=$?
grep -qF "$work/mask.jpm: page 1, layout object 2: object left out: MMR data does not decode" "$work/err" ||
    fail "pdf of the damaged mask: $(cat "$work/err")"

status=0
"$jpm" pdf "$work/cut.jpm" -o "$work/cut.pdf" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "pdf of the cut sample: exit $status, not 1"
# Seven objects lie beyond the cut; the thumbnail is cut inside its codestream.
grep -qF "jpm: $work/cut.jpm: 8 parts left out of $work/cut.pdf" "$work/err" || fail "pdf: $(cat "$work/err")"
mkdir "$work/pdfs"
"$jpm" pdf "$sample" "$work/cut.jpm" -o "$work/pdfs/%s.pdf" --allow-partial 2>"$work/err" ||
    fail "pdf --allow-partial: $(cat "$work/err")"
for name in sample cut; do
    qpdf --check "$work/pdfs/$name.pdf" >/dev/null || fail "qpdf --check $name.pdf"
    [ "$(qpdf --show-npages "$work/pdfs/$name.pdf")" = 2 ] || fail "$name.pdf: not 2 pages"
done
[ "$(ls "$work/pdfs" | wc -l)" = 2 ] || fail "pdf %s: $(ls "$work/pdfs")"

# extract writes what the cut sample still holds and says what it lacks.
status=0
"$jpm" extract "$work/cut.jpm" -o "$work/parts" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "extract of the cut sample: exit $status, not 1"
[ "$(cat "$work/err")" = "jpm: $work/cut.jpm: 7 objects have no coded data in the file; the others are extracted (see manifest.json) [-1012]" ] ||
    fail "extract: $(cat "$work/err")"
python3 - "$work/parts/manifest.json" <<'PY' || fail "extract: manifest"
import json, sys
manifest = json.load(open(sys.argv[1]))
files = [o['file'] for p in manifest['pages'] for l in p.get('layout_objects', []) for o in l['objects']]
assert files.count(None) == 7 and len(files) > 7, files
PY
"$jpm" extract "$work/cut.jpm" -o "$work/parts2" --allow-partial 2>"$work/err" || fail "extract --allow-partial"

# extract writes the damaged mask as it is, and says it does not decode.
status=0
"$jpm" extract "$work/mask.jpm" -o "$work/mask-parts" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "extract of the damaged mask: exit $status, not 1"
grep -qF "jpm: $work/mask.jpm: 1 object does not decode (page 1, layout object 2, object 0: MMR data does not decode" "$work/err" ||
    fail "extract mask: $(cat "$work/err")"
python3 - "$work/mask-parts/manifest.json" <<'PY' || fail "extract mask: manifest"
import json, sys
manifest = json.load(open(sys.argv[1]))
objects = [(p['number'], o) for p in manifest['pages'] for l in p.get('layout_objects', []) for o in l['objects']]
damaged = [(n, o) for n, o in objects if 'decode_error' in o]
assert len(damaged) == 1 and damaged[0][0] == 1 and damaged[0][1]['file'], damaged
assert all(o['file'] for _, o in objects), objects
PY
"$jpm" extract "$work/mask.jpm" -o "$work/mask-parts" --allow-partial 2>/dev/null || fail "extract mask --allow-partial"
echo ok
