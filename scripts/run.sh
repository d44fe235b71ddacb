#!/usr/bin/env bash
# Sets up, builds what a run needs (the core, the headless frontend, the demo ROM) and runs a ROM headless:
# the bundled demo ROM when none is given. The last frame goes to out/last.png, the sound to out/sound.wav,
# in the checkout, wherever the script is started from. The full test build is scripts/test.sh's.
# Exit status: the headless frontend's (see docs/development.md): 2 for a command line it cannot use, 4 for a ROM
# it cannot read, both said before anything is set up or built. The core's warnings (a ROM whose header fails
# its check, say) go to standard error. Every run first removes the previous run's picture and sound.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/out
# A picture or sound left by an earlier run must not pass for this one's, even when this one stops early.
clear_outputs() { rm -f "$out/last.png" "$out/sound.wav"; }
usage() { # [STATUS [REASON]]: a request for help gets it on standard output and succeeds
    if [ "${1:-2}" -eq 0 ]; then
        echo "usage: scripts/run.sh [ROM] [--frames N]"
    else
        clear_outputs
        [ -z "${2:-}" ] || echo "run: $2" >&2
        echo "usage: scripts/run.sh [ROM] [--frames N]   (N: frames to run, 1 or more; default 600)" >&2
    fi
    exit "${1:-2}"
}
rom=""
frames=600
while [ $# -gt 0 ]; do
    case "$1" in
        --frames)
            [ $# -ge 2 ] || usage 2 "--frames needs a number of frames"
            [[ $2 =~ ^[0-9]+$ ]] || usage 2 "--frames $2: not a number of frames (a whole number, 1 or more)"
            # The picture is the last frame run, so a run of no frames would have none to write.
            [[ $2 =~ ^0*[1-9][0-9]*$ ]] || usage 2 "--frames $2: runs no frame, so there is no picture to write"
            [ "${#2}" -le 9 ] || usage 2 "--frames $2: too many frames"
            frames=$((10#$2))
            shift 2
            ;;
        -h | --help) usage 0 ;;
        -*) usage 2 "unknown option $1" ;;
        *)
            [ -z "$rom" ] || usage 2 "one ROM at a time ($rom and $1 given)"
            rom=$1
            shift
            ;;
    esac
done
clear_outputs
# The ROM is named from where the user stands; the build runs from the checkout. A ROM that cannot be
# read is said before the set-up and build, which take minutes on a fresh machine.
if [ -n "$rom" ]; then
    [[ $rom == /* ]] || rom="$PWD/$rom"
    if [ ! -e "$rom" ]; then
        echo "run: ROM not found: $rom" >&2
        exit 4
    elif [ ! -f "$rom" ] || [ ! -r "$rom" ]; then
        echo "run: cannot read the ROM $rom: $([ -d "$rom" ] && echo "it is a folder" || echo "no permission")" >&2
        exit 4
    fi
fi
cd "$(dirname "$0")/.."

bash scripts/setup.sh build
configure=(-DCMAKE_BUILD_TYPE=Release)
# A first configure leaves the tests out (they need GoogleTest, which only scripts/test.sh installs);
# a tree scripts/test.sh configured keeps them.
[ -f build/CMakeCache.txt ] || configure+=(-DTOVRIK_TESTS=OFF)
cmake -S . -B build "${configure[@]}" >/dev/null
cmake --build build -j"${TOVRIK_JOBS:-$(nproc)}" --target tovrik_libretro tovrik-headless demo_rom

[ -n "$rom" ] || rom=build/demo/demo.gba
mkdir -p "$out"
status=0
# The frontend shows the core's warnings on standard error: a ROM that fails its header check runs anyway.
build/tools/tovrik-headless --core build/tovrik_libretro.so --rom "$rom" --frames "$frames" \
    --png "$out/last.png" --wav "$out/sound.wav" --fps || status=$?
[ "$status" -ne 0 ] || echo "run: the last frame is in $out/last.png, the sound in $out/sound.wav"
exit "$status"
