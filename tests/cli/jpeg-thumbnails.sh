#!/bin/sh
# SPDX-License-Identifier: MIT
# Catalogue thumbnails as JPEG: jpm render --format jpeg (or a .jpg name)
# at a width, read back by ImageMagick and libjpeg-turbo's djpeg at that
# size; --quality trades size; the options JPEG cannot take are refused.
# Usage: jpeg-thumbnails.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$jpm" render "$sample" --pages 1 --width 300 --format jpeg --quality 80 -o "$work/one.jpg" ||
    fail "render --format jpeg"
[ "$(identify -regard-warnings -format '%m %w %h' "$work/one.jpg")" = "JPEG 300 424" ] ||
    fail "identify: $(identify "$work/one.jpg")"
djpeg -pnm -outfile "$work/one.ppm" "$work/one.jpg" 2>"$work/err" && [ ! -s "$work/err" ] ||
    fail "djpeg: $(cat "$work/err")"
head -c 2 "$work/one.ppm" | grep -q P6 || fail "djpeg did not read a colour page"

# A folder of thumbnails, one per page, named from the format.
"$jpm" render "$sample" --width 200 --format jpeg -o "$work/catalogue/" -q || fail "render to a folder"
[ "$(ls "$work/catalogue")" = "$(printf 'sample-1.jpg\nsample-2.jpg')" ] || fail "folder: $(ls "$work/catalogue")"
for page in 1 2; do
    identify -regard-warnings "$work/catalogue/sample-$page.jpg" >/dev/null || fail "identify page $page"
done

"$jpm" render "$sample" --pages 1 --width 300 -o "$work/low.jpg" --quality 20 || fail "quality 20"
"$jpm" render "$sample" --pages 1 --width 300 -o "$work/high.jpg" --quality 95 || fail "quality 95"
[ "$(stat -c %s "$work/low.jpg")" -lt "$(stat -c %s "$work/high.jpg")" ] || fail "--quality made no difference"

# name, arguments, the words of the refusal
for case in "png:-o $work/x.png --quality 50:--quality is for JPEG" \
            "level:-o $work/x.jpg --compression 6:JPEG takes --quality" \
            "stdout:-o - --format jpeg:several pages cannot go to standard output as JPEG"; do
    name=${case%%:*} rest=${case#*:} arguments=${rest%%:*} words=${rest#*:}
    status=0
    # shellcheck disable=SC2086
    "$jpm" render "$sample" $arguments >/dev/null 2>"$work/err" || status=$?
    [ "$status" = 2 ] || fail "$name: exit $status, not 2"
    grep -qF -e "$words" "$work/err" || fail "$name: $(cat "$work/err")"
done
echo ok
