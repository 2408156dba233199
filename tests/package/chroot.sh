#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the built package into a fresh minimal Debian root (debootstrap, variant minbase, from
# the mirror apt is configured with), without its recommends, and uses it there as a new user
# would, on a virtual X display without a tray:
#   - the first start in a fresh home says nothing, shows the main window, and makes its folders
#     and files readable by their owner only;
#   - a reminder falls due (the clock starts seconds before its minute): the popup comes, and the
#     alert, with no sound server or card, prints nothing; SIGTERM ends the program;
#   - apt-get purge leaves none of the package's files, and nothing of Kestrin's but the user's own
#     in the home.
#   chroot.sh <out-dir> <kestrin_e2e_data-executable>
# Needs root (debootstrap, chroot, mounts in a private mount namespace, which end with the run).
# The debootstrap root is kept for the day under $KESTRIN_CI_CACHE (/var/cache/kestrin-ci) with
# the packages apt fetched into it; each run works on a copy-on-write layer over that root.
set -euo pipefail

out="$1"
writer="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
debs=("$out"/kestrin_[0-9]*.deb)
[ -f "${debs[0]}" ] || { echo "SKIP: no package was built in $out"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: a Debian root can be made and entered by root only"; exit 77; }
# Mounts made from here on are this run's own and end with it, whatever ends it.
if [ -z "${KESTRIN_PRIVATE_MOUNTS:-}" ]; then
    command -v unshare >/dev/null || { echo "SKIP: unshare is not installed"; exit 77; }
    KESTRIN_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

# shellcheck source=../e2e/lib.sh source-path=SCRIPTDIR
source "$here/../e2e/lib.sh"
need_tools debootstrap chroot mount flock Xvfb xdotool apt-get
faketime_lib="$(find /usr/lib -name libfaketime.so.1 -print -quit 2>/dev/null || true)"
[ -n "$faketime_lib" ] || { echo "SKIP: libfaketime is not installed"; exit 77; }

name=package
budget=500
poll=0.3
e2e_setup
started=$SECONDS
mnt="$work/root"
# Before the work folder goes (and rm -rf --one-file-system never enters a mount anyway).
after_cleanup() {
    umount -l "$mnt/var/cache/apt/archives" "$mnt/proc" 2>/dev/null || true
    umount -l "$mnt" 2>/dev/null || true
}
in_root() { chroot "$mnt" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"; }

# --- the Debian root of the day ---------------------------------------------------------------
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
arch="$(dpkg --print-architecture)"
[ -n "$codename" ] || { echo "SKIP: this system names no Debian release"; exit 77; }
# The suites of this release that apt here uses (the release, its updates, its security fixes),
# from their configured mirrors.
# shellcheck disable=SC2016 # apt-get expands them
sources="$(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' \
    2>/dev/null | awk -v c="$codename" '$2 == c || index($2, c "-") == 1' | sort -u |
    awk '{ k = $1 " " $2; if (!(k in seen)) order[n++] = k; seen[k] = seen[k] " " $3 }
         END { for (i = 0; i < n; i++) print "deb " order[i] seen[order[i]] }')"
mirror="$(awk -v c="$codename" '$3 == c { print $2; exit }' <<<"$sources")"
[ -n "$mirror" ] || { echo "SKIP: apt knows no mirror of $codename"; exit 77; }

cache="${KESTRIN_CI_CACHE:-/var/cache/kestrin-ci}"
key="$codename-$arch-$(date -u +%Y%m%d)"
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9 # one run makes the day's root; another waits for it
if [ ! -d "$cache/$key/root" ]; then
    fresh=yes
    find "$cache" -mindepth 1 -maxdepth 1 -type d -name "$codename-$arch-*" \
        -exec rm -rf --one-file-system {} +
    mkdir -p "$cache/$key"
    new="$cache/$key/root.new"
    rm -rf --one-file-system "$new"
    if ! debootstrap --variant=minbase "$codename" "$new" "$mirror" >"$work/debootstrap.log" 2>&1; then
        tail -n 5 "$work/debootstrap.log"
        rm -rf --one-file-system "$new"
        echo "SKIP: debootstrap could not make a $codename root from $mirror"
        exit 77
    fi
    printf '%s\n' "$sources" >"$new/etc/apt/sources.list"
    cp /etc/resolv.conf "$new/etc/resolv.conf" 2>/dev/null || true
    mount -t proc proc "$new/proc"
    updated=yes
    chroot "$new" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get update -qq \
        >"$work/update.log" 2>&1 || updated=no
    umount "$new/proc"
    [ "$updated" = yes ] || { cat "$work/update.log"; fail "apt-get update failed in the new root"; }
    mkdir -p "$cache/$key/archives"
    mv "$new" "$cache/$key/root"
fi
flock -u 9
echo "Debian root $key ${fresh:+made fresh}${fresh:+ and }cached, after $((SECONDS - started)) s"

# A layer of this run's own over the day's root; a copy where overlays cannot be mounted.
mkdir -p "$work/upper" "$work/overlay-work" "$mnt"
if ! mount -t overlay overlay \
    -o "lowerdir=$cache/$key/root,upperdir=$work/upper,workdir=$work/overlay-work" "$mnt" 2>/dev/null; then
    cp -a "$cache/$key/root/." "$mnt/"
fi
mount -t proc proc "$mnt/proc"
# The packages apt fetches stay for the next run of the day.
mkdir -p "$cache/$key/archives"
mount --bind "$cache/$key/archives" "$mnt/var/cache/apt/archives"
cp /etc/resolv.conf "$mnt/etc/resolv.conf" 2>/dev/null || true

# --- install ----------------------------------------------------------------------------------
mkdir -p "$mnt/tmp/package"
cp "${debs[0]}" "$mnt/tmp/package/"
# shellcheck disable=SC2016 # dpkg-query expands it
installed_kb() { in_root dpkg-query -W -f '${Installed-Size}\n' | awk '{ s += $1 } END { print s }'; }
base_kb="$(installed_kb)"
install_start=$SECONDS
# A root for this run only: dpkg need not sync every file it unpacks.
apt=(apt-get -y -q -o DPkg::Options::=--force-unsafe-io)
in_root "${apt[@]}" install --no-install-recommends "/tmp/package/$(basename "${debs[0]}")" \
    >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log"; fail "the package does not install"; }
rm -rf "$mnt/tmp/package"
installed="$(grep -c '^Setting up ' "$work/install.log" || true)"
echo "ok - installed with $((installed - 1)) other packages, $((($(installed_kb) - base_kb) / 1024)) MB" \
    "in all, without recommends, in $((SECONDS - install_start)) s"
package_files="$(in_root dpkg-query -L kestrin)"
[ -x "$mnt/usr/bin/kestrin" ] || fail "the package installs no /usr/bin/kestrin"

# --- a new user, a fresh home, a display without a tray ---------------------------------------
in_root useradd --create-home --uid 4242 --user-group --shell /bin/sh ada >/dev/null
home="$mnt/home/ada"
mkdir -p "$mnt/run/user/4242" "$mnt/opt/faketime"
chown 4242:4242 "$mnt/run/user/4242"
chmod 700 "$mnt/run/user/4242"
cp "$faketime_lib" "$mnt/opt/faketime/"
start_xvfb
# The X server's abstract socket is reached from inside the root; no socket file is needed.
# Extra variables (NAME=value) go to the program.
start_installed() {
    (umask 022 && exec chroot --userspec=4242:4242 "$mnt" /usr/bin/env -i HOME=/home/ada USER=ada \
        LOGNAME=ada PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/run/user/4242 \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/4242/no-bus LANG=C.UTF-8 TZ=UTC "$@" \
        /usr/bin/kestrin) >"$work/kestrin.log" 2>&1 &
    kestrin_pid=$!
    wrapper_pid=""
    pids+=("$kestrin_pid")
}
said_something() { [ -n "$(grep -v '^$' "$work/kestrin.log" || true)" ]; }
main_title="Kestrin! v1.0"

start_installed
wait_until 30 titled_present "$main_title" || fail "the installed program shows no main window"
sleep 1
shot first-start
! said_something || fail "the first start says something: $(cat "$work/kestrin.log")"
data="$home/.local/share/kestrin/kestrin.dat"
settings="$home/.config/kestrin/registry.reg"
wrong=""
for path in "$home/.local" "$home/.local/share" "$(dirname "$data")" "$home/.config" \
    "$(dirname "$settings")" "$data" "$settings"; do
    want=700
    [ -d "$path" ] || want=600
    [ "$(stat -c %a "$path" 2>/dev/null)" = "$want" ] ||
        wrong+=" $path is $(stat -c %a "$path" 2>/dev/null || echo missing), not $want;"
done
[ -z "$wrong" ] || fail "the first start's folders and files are not private:$wrong"
sigterm_kestrin 10 "the program does not end on SIGTERM"
[ "$code" -eq 0 ] || fail "the program ended with $code on SIGTERM"
echo "ok - the first start says nothing, shows its window and keeps its files private"

# --- a reminder with the alert sound, where nothing can play it --------------------------------
day=2026-12-22
minute=10:30
LC_ALL=C.UTF-8 "$writer" once "$(dirname "$data")" "$day" "$minute" "Package tea" "" ||
    fail "the reminder could not be written"
chown 4242:4242 "$data"
start_installed LD_PRELOAD=/opt/faketime/libfaketime.so.1 FAKETIME="@$day 10:29:52" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_DONT_RESET=1
wait_until 30 titled_present "$main_title" || fail "the second run shows no main window"
wait_until 30 titled_present "Alarm: Package tea" || fail "no popup in the reminder's minute"
sleep 2
shot popup
# The alert has nothing to play on here: no sound server, no sound card, no sound theme.
sound_talk="$(grep -Ei 'sound|audio|pulse|alsa|gst|multimedia|canberra|pipewire' "$work/kestrin.log" || true)"
[ -z "$sound_talk" ] || fail "the alert, where nothing can play it, made the program say: $sound_talk"
! said_something || echo "note: with the popup open the program said: $(cat "$work/kestrin.log")"
sigterm_kestrin 10 "the program does not end on SIGTERM with its popup open"
[ "$code" -eq 0 ] || fail "the program ended with $code on SIGTERM with its popup open"
left="$(find "$mnt/run/user/4242" "$mnt/tmp" -mindepth 1 -user 4242 2>/dev/null || true)"
[ -z "$left" ] || fail "the program left behind: $left"
echo "ok - the popup comes in its minute, silent where no sound can play, and SIGTERM ends it"

# --- purge ------------------------------------------------------------------------------------
in_root "${apt[@]}" purge kestrin >"$work/purge.log" 2>&1 ||
    { tail -n 20 "$work/purge.log"; fail "apt-get purge kestrin failed"; }
left=""
while IFS= read -r path; do
    [ -n "$path" ] && [ ! -d "$mnt$path" ] && [ -e "$mnt$path" ] && left+=" $path"
done <<<"$package_files"
[ -z "$left" ] || fail "purge left the package's files:$left"
others="$(cd "$mnt" && find . -xdev \( -path ./proc -o -path ./home -o -path ./var/log \) -prune \
    -o -iname '*kestrin*' -print)"
[ -z "$others" ] || fail "purge left files named after Kestrin: $others"
[ -s "$data" ] || fail "purge took the user's reminders"
echo "ok - apt-get purge leaves nothing but the user's own files"
echo "PASS: the package installs into a minimal $codename, runs there and is removed whole" \
    "($((SECONDS - started)) s)"
