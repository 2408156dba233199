#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs Kestrin on Debian 12.
#   scripts/setup.sh run    install what is missing, build the program (build/), start it; it
#                           keeps the terminal until it ends
#   scripts/setup.sh test   install what is missing, check the formatting, build and run the
#                           whole test suite (preset dev, build-test/) with the Debian package's
#                           checks (built, linted, installed into a minimal Debian root), then
#                           build it again with AddressSanitizer and UBSan (preset asan,
#                           build-asan/) and rerun the unit and component tests there
#   scripts/setup.sh build  install what is missing and build the program (build/)
# Only Debian packages are installed (with apt-get, through sudo when not root); nothing else is
# downloaded. Running it again is harmless: present packages are skipped, builds are incremental.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-run}"
jobs="$(nproc 2>/dev/null || echo 2)"

build_packages=(build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins
    libqt6svg6 qt6-image-formats-plugins libxcb1-dev libdbus-1-dev libical-dev qtkeychain-qt6-dev
    libcanberra-dev libasound2-dev)
test_packages=(xvfb xauth xdotool faketime icewm x11-utils
    desktop-file-utils appstream dpkg-dev file libbenchmark-dev
    clang libclang-rt-14-dev lld clang-format python3 tzdata imagemagick
    weston xwayland qt6-wayland dbus-daemon libglib2.0-bin python3-gi at-spi2-core
    debhelper lintian debootstrap ccache python3-icalendar python3-tz python3-radicale
    libcanberra-pulse pulseaudio pulseaudio-utils sound-theme-freedesktop
    xandikos python3-caldav python3-passlib openssl gnome-keyring libsecret-tools)

install_missing() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The program alone: the test suite is the test mode's.
build_program() {
    local dir="$here/build"
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRIN_BUILD_TESTS=OFF -DKESTRIN_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" -j "$jobs"
}

# The presets of CMakePresets.json (dev, asan) are found in the source folder; what follows the
# preset's name is given to the configure step.
preset_build() {
    local preset="$1"
    shift
    (cd "$here" && cmake --preset "$preset" "$@" >/dev/null &&
        cmake --build --preset "$preset" -j "$jobs")
}

# Every tracked C++ file (every one below the folder, outside a git checkout) must be laid out
# as the repository's .clang-format says.
check_format() {
    (
        cd "$here"
        if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            git ls-files -z '*.cpp' '*.h'
        else
            find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0
        fi | xargs -0 -r clang-format --dry-run --Werror
    ) || { echo "Not formatted: clang-format -i the files named above" >&2; return 1; }
}

# CTest only says that a package check was skipped; the reason (not root, no debootstrap, no
# mirror) is in the output of the last run.
package_skips() {
    awk '/^[0-9]+\/[0-9]+ Test: / { t = $3 } /^SKIP: / && t ~ /^package\./ { print t ": " $0 }' \
        "$here/build-test/Testing/Temporary/LastTest.log" 2>/dev/null || true
}

case "$mode" in
run)
    install_missing "${build_packages[@]}"
    build_program
    exec "$here/build/src/kestrin"
    ;;
build)
    install_missing "${build_packages[@]}"
    build_program
    ;;
test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    failed=()
    check_format || failed+=(clang-format)
    # Line tables only, as in the sanitizer build: enough for every backtrace and report, and a
    # quarter less to compile and link than full debug information.
    preset_build dev -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    # The unit and component tests, the checks of the installed files and of the Debian package,
    # and one short pass of each benchmark keep the processors busy: one at a time on each.
    (cd "$here" && ctest --preset dev -j "$jobs" -LE e2e) || failed+=(build-test)
    package_skips
    # The checks of the real program mostly wait, for windows and for the minutes of a faked
    # clock: several at once on each processor. The package they install was built above.
    # Meanwhile the sanitizer build takes the processor time they leave, at the lowest priority,
    # so that it never holds up a check that waits for a window or a minute; its output follows
    # theirs.
    asan_log="$(mktemp)"
    here="$here" jobs="$jobs" nice -n 19 bash -c "$(declare -f preset_build); preset_build asan" \
        >"$asan_log" 2>&1 &
    asan_build=$!
    (cd "$here" && ctest --preset dev -j "$((jobs * 3))" -L e2e -FS kestrin_package) ||
        failed+=(build-test/e2e)
    package_skips

    # The unit and component tests again with AddressSanitizer, LeakSanitizer and UBSan; any
    # report fails the test. The preset's suppressions cover only what system libraries keep
    # until exit (see lsan.supp).
    asan_built=0
    wait "$asan_build" && asan_built=1
    cat "$asan_log"
    rm -f "$asan_log"
    if [ "$asan_built" -eq 1 ]; then
        (cd "$here" && ctest --preset asan -j "$jobs") || failed+=(build-asan)
    else
        failed+=(build-asan)
    fi

    if [ ${#failed[@]} -ne 0 ]; then
        echo "Tests failed in: ${failed[*]}" >&2
        exit 1
    fi
    echo "All tests passed, with and without sanitizers."
    ;;
*)
    echo "usage: $0 [run|build|test]" >&2
    exit 2
    ;;
esac
