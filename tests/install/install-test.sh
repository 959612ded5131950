#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build tree into a scratch prefix and uses it as another program
# would: the installed command without any environment, the C and the C++
# example built with pkg-config and with find_package(Jpm), the Python
# package. Only libjpm lies in $libdir, with the toolkit inside it, the
# plug-in in $libdir/jpm; every installed library exports only its API, and
# none the toolkit's C++. Each program's plug-in binds its host services to
# the libjpm.so.0 it loaded: one toolkit in the process.
# With VIPS_MODULE_DIR (under the prefix), the libvips module is installed
# there too, writing nothing outside the prefix, and libvips loads it from
# there finding libjpm by the module's own run path.
# Usage: install-test.sh BUILD_DIR SOURCE_DIR SCRATCH [VIPS_MODULE_DIR MODULE_LOAD]
set -uo pipefail

build=$1
source=$2
scratch=$3
vips_module_dir=${4:-}
module_load=${5:-}
prefix=$scratch/prefix
sample=$source/examples/sample.jpm
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Everything but the libvips module, whose folder belongs to libvips.
if ! cmake --install "$build" --prefix "$prefix" --component Unspecified >"$scratch/install.log"; then
    cat "$scratch/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi

libdir=$(dirname "$(find "$prefix" -name jpm.pc -path '*/pkgconfig/*' | head -n 1)")/..
libdir=$(cd "$libdir" 2>/dev/null && pwd) || { echo "FAIL: no jpm.pc installed" >&2; exit 1; }
for file in bin/jpm include/jpm/jpm.h include/jpm/jpm.hpp share/thumbnailers/jpm.thumbnailer \
    share/man/man1/jpm.1 share/man/man1/jpm-render.1 share/bash-completion/completions/jpm; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./jpm/jpm.h ./jpm/jpm.hpp ./jpm/version.h " ] || fail "installed headers are '$headers'"
for library in libjpm.so.0 jpm/libfltjpm.so cmake/Jpm/JpmConfig.cmake; do
    [ -e "$libdir/$library" ] || fail "$library is not installed in $libdir"
done
libraries=$(cd "$libdir" && find . -maxdepth 1 -name '*.so*' | sort | tr '\n' ' ')
[ "$libraries" = "./libjpm.so ./libjpm.so.0 ./libjpm.so.0.1.0 " ] || fail "libraries in $libdir: '$libraries'"
private=$(cd "$libdir/jpm" && find . -name '*.so*' | sort | tr '\n' ' ')
[ "$private" = "./libfltjpm.so " ] || fail "libraries in $libdir/jpm: '$private'"
needed=$(objdump -p "$libdir/jpm/libfltjpm.so" 2>/dev/null | awk '/NEEDED/ && /libjpm/ { print $2 }')
[ "$needed" = libjpm.so.0 ] || fail "the plug-in needs '$needed' of the prefix, not libjpm.so.0"
soname=$(objdump -p "$libdir/libjpm.so" 2>/dev/null | awk '/SONAME/ { print $2 }')
[ "$soname" = libjpm.so.0 ] || fail "libjpm.so has soname '$soname'"

# What each library exports (its defined dynamic symbols, demangled) is its
# API and no more.
exports_only() {  # LIBRARY PATTERN
    local extra
    extra=$(nm -DC --defined-only "$1" | awk '$2 ~ /^[TDBRVWiu]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' |
        sed 's/@.*//' | grep -Ev "$2" | head -n 5)
    [ -z "$extra" ] || fail "$(basename "$1") exports more than its API: $extra"
}
exports_only "$libdir/libjpm.so.0" '^(jpm_[a-z0-9_]+|Host[A-Za-z]+)$'
# Of the host services, those the plug-in calls and no more.
host_names() { nm -D "$@" | awk '$NF ~ /^Host/ { sub(/@.*/, "", $NF); print $NF }' | sort -u; }
[ "$(host_names --defined-only "$libdir/libjpm.so.0")" = "$(host_names --undefined-only "$libdir/jpm/libfltjpm.so")" ] ||
    fail "libjpm.so.0 exports other host services than the plug-in calls"
exports_only "$libdir/jpm/libfltjpm.so" '^flt(Info|Load|GetStamp|FreeData|LibraryEntry)$'
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = 177ELF ] || continue
    toolkit=$(nm -DC --defined-only "$file" 2>/dev/null | grep -c ' toolkit::')
    [ "$toolkit" = 0 ] || fail "${file#"$prefix"/} exports $toolkit toolkit:: names"
