#!/bin/sh
# SPDX-License-Identifier: MIT
# One wording per problem of an input, the same from every command: a
# missing file, a folder, a PDF named .jpm, a JPEG 2000 image, a JPM file cut
# inside its first boxes. Each command exits 1 with exactly that line.
# Usage: input-words.sh JPM SAMPLE WORKDIR
set -eu
jpm=$1 sample=$2 work=$3
rm -rf "$work" && mkdir -p "$work/folder.jpm"
printf '%%PDF-1.7\n%%\342\343\317\323\n1 0 obj\n<<>>\nendobj\n' > "$work/paper.jpm"
# A JP2's signature and file-type box (brand "jp2 ").
printf '\000\000\000\014jP  \015\012\207\012\000\000\000\024ftypjp2 \000\000\000\000jp2 ' > "$work/image.jpm"
head -c 20 "$sample" > "$work/cut.jpm"
fail() { echo "FAIL: $*" >&2; exit 1; }
for case in "missing.jpm|cannot open file: no such file [-14]" \
            "folder.jpm|cannot open file: a folder, not a file [-14]" \
            "paper.jpm|not a JPM file [-9]" \
            "image.jpm|a JPEG 2000 image, not a JPM document [-2005]" \
            "cut.jpm|file is truncated [-7]"; do
    name=${case%%|*} words=${case#*|}
    for command in info render check pdf extract; do
        case $command in
            render) set -- -o "$work/out.png" ;;
            pdf) set -- -o "$work/out.pdf" ;;
            extract) set -- -o "$work/parts/" ;;
            *) set -- ;;
        esac
        # A folder is walked by render; it is not a file to it.
        [ "$command/$name" = render/folder.jpm ] && continue
        status=0
        "$jpm" "$command" "$work/$name" "$@" >"$work/out" 2>"$work/err" || status=$?
        [ "$status" = 1 ] || fail "$command $name: exit $status, not 1"
        expected="jpm: $work/$name: $words"
        # check walks a folder as render does: an empty one holds no JPM file.
        [ "$command/$name" = check/folder.jpm ] && expected="jpm: jpm check: no JPM file found"
        [ "$(cat "$work/err")" = "$expected" ] || fail "$command $name: '$(cat "$work/err")', not '$expected'"
    done
done
[ ! -e "$work/out.png" ] && [ ! -e "$work/out.pdf" ] || fail "an output was written"
echo ok
