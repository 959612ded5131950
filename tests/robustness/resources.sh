#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders under an address-space limit and under a tiny --max-memory, the
# hostile documents within their bounds, and signals during a stamp: every
# run ends by itself with exit 0 or 1 and at most one line, within its time,
# leaving no temporary file.
# Usage: resources.sh JPM MAKE_HOSTILE_FILES MAKE_SAMPLE
set -uo pipefail
jpm=$1 make_hostile=$2 make_sample=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/jpm-resources.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out" "$work/tmp"
export TMPDIR="$work/tmp"
"$make_hostile" "$work/in" >/dev/null || exit 1
"$make_sample" "$work/in/sample.jpm" >/dev/null || exit 1
failures=0

# check NAME LIMIT_KB SECONDS ALLOWED_EXITS MAX_LINES -- ARGS...
check() {
  local name=$1 limit=$2 seconds=$3 allowed=$4 lines=$5; shift 6
  local err="$work/err" code
  ( [ "$limit" = none ] || ulimit -v "$limit"; cd "$work/out" && timeout "$seconds" "$jpm" "$@" >/dev/null 2>"$err" )
  code=$?
  local count; count=$(wc -l <"$err")
  local left; left=$(ls -A "$work/tmp"; ls -A "$work/out" | grep '^\.' )
  if [[ " $allowed " != *" $code "* ]] || [ "$count" -gt "$lines" ] || [ -n "$left" ]; then
    echo "FAIL $name: exit $code, $count lines, left: [$left]"; head -3 "$err"
    failures=$((failures + 1))
  else
    echo "ok   $name: exit $code"
  fi
  rm -rf "$work/out"/* "$work/out"/.[!.]* "$work/tmp"/*
}

in=$work/in
# Files of a few hundred bytes that declare 119,000,000 entries or pages: below 64 MiB.
# The table lists no entry (a short read); the count is only declared.
for case in "tiny-page-table 1" "tiny-page-count 0"; do
  set -- $case
  check "info $1 in 64 MiB" 65536 20 "$2" 1 -- info "$in/$1.jpm"
  check "thumbnail $1 in 64 MiB" 65536 20 "$2" 1 -- thumbnail -s 128 "$in/$1.jpm" t.png
done
# Decoder start-up and decoding under an address-space limit: an ordinary
# result, never a hang or an abort.
for limit in 150000 60000; do
  check "render sample under ulimit -v $limit" $limit 60 "0 1" 1 -- render -q "$in/sample.jpm" --pages 1 -o x.png
done
check "render sample with --max-memory 1M" none 60 "1" 2 -- render -q --max-memory 1M "$in/sample.jpm" -o x.png
# Codec bombs: --max-memory holds for the whole process (1 GiB of address space).
for file in j2k-16384 jpeg-dc-16384; do
  check "render $file with --max-memory 800M in 1 GiB" 1048576 30 "0 1" 1 -- \
    render -q --max-memory 800M "$in/$file.jpm" -o x.png
done
# Declared counts and lengths that drive no work beyond the file.
check "render all of pages-4000000" 262144 10 "1" 1 -- render "$in/pages-4000000.jpm" -o 'p%d.png'
check "render codestream-length-bomb" 262144 10 "0 1" 1 -- render -q "$in/codestream-length-bomb.jpm" -o x.png
check "info locators-to-own-collection" 262144 10 "0 1" 1 -- info "$in/locators-to-own-collection.jpm"
# check_peak NAME LIMIT_MB -- ARGS...: the run stays below --max-memory
# LIMIT_MB plus what the program takes without any image (16 MiB).
check_peak() {
  local name=$1 limit=$2; shift 3
  local peak code
  ( cd "$work/out" && exec /usr/bin/time -f %M -o "$work/peak" timeout 30 "$jpm" "$@" \
      --max-memory "${limit}M" >/dev/null 2>&1 )
  code=$?
  peak=$(tail -n 1 "$work/peak")
  if [ "$code" -gt 1 ] || [ "$peak" -gt $(( (limit + 16) * 1024 )) ]; then
    echo "FAIL $name: exit $code, peak $peak KiB against ${limit} MiB"
    failures=$((failures + 1))
  else
    echo "ok   $name: exit $code, peak $peak KiB"
  fi
  rm -rf "$work/out"/* "$work/out"/.[!.]* "$work/tmp"/*
}
# Decoders whose headers declare large images: each is refused, or decodes
# within the budget, counting the codec library's own buffers.
for file in jbig-16384 mmr-16384 jbig2-16384 jpeg-16384-wide; do
  check_peak "render $file with --max-memory 48M" 48 -- render -q "$in/$file.jpm" -o x.png
done
# Objects sharing one large stream: decoded once, the page renders within its pixel bound.
check "render shared-jbig" 524288 5 "0" 0 -- render -q "$in/shared-jbig.jpm" -o x.png
# Streams that fail late: shared, they fail once; distinct, each takes its pixels.
for file in shared-jbig-cut distinct-jbig-cut; do
  check "render $file" 524288 5 "1" 1 -- render -q "$in/$file.jpm" -o x.png
done

# A terminating signal while the stamp decodes its temporary copy removes it.
for signal in TERM INT HUP; do
  ( cd "$work/out" && exec "$jpm" stamp "$in/slow-stamp.jpm" -o s.png 2>/dev/null ) &
  pid=$!
  for _ in $(seq 1 500); do [ -n "$(ls -A "$work/tmp")" ] && break; sleep 0.01; done
  seen=$(ls -A "$work/tmp")
  kill -s "$signal" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  left=$(ls -A "$work/tmp"; ls -A "$work/out")
  if [ -z "$seen" ] || [ -n "$left" ]; then
    echo "FAIL stamp interrupted by SIG$signal: copy seen [$seen], left [$left]"
    failures=$((failures + 1))
  else
    echo "ok   stamp interrupted by SIG$signal leaves nothing"
  fi
  rm -rf "$work/out"/* "$work/tmp"/*
done

[ "$failures" -eq 0 ]
