#!/bin/sh
# SPDX-License-Identifier: MIT
# --skip-existing takes an existing output as done only when it is a whole
# image of its format: an empty file, other words, a file cut short are
# rendered again; a whole image (a 2 x 1 one ImageMagick made, a TIFF in
# either byte order) is left alone.
# Usage: skip-existing.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/made"
for ext in png tif pgm jpg; do
    convert -size 2x1 xc:gray50 -depth 8 "$work/made/whole.$ext"
    size=$(wc -c < "$work/made/whole.$ext")
    head -c $((size - 16)) "$work/made/whole.$ext" > "$work/made/cut.$ext"
done
# A TIFF in the other byte order, whole.
convert -size 2x1 xc:gray50 -depth 8 -define tiff:endian=msb "$work/made/mm.tif"
[ "$(head -c 2 "$work/made/mm.tif")" = MM ] || fail "ImageMagick did not write a big-endian TIFF"
# A TIFF cut before its first directory: ImageMagick puts that at the end.
head -c 8 "$work/made/whole.tif" > "$work/made/cut.tif"
: > "$work/made/empty"
printf 'x' > "$work/made/one"
printf 'plain words\n' > "$work/made/words"

# case: planted-file extension expected (kept, or rendered again)
while read -r planted ext expected; do
    out=$work/case-$planted.$ext
    case $planted in
        empty|words|one) cp "$work/made/$planted" "$out" ;;
        *) cp "$work/made/$planted.$ext" "$out" ;;
    esac
    status=0
    "$jpm" render "$sample" --pages 1 --dpi 20 -o "$out" --skip-existing 2>"$work/err" || status=$?
    [ "$status" = 0 ] || fail "$planted.$ext: exit $status: $(cat "$work/err")"
    width=$(identify -format '%w' "$out" 2>/dev/null || echo unreadable)
    if [ "$expected" = kept ]; then
        cmp -s "$out" "$work/made/$planted.$ext" || fail "$planted.$ext was written over"
    else
        [ "$width" != 2 ] && [ "$width" != unreadable ] && [ "$width" -gt 100 ] ||
            fail "$planted.$ext was taken as done (width $width)"
    fi
done <<CASES
empty png rendered
words png rendered
cut png rendered
whole png kept
empty tif rendered
cut tif rendered
whole tif kept
empty pgm rendered
cut pgm rendered
whole pgm kept
one png rendered
one tif rendered
one pgm rendered
one jpg rendered
mm tif kept
cut jpg rendered
whole jpg kept
CASES
pngcheck -q "$work/case-empty.png" >/dev/null || fail "pngcheck: case-empty.png"
tiffinfo "$work/case-cut.tif" >/dev/null 2>&1 || fail "tiffinfo: case-cut.tif"
