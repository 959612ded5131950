#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The jpmload module through the libvips tools: which files it claims, the
# header, pixels equal to the jpm command's, page selection, regions read at
# random, renders at a resolution, thumbnails, loading from memory and from a pipe, and errors
# (not crashes) on malformed files.
# Usage: test-vips.sh VIPS_HOME SAMPLE BUFFER_LOAD JPM MAKE_BILEVEL SCRATCH
set -uo pipefail

export VIPSHOME=$1
sample=$2
buffer_load=$3
jpm=$4
make_bilevel=$5
scratch=$6
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

expect_header() {  # FILE EXPECTED: vipsheader's one-line summary, less the file name
    local got
    got=$(vipsheader "$1" 2>&1 | sed 's/^[^:]*: //')
    [ "$got" = "$2" ] || fail "vipsheader $1: '$got', expected '$2'"
}

expect_field() {  # FILE FIELD EXPECTED
    local got
    got=$(vipsheader -f "$2" "$1" 2>&1)
    [ "$got" = "$3" ] || fail "$1 $2: '$got', expected '$3'"
}

expect_same_pixels() {  # A B
    local difference
    if ! vips subtract "$1" "$2" "$scratch/difference.v" ||
        ! difference=$(vips max "$scratch/difference.v") ||
        ! vips abs "$scratch/difference.v" "$scratch/absolute.v" ||
        ! difference=$(vips max "$scratch/absolute.v"); then
        fail "cannot compare $1 with $2"
    elif ! awk -v d="$difference" 'BEGIN { exit !(d == 0) }'; then
        fail "$1 and $2 differ by up to $difference"
    fi
}

# Fails unless the command exits with an error status that is not a signal
# and names the loader in its message.
expect_clean_failure() {  # LABEL COMMAND...
    local label=$1 rc
    shift
    "$@" >"$scratch/out.txt" 2>"$scratch/err.txt"
    rc=$?
    if [ $rc -eq 0 ]; then
        fail "$label: succeeded on a malformed file"
    elif [ $rc -ge 128 ]; then
        fail "$label: killed by signal $((rc - 128))"
    elif ! grep -q jpmload "$scratch/err.txt"; then
        fail "$label: message does not come from jpmload: $(cat "$scratch/err.txt")"
    fi
}

# Readers no one here wrote, strictly: any complaint fails.
expect_strict_readers() {  # FILE png|tiff
    local file=$1 kind=$2
    if [ "$kind" = png ]; then
        pngcheck -q "$file" >"$scratch/strict.txt" 2>&1 || fail "pngcheck $file: $(cat "$scratch/strict.txt")"
        pngtopnm -quiet "$file" >/dev/null 2>"$scratch/strict.txt" || fail "pngtopnm $file: $(cat "$scratch/strict.txt")"
    else
        tiffinfo -D "$file" >/dev/null 2>"$scratch/strict.txt" || fail "tiffinfo -D $file"
        [ -s "$scratch/strict.txt" ] && fail "tiffinfo -D $file: $(cat "$scratch/strict.txt")"
        tifftopnm -quiet "$file" >/dev/null 2>"$scratch/strict.txt" || fail "tifftopnm $file: $(cat "$scratch/strict.txt")"
    fi
    identify -regard-warnings "$file" >/dev/null 2>"$scratch/strict.txt" || fail "identify $file: $(cat "$scratch/strict.txt")"
    rm -f "$scratch/strict-thumbnail.png"
    gdk-pixbuf-thumbnailer -s 64 "$file" "$scratch/strict-thumbnail.png" 2>"$scratch/strict.txt" &&
        [ -s "$scratch/strict-thumbnail.png" ] || fail "gdk-pixbuf-thumbnailer $file: $(cat "$scratch/strict.txt")"
}