done < <(find "$prefix" -type f -print0)

# The dynamic loader's own account of a run (LD_DEBUG=bindings): every host
# service the plug-in calls is bound to the installed libjpm.so.0.
bound_to_libjpm() {  # LABEL [VARIABLE=VALUE...] COMMAND..., run without any other environment
    local label=$1 log=$scratch/bindings-$1
    shift
    rm -f "$log".*
    "${clean_env[@]}" LD_DEBUG=bindings LD_DEBUG_OUTPUT="$log" "$@" >/dev/null 2>&1 || { fail "$label: the run failed"; return; }
    # The objects bound to, by their real paths (the loader writes them as found).
    local targets expected
    targets=$(cat "$log".* | sed -n 's/.*binding file [^ ]*\/libfltjpm\.so \[[0-9]*\] to \([^ ]*\) \[[0-9]*\]: normal symbol `Host.*/\1/p' |
        sort -u | xargs -r realpath | sort -u)
    expected=$(realpath "$libdir/libjpm.so.0")
    [ -n "$targets" ] || { fail "$label: the plug-in bound no host service"; return; }
    [ "$targets" = "$expected" ] || fail "$label: the plug-in binds host services to $(tr '\n' ' ' <<<"$targets")"
}


# Nothing but the installed layout tells the command where the filter is.
clean_env=(env -i PATH=/usr/bin:/bin HOME="$scratch")
expected_info="sample.jpm: JPM, 2 pages; page 1: 2480 x 3508, 24 bits per pixel, 150 x 150 dpi"
info=$(cd "$(dirname "$sample")" && "${clean_env[@]}" "$prefix/bin/jpm" info sample.jpm 2>&1)
[ "$info" = "$expected_info" ] || fail "installed jpm info: '$info'"
"${clean_env[@]}" "$prefix/bin/jpm" render "$sample" --pages 1 --quiet -o "$scratch/jpm-1.png" ||
    fail "installed jpm render"
bound_to_libjpm command "$prefix/bin/jpm" info "$sample"

# The installed server finds the viewer's files in the prefix, not in the
# source tree: a line added to the installed copy comes back through /osd/.
if [ -f "$source/server/web/node_modules/openseadragon/build/openseadragon/openseadragon.min.js" ]; then
    viewer=$prefix/share/jpm/openseadragon/openseadragon.min.js
    if [ ! -f "$viewer" ]; then
        fail "the viewer's files are not installed"
    else
        echo "/* the installed copy */" >>"$viewer"
        mkdir -p "$scratch/served" && cp "$sample" "$scratch/served/"
        "${clean_env[@]}" "$prefix/bin/jpm" serve "$scratch/served" --host 127.0.0.1 --port 0 >"$scratch/serve.out" &
        server=$!
        python3 - "$scratch/serve.out" <<'EOF' || fail "installed jpm serve: the viewer's files are not the installed ones"
import sys, time, urllib.request
for _ in range(400):
    words = open(sys.argv[1]).read().split()
    if words:
        break
    time.sleep(0.05)
else:
    sys.exit("no address printed")
body = urllib.request.urlopen(words[-1].rstrip("/") + "/osd/openseadragon.min.js", timeout=60).read()
sys.exit(0 if body.rstrip().endswith(b"/* the installed copy */") else "another copy was served")
EOF
        kill -TERM "$server"
        wait "$server"
    fi
fi

# Width and height from a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }

check_render() {  # LABEL PROGRAM
    if ! "${clean_env[@]}" "$2" "$sample" "$scratch/$1.png"; then
        fail "$1: render-page1 failed"
        return
    fi
    local size
    size=$(png_size "$scratch/$1.png")
    [ "$size" = 2480x3508 ] || fail "$1: page 1 is $size"
    if command -v vips >/dev/null; then
        vips subtract "$scratch/$1.png" "$scratch/jpm-1.png" "$scratch/difference.v" &&
            vips abs "$scratch/difference.v" "$scratch/absolute.v" &&
            [ "$(vips max "$scratch/absolute.v" | awk '{ print ($1 == 0) }')" = 1 ] ||
            fail "$1: pixels differ from jpm render's"
    fi
    if "$2" "$source/CMakeLists.txt" "$scratch/$1-bad.png" 2>"$scratch/err.txt"; then
        fail "$1: succeeded on a file that is not JPM"
    fi
    grep -q "not a JPM file" "$scratch/err.txt" || fail "$1: message '$(cat "$scratch/err.txt")'"
}

