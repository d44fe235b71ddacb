#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing, with one `apt-get update` first.
# Usage: scripts/setup.sh [build|test|bench]   (default: build)
#   build  the core, the headless frontend and the demo ROM (scripts/run.sh)
#   test   build, plus the tests, the sanitizer and fuzz builds, the RetroArch test and the armhf cross-build
#          with its tests under user-mode emulation (scripts/test.sh)
#   bench  build, plus callgrind and Python (tools/bench)
set -euo pipefail

# package:why, one per line; each task takes the build list and its own.
build=(
    "g++:C and C++ compilers"
    "make:build tool"
    "cmake:build configuration"
    "retroarch-dev:the libretro API header"
    "libpng-dev:PNG output of the headless frontend"
    "binutils-arm-none-eabi:assembling the demo ROM and the test fixtures"
)
test=(
    "libgtest-dev:GoogleTest"
    "sdcc:assembling the Game Boy test fixtures (sdasgb, sdldgb, makebin)"
    "clang-format:the source format check"
    "clang:the fuzz targets (libFuzzer)"
    "libclang-rt-dev:the libFuzzer runtime"
    "retroarch:running the core in a real frontend"
    "dbus-daemon:a private D-Bus session bus for RetroArch where none runs"
    "g++-arm-linux-gnueabihf:cross-building the core and its tests for 32-bit ARM (armhf)"
    "qemu-user:running the armhf tests on this machine (qemu-arm)"
    "libc6:armhf:the armhf C library, loader and libdl the emulated tests run with"
    "libgtest-dev:armhf:GoogleTest for the armhf tests"
    "libpng-dev:armhf:PNG output of the armhf headless frontend the tests link"
    "python3:writing the Game Boy workloads the state tests replay (the shared folder's bench/gb_bench.py)"
)
bench=(
    "valgrind:counting instructions per frame (callgrind)"
    "python3:writing the Game Boy workloads (the shared folder's bench/gb_bench.py)"
)

task=${1:-build}
case "$task" in
    build) wanted=("${build[@]}") ;;
    test) wanted=("${build[@]}" "${test[@]}") ;;
    bench) wanted=("${build[@]}" "${bench[@]}") ;;
    *) echo "usage: scripts/setup.sh [build|test|bench]" >&2; exit 2 ;;
esac

# An entry is NAME:WHY, or NAME:ARCH:WHY for a package of another architecture (Debian multiarch).
pkg_name() { [[ $1 =~ ^([^:]+:armhf): ]] && echo "${BASH_REMATCH[1]}" || echo "${1%%:*}"; }
pkg_why() { local rest=${1#"$(pkg_name "$1")"}; echo "${rest#:}"; }
names=()
for entry in "${wanted[@]}"; do names+=("$(pkg_name "$entry")"); done

if ! command -v dpkg-query >/dev/null; then
    echo "setup: not a Debian machine; install the equivalents of these yourself:" >&2
    printf '  %s\n' "${names[@]}" >&2
    exit 0
fi

missing=()
for entry in "${wanted[@]}"; do
    pkg=$(pkg_name "$entry")
    # A name without an architecture matches every installed architecture's copy, one status line each.
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -qx "install ok installed" || missing+=("$entry")
done
[ ${#missing[@]} -gt 0 ] || exit 0

echo "setup: installing ${#missing[@]} Debian package(s) for '$task' (apt-get, no recommended extras):"
install=()
foreign=""
for entry in "${missing[@]}"; do
    pkg=$(pkg_name "$entry")
    printf '  %-24s %s\n' "$pkg" "$(pkg_why "$entry")"
    install+=("$pkg")
    [[ $pkg == *:armhf ]] && foreign=armhf
done
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "setup: not root and no sudo; install them as root: apt-get install ${install[*]}" >&2
        exit 1
    }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# A package of another architecture needs that architecture known to dpkg before the package lists are read.
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
    "${sudo[@]}" dpkg --add-architecture "$foreign"
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${install[@]}"
echo "setup: done"
