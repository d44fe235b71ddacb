#!/usr/bin/env bash
# Sets up, builds, and runs a ROM headless (the bundled demo ROM when none is given).
# Usage: scripts/run.sh [ROM] [--frames N]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
rom=""
frames=600
while [ $# -gt 0 ]; do
    case "$1" in
        --frames) frames="$2"; shift 2 ;;
        *) rom="$1"; shift ;;
    esac
done
[ -n "$rom" ] || rom=build/demo/demo.gba
mkdir -p out
exec build/tools/tovrik-headless --core build/tovrik_libretro.so --rom "$rom" --frames "$frames" \
    --png out/last.png --wav out/sound.wav --fps