expected_description="2 pages, 2480 x 3508, thumbnail 45 x 64"
check_describe() {  # LABEL PROGRAM
    local description
    description=$("${clean_env[@]}" "$2" "$sample" 2>&1)
    [ "$description" = "$expected_description" ] || fail "$1: '$description'"
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
if flags=$(pkg-config --cflags jpm) && libs=$(pkg-config --libs jpm); then
    # shellcheck disable=SC2086
    cc -std=c11 -Wall -Wextra -Werror $flags "$source/examples/render-page1.c" -o "$scratch/pc-render" \
        $libs -lpng -Wl,-rpath,"$libdir" || fail "cc with pkg-config"
    # shellcheck disable=SC2086
    c++ -std=c++20 -Wall -Wextra -Werror $flags "$source/examples/describe.cpp" \
        -o "$scratch/pc-describe" $libs -Wl,-rpath,"$libdir" || fail "c++ with pkg-config"
    check_render pkg-config "$scratch/pc-render"
    bound_to_libjpm c-program "$scratch/pc-render" "$sample" "$scratch/bound.png"
    check_describe pkg-config "$scratch/pc-describe"
else
    fail "pkg-config does not find jpm"
fi

consumer=$scratch/consumer
if cmake -S "$source/tests/install/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    -DEXAMPLES="$source/examples" >"$scratch/consumer.log" 2>&1 &&
    cmake --build "$consumer" >>"$scratch/consumer.log" 2>&1; then
    check_render cmake "$consumer/render-page1"
    check_describe cmake "$consumer/describe"
else
    cat "$scratch/consumer.log" >&2
    fail "find_package(Jpm) consumer did not build"
fi

# The Python package from the prefix: its extension, loaded RTLD_LOCAL,
# brings libjpm.so.0, and the plug-in libjpm loads binds to that.
extension=$(find "$prefix" -name '_jpm*.so' | head -n 1)
if [ -n "$extension" ]; then
    site=$(dirname "$(dirname "$extension")")
    cat >"$scratch/render.py" <<'EOF'
import sys
import jpm
assert jpm.__file__.startswith(sys.argv[2]), jpm.__file__
with jpm.open(sys.argv[1]) as document:
    page = document[1]
    assert (page.width, page.height) == (2480, 3508), (page.width, page.height)
    assert page.render().shape[:2] == (3508, 2480), page.render().shape
EOF
    "${clean_env[@]}" PYTHONPATH="$site" python3 "$scratch/render.py" "$sample" "$site" ||
        fail "the installed Python package does not render the sample"
    bound_to_libjpm python PYTHONPATH="$site" python3 "$scratch/render.py" "$sample" "$site"
fi

if [ -n "$vips_module_dir" ]; then
    if cmake --install "$build" --prefix "$prefix" --component vips >>"$scratch/install.log"; then
        outside=$(grep -v "^$prefix/" "$build/install_manifest_vips.txt")
        [ -z "$outside" ] || fail "the libvips module's install writes outside the prefix: $outside"
        module=$prefix/$vips_module_dir/vips-jpm.so
        if [ -e "$module" ]; then
            runpath=$(objdump -p "$module" | awk '/RUNPATH|RPATH/ { print $2 }')
            [[ $runpath == '$ORIGIN/'* ]] || fail "the module's run path is '$runpath'"
            # An empty VIPSHOME keeps libvips's own module folder out of it.
            mkdir -p "$scratch/no-vips-modules"
            loader=$("${clean_env[@]}" VIPSHOME="$scratch/no-vips-modules" "$module_load" "$module" "$sample" \
                "$scratch/vips.png" 2>"$scratch/vips.err") && [ "$loader" = jpmload ] &&
                [ "$(png_size "$scratch/vips.png")" = 2480x3508 ] ||
                fail "the installed libvips module does not load the sample: $(cat "$scratch/vips.err")"
            bound_to_libjpm vips VIPSHOME="$scratch/no-vips-modules" "$module_load" "$module" \
                "$sample" "$scratch/vips-bound.png"
        else
            fail "the libvips module is not installed in $prefix/$vips_module_dir"
        fi
    else
        fail "cmake --install --component vips"
    fi
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install: all checks passed"