patched() {  # OUT OFFSET BYTES: a copy of the sample with BYTES written at OFFSET
    cp "$sample" "$1" && printf '%s' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

loaders=$(vips -l foreign 2>&1)
for nickname in jpmload jpmload_buffer jpmload_source; do
    grep -q "($nickname)" <<<"$loaders" || fail "libvips does not list $nickname"
done

# Claims by content: brand, compatibility list only, neither.
patched "$scratch/compatible-only.jpm" 20 "jpx "
patched "$scratch/plain-jp2.jpx" 20 "jp2 "
printf 'jp2 ' | dd of="$scratch/plain-jp2.jpx" bs=1 seek=28 conv=notrunc status=none
cp "$sample" "$scratch/no-suffix"
expect_header "$sample" "2480x3508 uchar, 3 bands, srgb, jpmload"
expect_header "$scratch/compatible-only.jpm" "2480x3508 uchar, 3 bands, srgb, jpmload"
expect_header "$scratch/no-suffix" "2480x3508 uchar, 3 bands, srgb, jpmload"
if vipsheader "$scratch/plain-jp2.jpx" 2>&1 | grep -q jpmload; then
    fail "jpmload claims a file whose brands do not name jpm"
fi
expect_field "$sample" n-pages 2
expect_field "$sample" filename "\"$sample\""
[[ $(vipsheader -f xres "$sample") == 5.9055* ]] || fail "xres is not 150 dpi in pixels per mm"

# Pixels as the jpm command renders them, page by page.
"$jpm" render "$sample" --quiet -o "$scratch/jpm-%d.png" || fail "jpm render"
vips copy "$sample" "$scratch/page1.png" || fail "vips copy page 1"
vips copy "$sample[page=1]" "$scratch/page2.png" || fail "vips copy page 2"
expect_same_pixels "$scratch/page1.png" "$scratch/jpm-1.png"
expect_same_pixels "$scratch/page2.png" "$scratch/jpm-2.png"
for written in page1.png page2.png jpm-1.png jpm-2.png; do expect_strict_readers "$scratch/$written" png; done
vips copy "$sample[n=-1]" "$scratch/all.tif" || fail "vips copy n=-1 to TIFF"
expect_strict_readers "$scratch/all.tif" tiff

# A bilevel page: one band, a set bit black.
"$make_bilevel" "$scratch/bilevel.jpm" "$scratch/fax.jpm" || fail "make-bilevel"
"$jpm" render "$scratch/bilevel.jpm" --quiet -o "$scratch/jpm-bilevel.png" || fail "jpm render bilevel"
vips copy "$scratch/bilevel.jpm" "$scratch/bilevel.png" || fail "vips copy bilevel"
expect_header "$scratch/bilevel.png" "72x40 uchar, 1 band, b-w, pngload"
expect_same_pixels "$scratch/bilevel.png" "$scratch/jpm-bilevel.png"
expect_strict_readers "$scratch/bilevel.png" png
[ "$(vips getpoint "$scratch/bilevel.png" 0 39 | tr -d " ")" = 0 ] || fail "bilevel: black is not 0"
[ "$(vips getpoint "$scratch/bilevel.png" 71 1 | tr -d " ")" = 255 ] || fail "bilevel: white is not 255"
# Its resolution box: 300 dpi across, 200 down, in pixels per mm.
[[ $(vipsheader -f xres "$scratch/bilevel.jpm") == 11.811* ]] || fail "bilevel xres is not 300 dpi"
[[ $(vipsheader -f yres "$scratch/bilevel.jpm") == 7.874* ]] || fail "bilevel yres is not 200 dpi"
# The fax pages: 204 x 98 dpi, and 98 x 204 with each axis to its own power
# of ten; at 102 dpi the first is 204 x 204 pixels, the second 200 x 200 at 100.
expect_header "$scratch/fax.jpm" "408x196 uchar, 1 band, b-w, jpmload"
expect_header "$scratch/fax.jpm[page=1]" "196x408 uchar, 1 band, b-w, jpmload"
[[ $(vipsheader -f xres "$scratch/fax.jpm") == 8.0314* ]] || fail "fax page 1 xres is not 204 dpi"
[[ $(vipsheader -f yres "$scratch/fax.jpm") == 3.8582* ]] || fail "fax page 1 yres is not 98 dpi"
[[ $(vipsheader -f xres "$scratch/fax.jpm[page=1]") == 3.8582* ]] || fail "fax page 2 xres is not 98 dpi"
[[ $(vipsheader -f yres "$scratch/fax.jpm[page=1]") == 8.0314* ]] || fail "fax page 2 yres is not 204 dpi"
vips copy "$scratch/fax.jpm[dpi=102]" "$scratch/fax-102.v" || fail "vips copy fax dpi=102"
expect_header "$scratch/fax-102.v" "204x204 uchar, 1 band, b-w, jpmload"
vips copy "$scratch/fax.jpm[page=1,dpi=100]" "$scratch/fax-100.v" || fail "vips copy fax page 2 dpi=100"
expect_header "$scratch/fax-100.v" "200x200 uchar, 1 band, b-w, jpmload"
for axis in xres yres; do
    [[ $(vipsheader -f $axis "$scratch/fax-102.v") == 4.0157* ]] || fail "fax at dpi=102: $axis is not 102 dpi"
    [[ $(vipsheader -f $axis "$scratch/fax-100.v") == 3.9370* ]] || fail "fax at dpi=100: $axis is not 100 dpi"
done

# Several pages stacked; the grey page widens to colour.
vips copy "$sample[n=-1]" "$scratch/all.v" || fail "vips copy n=-1"
expect_header "$scratch/all.v" "2480x7016 uchar, 3 bands, srgb, jpmload"
expect_field "$scratch/all.v" page-height 3508
vips extract_area "$scratch/all.v" "$scratch/all-first.v" 0 0 2480 3508 || fail "extract"
expect_same_pixels "$scratch/all-first.v" "$scratch/jpm-1.png"

# Read at random, each region libvips asks for is rendered as a window of
# its page: crops inside page 1, of the bilevel page from a column inside a
# byte, and across the edge between the stacked pages match the command's
# renders cut the same way.
expect_same_crop() {  # LOADED REFERENCE LEFT TOP WIDTH HEIGHT
    vips crop "$1" "$scratch/crop.v" "$3" "$4" "$5" "$6" || fail "vips crop $1 $3 $4 $5 $6"
    vips crop "$2" "$scratch/crop-reference.v" "$3" "$4" "$5" "$6" || fail "vips crop $2"
    expect_same_pixels "$scratch/crop.v" "$scratch/crop-reference.v"
}
expect_same_crop "$sample" "$scratch/jpm-1.png" 203 2731 517 611
expect_same_crop "$sample" "$scratch/jpm-1.png" 1013 1501 333 77
expect_same_crop "$scratch/bilevel.jpm" "$scratch/jpm-bilevel.png" 3 5 41 27
vips bandjoin "$scratch/jpm-2.png $scratch/jpm-2.png $scratch/jpm-2.png" "$scratch/jpm-2-rgb.v" &&
    vips join "$scratch/jpm-1.png" "$scratch/jpm-2-rgb.v" "$scratch/jpm-stacked.v" vertical ||
    fail "stacking the command's renders"
expect_same_crop "$sample[n=-1]" "$scratch/jpm-stacked.v" 100 3400 300 200
expect_clean_failure "page beyond the end" vips copy "$sample[page=2]" "$scratch/none.png"
expect_clean_failure "n beyond the end" vips copy "$sample[page=1,n=2]" "$scratch/none.png"

# At a resolution: the library composes the page at that size. Against the
# full page shrunk by averaging 2 x 2 blocks, most pixels agree closely.
vips copy "$sample[dpi=75]" "$scratch/half.v" || fail "vips copy dpi=75"
expect_header "$scratch/half.v" "1240x1754 uchar, 3 bands, srgb, jpmload"
[[ $(vipsheader -f xres "$scratch/half.v") == 2.9527* ]] || fail "dpi=75: xres is not 75 dpi"
vips shrink "$scratch/jpm-1.png" "$scratch/shrunk.v" 2 2 || fail "vips shrink"
vips subtract "$scratch/half.v" "$scratch/shrunk.v" "$scratch/half-difference.v" &&
    vips abs "$scratch/half-difference.v" "$scratch/half-absolute.v" &&
    average=$(vips avg "$scratch/half-absolute.v") &&
    awk -v d="$average" 'BEGIN { exit !(d < 2) }' || fail "dpi=75 differs from the page shrunk by ${average:-?} on average"
vips copy "$sample[dpi=75,n=-1]" "$scratch/half-all.v" || fail "vips copy dpi=75 n=-1"
expect_header "$scratch/half-all.v" "1240x3508 uchar, 3 bands, srgb, jpmload"
expect_field "$scratch/half-all.v" page-height 1754
vips extract_area "$scratch/half-all.v" "$scratch/half-first.v" 0 0 1240 1754 || fail "extract dpi=75"
expect_same_pixels "$scratch/half-first.v" "$scratch/half.v"
# 300 x 200 dpi to 150 both ways.
expect_header "$scratch/bilevel.jpm[dpi=150]" "36x30 uchar, 1 band, b-w, jpmload"

vipsthumbnail "$sample" -s 128 -o "$scratch/thumbnail.png" || fail "vipsthumbnail"
expect_header "$scratch/thumbnail.png" "90x128 uchar, 3 bands, srgb, pngload"
expect_strict_readers "$scratch/thumbnail.png" png

# From memory.
loader=$("$buffer_load" "$sample" "$scratch/from-buffer.png") || fail "buffer load"
[ "$loader" = jpmload_buffer ] || fail "buffer loaded by '$loader'"
expect_same_pixels "$scratch/from-buffer.png" "$scratch/jpm-1.png"

# From a pipe, through the source loader.
cat "$sample" | vips copy "stdin[page=1]" "$scratch/from-pipe.v" || fail "pipe load"
expect_header "$scratch/from-pipe.v" "2480x3508 uchar, 1 band, b-w, jpmload_source"
expect_same_pixels "$scratch/from-pipe.v" "$scratch/jpm-2.png"

# Malformed: cut short in the header boxes and in the page data.
head -c 100 "$sample" >"$scratch/short.jpm"
head -c $(($(stat -c %s "$sample") / 2)) "$sample" >"$scratch/half.jpm"
for broken in short half; do
    expect_clean_failure "$broken file" vips copy "$scratch/$broken.jpm" "$scratch/none.png"
    expect_clean_failure "$broken buffer" "$buffer_load" "$scratch/$broken.jpm" "$scratch/none.png"
    expect_clean_failure "$broken pipe" bash -c 'vips copy stdin "$1" <"$2"' - "$scratch/none.png" "$scratch/$broken.jpm"
done

# Cut inside page 1's mask data: the page cannot be drawn. A small
# thumbnail on several threads once came out black with success, as a cache
# of libvips turns a strip that fails into black; every one of these runs
# must fail, from the header, and name the object.
cut=$("$jpm" info --objects --json "$sample" | python3 -c '
import json, sys
page = json.load(sys.stdin)[0]["page"]
print(next(o["data_offset"] for l in page["layout_objects"] for o in l["objects"] if o["role"] == "mask") + 100)')
head -c "$cut" "$sample" >"$scratch/no-mask.jpm"
for run in $(seq 1 20); do
    rm -f "$scratch/no-mask-thumbnail.jpg"
    # vipsthumbnail exits 255 when a file fails.
    vipsthumbnail --vips-concurrency=4 -s 128 "$scratch/no-mask.jpm[fail=true]" \
        -o "$scratch/no-mask-thumbnail.jpg" >/dev/null 2>"$scratch/err.txt"
    rc=$?
    [ $rc -eq 1 ] || [ $rc -eq 255 ] || fail "thumbnail without mask data, run $run: exit $rc"
    grep -q "jpmload: .*: page 0: layout object 2's .* has no coded data in the file" "$scratch/err.txt" ||
        fail "thumbnail without mask data, run $run: $(cat "$scratch/err.txt")"
done
expect_clean_failure "read at random without mask data" \
    vips copy "$scratch/no-mask.jpm[access=random]" "$scratch/none.png"

# 16 zero bytes inside page 1's MMR mask, as a collection run met them: the
# coded data is all there but does not decode, so the page can only be drawn
# without the mask. With fail=true (or --fail-on error) every way of loading
# fails and names the object; without, the page loads with a warning that
# names it. A thumbnail of libvips turns a strip that fails into black, so
# this must be found before the first strip.
python3 -c '
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[157362:157378] = bytes(16)
open(sys.argv[2], "wb").write(data)' "$sample" "$scratch/bad-mask.jpm"
lost="layout object 2's mask (MMR, [0-9]* bytes): does not decode"
for form in "vips copy $scratch/bad-mask.jpm[fail=true] $scratch/none.png" \
    "vips copy $scratch/bad-mask.jpm[fail=true,access=random] $scratch/none.png" \
    "vips thumbnail $scratch/bad-mask.jpm $scratch/none.jpg 128 --fail-on error"; do
    for run in 1 2 3; do
        expect_clean_failure "$form (run $run)" $form
        grep -q "$lost" "$scratch/err.txt" || fail "$form: the lost mask is not named: $(cat "$scratch/err.txt")"
    done
done
for run in 1 2 3; do
    # vipsthumbnail exits 255 when a file fails.
    vipsthumbnail --vips-concurrency=4 -s 128 "$scratch/bad-mask.jpm[fail=true]" -o "$scratch/none.jpg" \
        >/dev/null 2>"$scratch/err.txt"
    rc=$?
    { [ $rc -eq 1 ] || [ $rc -eq 255 ]; } && grep -q "$lost" "$scratch/err.txt" ||
        fail "thumbnail of the undecodable mask, run $run: exit $rc: $(cat "$scratch/err.txt")"
done
for form in "vips copy $scratch/bad-mask.jpm $scratch/partial.png" \
    "vips copy $scratch/bad-mask.jpm[access=random] $scratch/partial.png"; do
    rm -f "$scratch/partial.png"
    $form 2>"$scratch/err.txt" || fail "$form: exit $?: $(cat "$scratch/err.txt")"
    grep -q "WARNING.*jpmload: .*page 0: .*$lost" "$scratch/err.txt" ||
        fail "$form: no warning names the lost mask: $(cat "$scratch/err.txt")"
    pngcheck -q "$scratch/partial.png" >/dev/null || fail "$form: pngcheck refuses the page"
done

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "jpmload: all checks passed"
