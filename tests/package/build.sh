#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a clean copy of the source tree, as a distribution would:
# dpkg-buildpackage -us -uc -b. Only the program is built (nocheck: the tests run elsewhere).
#   build.sh <source-dir> <out-dir>    the .deb files and the .changes end up in <out-dir>
set -euo pipefail

source_dir="$1"
out="$2"
for tool in dpkg-buildpackage dpkg-checkbuilddeps dh; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

rm -rf "$out"
mkdir -p "$out/src"
# What git tracks, as it stands in the work tree (not yet committed changes included), and
# nothing that a build left there.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        xargs -0 cp --parents -P -t "$out/src")
else
    (cd "$source_dir" && tar -c --exclude='./build*' --exclude='./obj-*' .) | tar -x -C "$out/src"
fi

cd "$out/src"
missing="$(dpkg-checkbuilddeps -P nocheck 2>&1)" || {
    echo "SKIP: build dependencies missing: ${missing#*: }"
    exit 77
}

export DEB_BUILD_OPTIONS="nocheck parallel=${KESTRIN_PACKAGE_JOBS:-$(nproc)}"
# What is checked is the package, not the speed of its code: in the test run it is built with
# less optimisation and line tables only (hardening, fortify and the debug-symbols package stay),
# which takes about half the time. KESTRIN_PACKAGE_FLAGS=distribution builds it with the flags a
# distribution's build has.
if [ "${KESTRIN_PACKAGE_FLAGS:-}" != distribution ]; then
    export DEB_CXXFLAGS_APPEND="-O1 -g1"
fi
# A compiler cache helps where the machine keeps one; the paths of this copy do not enter it.
# Named here, as debhelper gives the build a home of its own.
if command -v ccache >/dev/null; then
    CCACHE_DIR="${CCACHE_DIR:-$(ccache --get-config cache_dir)}"
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR CCACHE_BASEDIR="$out/src" CCACHE_NOHASHDIR=1
fi
start=$SECONDS
if ! dpkg-buildpackage -us -uc -b -Pnocheck >"$out/build.log" 2>&1; then
    tail -n 60 "$out/build.log"
    echo "FAIL: dpkg-buildpackage did not build the package (whole log: $out/build.log)"
    exit 1
fi
echo "built in $((SECONDS - start)) s:"
(cd "$out" && ls -1 ./*.deb ./*.changes)
