#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks what the built package gives apt and the user: its relations (every library and plugin
# the program loads, and no more than a feature needs), its files, a separate debug-symbols
# package, and a program built hardened (stack protector, fortify, read-only relocations,
# immediate binding, position independent).
#   contents.sh <out-dir> <project-version>
set -euo pipefail

out="$1"
version="$2"
for tool in dpkg-deb readelf; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
debs=("$out"/kestrin_*.deb)
[ -f "${debs[0]}" ] || { echo "SKIP: no package was built in $out"; exit 77; }
deb="${debs[0]}"

fail=0
problem() { echo "FAIL: $*"; fail=1; }
# The package names of a relation field, one a line.
names() { dpkg-deb -f "$deb" "$1" | tr ',|' '\n\n' | awk 'NF { print $1 }'; }
has() { grep -qxF -- "$2" <<<"$1"; }

[ "$(dpkg-deb -f "$deb" Package)" = kestrin ] || problem "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] ||
    problem "package version $(dpkg-deb -f "$deb" Version), the program's is $version"

depends="$(names Depends)"
recommends="$(names Recommends)"
suggests="$(names Suggests)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
echo "Suggests: $(dpkg-deb -f "$deb" Suggests)"
# Found by dpkg-shlibdeps from what the program links; the X11 platform plugin comes with
# libqt6gui6, sounds with libcanberra0. The SVG plugins that draw the glyphs are loaded, never
# linked: named by hand. Qt Multimedia, and GStreamer with it, is not used.
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6network6 \
    libqt6svg6 libcanberra0; do
    has "$depends" "$p" || problem "Depends lacks $p"
done
! has "$depends" libqt6multimedia6 || problem "Depends names libqt6multimedia6"
# What only some sessions use is recommended or suggested: the package installs without it.
for p in libcanberra-pulse sound-theme-freedesktop xwayland qt6-wayland; do
    has "$recommends" "$p" || problem "Recommends lacks $p"
    ! has "$depends" "$p" || problem "Depends names $p, which only some sessions use"
done
for p in notification-daemon gnome-shell-extension-appindicator; do
    has "$suggests" "$p" || problem "Suggests lacks $p"
    ! has "$depends$recommends" "$p" || problem "$p is more than suggested: the desktop brings its own"
done

contents="$(dpkg-deb -c "$deb" | awk '{ print $6 }')"
for f in ./usr/bin/kestrin ./usr/share/applications/org.orvane.kestrin.desktop \
    ./usr/share/metainfo/org.orvane.kestrin.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/kestrin.svg \
    ./usr/share/icons/hicolor/48x48/apps/kestrin.png ./usr/share/man/man1/kestrin.1.gz \
    ./usr/share/doc/kestrin/copyright ./usr/share/doc/kestrin/changelog.gz \
    ./usr/share/doc/kestrin/changelog.Debian.gz ./usr/share/dbus-1/services/org.orvane.Kestrin.service; do
    has "$contents" "$f" || problem "the package lacks $f"
done
# The bus starts the packaged program itself, by its path.
service="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/dbus-1/services/org.orvane.Kestrin.service 2>/dev/null || true)"
grep -qx 'Exec=/usr/bin/kestrin' <<<"$service" || problem "the bus service file's Exec: $service"
# Everything goes below /usr: a package must not write to /usr/local, /opt, /etc or a home.
bad="$(grep -v -e '^\./usr/' -e '^\./$' <<<"$contents" || true)"
[ -z "$bad" ] || problem "files outside /usr: $bad"

dbgsyms=("$out"/kestrin-dbgsym_*.deb)
if [ -f "${dbgsyms[0]}" ]; then
    grep -q '/usr/lib/debug/\.build-id/.*\.debug$' <<<"$(dpkg-deb -c "${dbgsyms[0]}")" ||
        problem "the debug-symbols package holds no symbols"
else
    problem "no kestrin-dbgsym package"
fi

# The program as installed, stripped.
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
exe="$root/usr/bin/kestrin"
headers="$(readelf -W --file-header --program-headers --dynamic "$exe")"
grep -q 'Type: *DYN' <<<"$headers" || problem "the program is not position independent"
grep -q 'GNU_RELRO' <<<"$headers" || problem "no read-only relocations (relro)"
grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$headers" || problem "no immediate binding"
grep -q '__stack_chk_fail' <<<"$(readelf -W --dyn-syms "$exe")" ||
    problem "not built with the stack protector"
# Fortify replaces a libc call by its checking variant only where the compiler knows the size
# of the buffer; the program has no such call (lintian's hardening-no-fortify-functions), so the
# compile commands of its own sources tell instead.
compiles="$(grep -E '(c\+\+|g\+\+).* -c .*/src/(app|store)/' "$out/build.log" || true)"
[ -n "$compiles" ] || problem "the build log shows no compile command"
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -O2; do
    ! grep -qv -e " $flag " <<<"$compiles" || problem "a source is compiled without $flag"
done
readelf -W --section-headers "$exe" | grep -q '\.debug_info' &&
    problem "the program is not stripped"

[ "$fail" -eq 0 ] && echo "package OK"
exit "$fail"
