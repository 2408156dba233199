#!/usr/bin/env bash
# Sets up, builds and runs Kestrin on Debian 12.
#   scripts/setup.sh run    install what is missing, build, start Kestrin
#   scripts/setup.sh test   install what is missing, build, run the whole test suite, then build
#                           it again with AddressSanitizer and UBSan (build-asan/) and rerun it
#   scripts/setup.sh build  install what is missing and build
# Only Debian packages are installed (with apt-get, through sudo when not root); nothing else is
# downloaded. Running it again is harmless: present packages are skipped, builds are incremental.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-run}"
jobs="$(nproc 2>/dev/null || echo 2)"

build_packages=(build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qt6-qpa-plugins
    libqt6svg6 qt6-image-formats-plugins libxcb1-dev)
test_packages=(xvfb xauth xdotool faketime icewm x11-utils
    desktop-file-utils appstream dpkg-dev file libbenchmark-dev
    clang libclang-rt-14-dev python3 tzdata imagemagick
    weston xwayland qt6-wayland dbus-daemon libglib2.0-bin python3-gi at-spi2-core)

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

configure_and_build() {
    local dir="$1"; shift
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

case "$mode" in
run)
    install_missing "${build_packages[@]}"
    configure_and_build "$here/build"
    exec "$here/build/src/kestrin"
    ;;
build)
    install_missing "${build_packages[@]}"
    configure_and_build "$here/build"
    ;;
test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    failed=()
    configure_and_build "$here/build-test" -DKESTRIN_WERROR=ON -DKESTRIN_BUILD_BENCH=ON
    ctest --test-dir "$here/build-test" --output-on-failure -j "$jobs" || failed+=(build-test)

    # The same suite with AddressSanitizer, LeakSanitizer and UBSan; any report fails the test.
    # The suppressions cover only what system libraries keep until exit (see lsan.supp); they
    # name functions, which only whole stacks show (fast_unwind_on_malloc=0).
    configure_and_build "$here/build-asan" -DKESTRIN_WERROR=ON -DKESTRIN_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
    LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir "$here/build-asan" --output-on-failure -j "$jobs" || failed+=(build-asan)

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
