#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a scratch root and checks what a desktop needs to find the program:
# the executable, the desktop entry named after the AppStream id, the metadata and an icon of the
# right size in every folder; the manual page and the licence; and that every place that names
# the version (the metadata's release, the changelogs, the manual page) names the program's.
#   check-install.sh <build-dir> <source-dir> <version>
set -euo pipefail

build="$1"
source_dir="$2"
version="$3"
for tool in desktop-file-validate appstreamcli file; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >/dev/null

fail=0
problem() { echo "FAIL: $*"; fail=1; }

share="$root/usr/share"
[ -x "$root/usr/bin/kestrin" ] || problem "usr/bin/kestrin is missing or not executable"
desktop="$share/applications/org.orvane.kestrin.desktop"
for f in applications/org.orvane.kestrin.desktop metainfo/org.orvane.kestrin.metainfo.xml \
         icons/hicolor/scalable/apps/kestrin.svg man/man1/kestrin.1 doc/kestrin/copyright \
         doc/kestrin/CHANGELOG.md; do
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

if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || problem "desktop entry invalid"
    grep -qx 'Icon=kestrin' "$desktop" || problem "desktop entry Icon"
    grep -qx 'Exec=kestrin' "$desktop" || problem "desktop entry Exec"
fi
# The bus starts the installed program itself when a program calls Kestrin.
service="$share/dbus-1/services/org.orvane.Kestrin.service"
if [ -f "$service" ]; then
    grep -qx 'Name=org.orvane.Kestrin' "$service" || problem "bus service file Name"
    grep -qx 'Exec=/usr/bin/kestrin' "$service" || problem "bus service file Exec: $(grep Exec "$service")"
else
    problem "usr/share/dbus-1/services/org.orvane.Kestrin.service is missing"
fi
metainfo="$share/metainfo/org.orvane.kestrin.metainfo.xml"
if [ -f "$metainfo" ]; then
    grep -qF '<launchable type="desktop-id">org.orvane.kestrin.desktop</launchable>' "$metainfo" ||
        problem "the metadata's launchable is not the installed desktop entry"
    release="$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)"
    [ "$release" = "$version" ] || problem "the metadata's newest release is $release, not $version"
fi
if [ -f "$share/man/man1/kestrin.1" ]; then
    grep -q "^\.TH KESTRIN 1 .*\"Kestrin $version\"" "$share/man/man1/kestrin.1" ||
        problem "the manual page is not that of Kestrin $version"
    if command -v man >/dev/null; then
        warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/kestrin.1" 2>&1 >/dev/null)"
        [ -z "$warnings" ] || problem "the manual page does not format cleanly: $warnings"
    fi
fi
upstream="$(sed -n 's/^## \([0-9][^ ]*\).*/\1/p' "$source_dir/CHANGELOG.md" | head -n 1)"
[ "$upstream" = "$version" ] || problem "CHANGELOG.md's newest version is $upstream, not $version"
debian="$(sed -n '1s/^kestrin (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")"
[ "${debian%-*}" = "$version" ] || problem "debian/changelog's newest version is $debian, not $version-N"
# Stripped as asked: no debugging sections left in the program.
readelf -W --section-headers "$root/usr/bin/kestrin" 2>/dev/null | grep -q '\.debug_info' &&
    problem "cmake --install --strip left the program unstripped"
# validate-tree also checks that the launchable names an installed desktop entry.
appstreamcli validate-tree --no-net "$root" || problem "installed metadata invalid"

[ "$fail" -eq 0 ] && echo "install layout OK"
exit "$fail"
