#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that each program and module in a build tree holds one toolkit.
# libjpm.so.0 holds it and exports only jpm_* and the host services (Host*)
# the plug-in calls;
# the plug-in needs libjpm.so.0 and holds no toolkit of its own; anything
# else that needs libjpm.so.0 holds no toolkit code besides; and a run of the
# command binds every host service the plug-in calls to libjpm.so.0, by the
# dynamic loader's own account (LD_DEBUG=bindings).
# Usage: one-toolkit.sh BUILD_DIR LIBJPM PLUGIN COMMAND SAMPLE
set -uo pipefail

build=$1
libjpm=$2
plugin=$3
command=$4
sample=$5
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = 177ELF ]; }
needs() { objdump -p "$1" 2>/dev/null | awk '/NEEDED/ { print $2 }'; }
# Names the file defines in its own symbol table, demangled, matching PATTERN.
defines() { nm -C --defined-only "$1" 2>/dev/null | awk '{ $1 = ""; $2 = ""; print substr($0, 3) }' | grep -E "$2"; }

extra=$(nm -DC --defined-only "$libjpm" | awk '$2 ~ /^[TDBRVWiu]$/ { print $3 }' | sed 's/@.*//' |
    grep -Ev '^(jpm_[a-z0-9_]+|Host[A-Za-z]+)$' | head -n 5)
[ -z "$extra" ] || fail "libjpm exports more than jpm_* and Host*: $extra"
# The host services libjpm exports are those the plug-in calls, no more.
host_names() { nm -D "$@" | awk '$NF ~ /^Host/ { sub(/@.*/, "", $NF); print $NF }' | sort -u; }
exported=$(host_names --defined-only "$libjpm")
called=$(host_names --undefined-only "$plugin")
[ -n "$called" ] || fail "the plug-in calls no host service"
[ "$exported" = "$called" ] ||
    fail "libjpm exports other host services than the plug-in calls: $(diff <(echo "$exported") <(echo "$called") | grep '^[<>]' | tr '\n' ' ')"

needs "$plugin" | grep -qx 'libjpm\.so\.0' || fail "the plug-in does not need libjpm.so.0"
own=$(defines "$plugin" '^(Host[A-Za-z]+$|toolkit::)' | head -n 3)
[ -z "$own" ] || fail "the plug-in defines toolkit code of its own: $own"

checked=0
while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    name=${file#"$build"/}
    if needs "$file" | grep -q '^libjpmtoolkit'; then
        fail "$name needs a toolkit library"
    fi
    [ "$file" -ef "$libjpm" ] && continue
    needs "$file" | grep -qx 'libjpm\.so\.0' || continue
    checked=$((checked + 1))
    second=$(defines "$file" '^(Host[A-Za-z]+$|toolkit::)' | head -n 3)
    [ -z "$second" ] || fail "$name needs libjpm.so.0 and holds toolkit code besides: $second"
done < <(find "$build/bin" "$build/lib" "$build/python" "$build/vips-home" -type f \( -perm -u+x -o -name '*.so*' \) \
             -print0 2>/dev/null)
[ "$checked" -gt 1 ] || fail "found only $checked programs or modules that need libjpm.so.0"

log=$(mktemp -d)/bindings
LD_DEBUG=bindings LD_DEBUG_OUTPUT=$log "$command" info "$sample" >/dev/null 2>&1 || fail "jpm info failed"
targets=$(cat "$log".* 2>/dev/null |
    sed -n 's/.*binding file [^ ]*\/libfltjpm\.so \[[0-9]*\] to \([^ ]*\) \[[0-9]*\]: normal symbol `Host.*/\1/p' |
    sort -u | xargs -r realpath | sort -u)
rm -rf "$(dirname "$log")"
if [ -z "$targets" ]; then
    fail "jpm info: the plug-in bound no host service"
elif [ "$targets" != "$(realpath "$libjpm")" ]; then
    fail "jpm info: the plug-in binds host services to $(tr '\n' ' ' <<<"$targets")"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "one toolkit: libjpm.so.0, the plug-in and $checked programs and modules that need it"
