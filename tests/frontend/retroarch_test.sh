#!/usr/bin/env bash
# Runs the built core in a real libretro frontend (RetroArch, headless: null video, audio and input drivers)
# and checks that its last frame matches the test frontend's last frame of the same run, and that a state
# loaded by the frontend continues exactly where the run that wrote it left off.
# Usage: retroarch_test.sh CORE HEADLESS PNGDIFF TESTROM DEMOROM
set -euo pipefail
core=$1 headless=$2 pngdiff=$3 testrom=$4 demorom=$5
if ! command -v retroarch >/dev/null; then
    echo "retroarch is not installed (scripts/setup.sh installs it)"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/states" "$work/saves" "$work/system"
cat > "$work/retroarch.cfg" <<CFG
video_driver = "null"
audio_driver = "null"
input_driver = "null"
joypad_driver = "null"
menu_driver = "null"
config_save_on_exit = "false"
savestate_directory = "$work/states"
savefile_directory = "$work/saves"
system_directory = "$work/system"
CFG

retroarch_run() { # ROM FRAMES SCREENSHOT [extra config lines]
    local rom=$1 frames=$2 shot=$3
    shift 3
    cp "$work/retroarch.cfg" "$work/run.cfg"
    for line in "$@"; do echo "$line" >> "$work/run.cfg"; done
    HOME="$work/home" timeout 120 retroarch --verbose --config="$work/run.cfg" -L "$core" "$rom" \
        --max-frames="$frames" --max-frames-ss --max-frames-ss-path="$shot" > "$work/retroarch.log" 2>&1 || {
        echo "retroarch failed:"; tail -n 20 "$work/retroarch.log"; return 1; }
    [ -f "$shot" ] || { echo "retroarch wrote no screenshot"; tail -n 20 "$work/retroarch.log"; return 1; }
}

# 1. The same run in both frontends ends on the same picture.
retroarch_run "$testrom" 60 "$work/ra.png"
"$headless" --core "$core" --rom "$testrom" --frames 60 --png "$work/ours.png" > /dev/null
"$pngdiff" "$work/ra.png" "$work/ours.png"

# 2. A state written at frame 60 and auto-loaded by the frontend at start-up continues the animation
#    exactly. The frontend runs one frame before it loads the state, then 59 more: the picture must be
#    the test frontend's for the same schedule and the straight run's of 119 frames.
"$headless" --core "$core" --rom "$demorom" --frames 61 --save-state 60:"$work/states/demo.state.auto" > /dev/null
retroarch_run "$demorom" 60 "$work/resumed.png" 'savestate_auto_load = "true"'
grep -q "Auto-loading save state.*succeeded" "$work/retroarch.log" || {
    echo "retroarch loaded no state"; tail -n 20 "$work/retroarch.log"; exit 1; }
"$headless" --core "$core" --rom "$demorom" --frames 60 --load-state 1:"$work/states/demo.state.auto" \
    --png "$work/ours-resumed.png" > /dev/null
"$pngdiff" "$work/resumed.png" "$work/ours-resumed.png"
"$headless" --core "$core" --rom "$demorom" --frames 119 --png "$work/straight.png" > /dev/null
"$pngdiff" "$work/resumed.png" "$work/straight.png"
echo "retroarch: 2 passed, 0 failed"
