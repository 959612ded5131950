#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and imports the package from the
# prefix's site folder, away from the build tree: the installed extension
# must find the installed library and filter by itself.
# Usage: install-test.sh BUILD_DIR SCRATCH PYTHON SAMPLE
set -euo pipefail
build=$1 scratch=$2 python=$3 sample=$4
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch.log" 2>&1 || { cat "$scratch.log"; exit 1; }
module=$(find "$scratch/prefix" -name '_jpm*.so' | head -n 1)
[ -n "$module" ] || { echo "FAIL: the extension is not installed" >&2; exit 1; }
site=$(dirname "$(dirname "$module")")
case "$site" in
  "$scratch"/prefix/lib/python3*/site-packages | "$scratch"/prefix/lib/python3*/dist-packages) ;;
  *) echo "FAIL: installed into $site, outside the prefix.s Python folders" >&2; exit 1 ;;
esac
cd "$scratch"
env -i PATH=/usr/bin:/bin PYTHONPATH="$site" "$python" - "$sample" "$site" <<'PY'
import sys
import jpm
assert jpm.__file__.startswith(sys.argv[2]), jpm.__file__
with jpm.open(sys.argv[1]) as doc:
    assert len(doc) == 2
    assert doc[1].render().shape == (doc[1].height, doc[1].width)
import jpm.pillow, jpm.dask
print("installed package renders", doc.name)
PY
