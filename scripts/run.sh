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
demo=""
[ -n "$rom" ] || { rom=build/demo/demo.gba; demo=1; }
mkdir -p out
status=0
build/tools/tovrik-headless --core build/tovrik_libretro.so --rom "$rom" --frames "$frames" \
    --png out/last.png --wav out/sound.wav --fps || status=$?
# Exit status 3: the core refused the content. For the bundled demo that only means no machine is built yet.
if [ "$status" -eq 3 ] && [ -n "$demo" ]; then
    echo "run: the core does not run GBA games yet, so the demo ROM was not started; nothing to show."
    exit 0
fi
exit "$status"
