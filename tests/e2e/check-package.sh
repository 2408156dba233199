#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of a build into a scratch folder and checks what apt needs to install
# a working program: the files, and dependencies that bring every Qt library and plugin it loads.
#   check-package.sh <build-dir>
set -euo pipefail

build="$1"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log"; echo "FAIL: cpack did not build the package"; exit 1; }
debs=("$out"/kestrin_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no kestrin_*.deb in $out"; exit 1; }
deb="${debs[0]}"
echo "package $(basename "$deb")"

fail=0
problem() { echo "FAIL: $*"; fail=1; }

[ "$(dpkg-deb -f "$deb" Package)" = kestrin ] || problem "package name"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# Computed by dpkg-shlibdeps: libraries the executable links. The X11 platform plugin comes with
# libqt6gui6, the sound backends with libqt6multimedia6. The SVG plugins (button glyphs) are
# loaded, never linked, so only a dependency named by hand brings them.
names="$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')"
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6 libqt6svg6; do
    grep -qxF -- "$p" <<<"$names" || problem "Depends lacks $p"
done

# What only some sessions use is recommended, never required: the package installs without it.
recommends="$(dpkg-deb -f "$deb" Recommends)"
suggests="$(dpkg-deb -f "$deb" Suggests)"
echo "Recommends: $recommends"
echo "Suggests: $suggests"
recommended="$(tr ',|' '\n\n' <<<"$recommends" | awk '{ print $1 }')"
for p in sound-theme-freedesktop xwayland qt6-wayland; do
    grep -qxF -- "$p" <<<"$recommended" || problem "Recommends lacks $p"
done
for p in xwayland qt6-wayland notification-daemon; do
    ! grep -qxF -- "$p" <<<"$names" || problem "Depends names $p, which only some sessions use"
done
suggested="$(tr ',|' '\n\n' <<<"$suggests" | awk '{ print $1 }')"
! grep -qxF -- notification-daemon <<<"$recommended" ||
    problem "Recommends names a notification daemon: the desktop brings its own"
grep -qxF -- notification-daemon <<<"$suggested" || problem "Suggests lacks notification-daemon"

contents="$(dpkg-deb -c "$deb" | awk '{ print $6 }')"
for f in ./usr/bin/kestrin ./usr/share/applications/kestrin.desktop \
         ./usr/share/metainfo/org.orvane.kestrin.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/kestrin.svg \
         ./usr/share/icons/hicolor/48x48/apps/kestrin.png ./usr/share/doc/kestrin/copyright; do
    grep -qx -- "$f" <<<"$contents" || problem "the package lacks $f"
done
# Everything goes below /usr: a package must not write to /usr/local, /opt or /etc.
bad="$(grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' || true)"
[ -z "$bad" ] || problem "files outside /usr: $bad"

[ "$fail" -eq 0 ] && echo "package OK"
exit "$fail"
