#!/usr/bin/env bash
# Sets up, builds what a run needs (the core, the headless frontend, the demo ROM) and runs a ROM headless:
# the bundled demo ROM when none is given. The last frame goes to out/last.png, the sound to out/sound.wav.
# The full test build is scripts/test.sh's. Exit status: the headless frontend's (see the README).
set -euo pipefail
usage() { # [STATUS]: a request for help gets it on standard output and succeeds
    if [ "${1:-2}" -eq 0 ]; then
        echo "usage: scripts/run.sh [ROM] [--frames N]"
    else
        echo "usage: scripts/run.sh [ROM] [--frames N]" >&2
    fi
    exit "${1:-2}"
}
rom=""
frames=600
while [ $# -gt 0 ]; do
    case "$1" in
        --frames)
            [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] || usage
            frames=$2
            shift 2
            ;;
        -h | --help) usage 0 ;;
        -*) usage ;;
        *)
            [ -z "$rom" ] || usage
            rom=$1
            shift
            ;;
    esac
done
# The ROM is named from where the user stands; the build runs from the checkout.
[ -z "$rom" ] || [[ $rom == /* ]] || rom="$PWD/$rom"
cd "$(dirname "$0")/.."

bash scripts/setup.sh build
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
# A first configure leaves the tests out (they need GoogleTest, which only scripts/test.sh installs);
# a tree scripts/test.sh configured keeps them.
[ -f build/CMakeCache.txt ] || configure+=(-DTOVRIK_TESTS=OFF)
cmake -S . -B build "${configure[@]}" >/dev/null
cmake --build build -j"${TOVRIK_JOBS:-$(nproc)}" --target tovrik_libretro tovrik-headless demo_rom

[ -n "$rom" ] || rom=build/demo/demo.gba
mkdir -p out
status=0
build/tools/tovrik-headless --core build/tovrik_libretro.so --rom "$rom" --frames "$frames" \
    --png out/last.png --wav out/sound.wav --fps || status=$?
[ "$status" -ne 0 ] || echo "run: the last frame is in out/last.png, the sound in out/sound.wav"
exit "$status"
