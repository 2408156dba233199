#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a scratch root and checks what a desktop needs to find the program:
# the executable, the desktop entry, the metadata and an icon of the right size in every folder.
#   check-install.sh <build-dir>
set -euo pipefail

build="$1"
for tool in desktop-file-validate appstreamcli file; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

fail=0
problem() { echo "FAIL: $*"; fail=1; }

share="$root/usr/share"
[ -x "$root/usr/bin/kestrin" ] || problem "usr/bin/kestrin is missing or not executable"
for f in applications/kestrin.desktop metainfo/org.orvane.kestrin.metainfo.xml \
         icons/hicolor/scalable/apps/kestrin.svg; do
    [ -s "$share/$f" ] || problem "usr/share/$f is missing"
done
for size in 16 22 24 32 48 64 128 256; do
    icon="$share/icons/hicolor/${size}x${size}/apps/kestrin.png"
    if [ ! -f "$icon" ]; then
        problem "no ${size}x${size} icon"
    elif ! file -b "$icon" | grep -q "^PNG image data, $size x $size,"; then
        problem "${size}x${size}/apps/kestrin.png is $(file -b "$icon")"
    fi
done

if [ -f "$share/applications/kestrin.desktop" ]; then
    desktop-file-validate "$share/applications/kestrin.desktop" || problem "desktop entry invalid"
    grep -qx 'Icon=kestrin' "$share/applications/kestrin.desktop" || problem "desktop entry Icon"
    grep -qx 'Exec=kestrin' "$share/applications/kestrin.desktop" || problem "desktop entry Exec"
fi
metainfo="$share/metainfo/org.orvane.kestrin.metainfo.xml"
if [ -f "$metainfo" ]; then
    grep -q '<release version="1.0"' "$metainfo" || problem "the metadata lacks release 1.0"
fi
# validate-tree also checks that the launchable names an installed desktop entry.
appstreamcli validate-tree --no-net "$root" || problem "installed metadata invalid"

[ "$fail" -eq 0 ] && echo "install layout OK"
exit "$fail"
