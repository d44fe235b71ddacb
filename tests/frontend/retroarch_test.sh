#!/usr/bin/env bash
# First, without RetroArch: each cheat example of the README, set through the test frontend, writes what the
# README says it does, and a file that is no game shows the core's header warning.
# Then runs the built core in a real libretro frontend (RetroArch, headless: null video, audio and input drivers)
# and checks that its last frame matches the test frontend's last frame of the same run, that a state
# loaded by the frontend continues exactly where the run that wrote it left off, and that a state the
# frontend asks the core for is one the core takes back unchanged, and that a cheat file the frontend applies
# at load changes the game as the same code set through the test frontend does.
# The Game Boy machines get the same picture and state checks: a Game Boy ROM on the Game Boy, a Game Boy
# Color ROM on the Color, and a Super Game Boy ROM with the border shown; the border fixture also under
# single-instance run-ahead, where the frontend loads a state every frame.
# Usage: retroarch_test.sh CORE HEADLESS PNGDIFF TESTROM DEMOROM RESUMEROM FAKECORE CHEATROM GBROM GBCROM SGBROM
#                          SHARED SOURCE
# TESTROM, GBROM and GBCROM are in the shared folder SHARED the build was configured with; TOVRIK_SHARED_DIR,
# when set, names another (a relative one counts from the checkout, SOURCE).
# Exit status 77 (a skip to CTest): the frontend itself cannot start here, which says nothing of the core.
# Under CI=true that counts as a failure, since CI's machine is set up to run it.
set -euo pipefail
core=$1 headless=$2 pngdiff=$3 testrom=$4 demorom=$5 resumerom=$6 fakecore=$7 cheatrom=$8
gbrom=$9 gbcrom=${10} sgbrom=${11} shared=${12} source=${13}
if [ -n "${TOVRIK_SHARED_DIR:-}" ]; then
    moved=$TOVRIK_SHARED_DIR
    [[ $moved == /* ]] || moved=$source/$moved
    testrom=${testrom/#"$shared"/$moved} gbrom=${gbrom/#"$shared"/$moved} gbcrom=${gbcrom/#"$shared"/$moved}
fi
cannot_start() { # REASON
    if [ "${CI:-}" = true ]; then
        echo "retroarch cannot start, so the core was not tried in it: $1"
        exit 1
    fi
    echo "skipped: retroarch cannot start here, so the core was not tried in it: $1"
    exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A Game Boy cartridge for the README's Game Boy cheat examples: its VBlank interrupt is where a GameShark
# code writes, and its main loop copies the ROM byte at 0x4A17 (0xC8) to 0xC100, where a Game Genie code on
# that byte shows. The logo at 0x104-0x133 comes from the Super Game Boy fixture, and the header checksum
# (0x14D: x = x - byte - 1 over 0x134-0x14C) is set; no title.
gb_cheat_cartridge() { # TO
    local sum=0 byte
    head -c 32768 /dev/zero > "$1"
    dd if="$sgbrom" of="$1" bs=1 skip=$((0x104)) seek=$((0x104)) count=48 conv=notrunc status=none
    put() { printf "$2" | dd of="$1" bs=1 seek=$(($3)) conv=notrunc status=none; }
    put "$1" '\xD9' 0x40                                 # reti
    put "$1" '\x00\xC3\x50\x01' 0x100                    # nop; jp 0x0150
    put "$1" '\x31\xFE\xFF\x3E\x01\xE0\xFF\xFB' 0x150    # ld sp,0xFFFE; ld a,1; ldh (IE),a; ei
    put "$1" '\xFA\x17\x4A\xEA\x00\xC1\x18\xF8' 0x158    # loop: ld a,(0x4A17); ld (0xC100),a; jr loop
    put "$1" '\xC8' 0x4A17
    for byte in $(od -An -tu1 -v -j $((0x134)) -N 25 "$1"); do sum=$(((sum - byte - 1) & 0xFF)); done
    put "$1" "\\x$(printf '%02x' "$sum")" 0x14D
}

# 0. Each cheat example of the README writes what the README says it does, through the test frontend (this
#    part needs no RetroArch). The GBA codes run on the cheat fixture, which copies the byte at 0x02000000
#    to 0x02000004 each frame; the Game Boy codes on the cartridge above. Code, machine, work RAM offset and
#    the byte there with the code, which the same run without it must not have.
readme_cheats=(
    "06EDA67C 0EBDA446|gba|0x04|0x1F" # GameShark v3: 0x1F to 0x02000000
    "32000000 001F|gba|0x04|0x1F"     # CodeBreaker: 0x1F to 0x02000000
    "016334C1|gb|0x134|0x63"          # GameShark: 0x63 to 0xC134
    "00A-17B-C49|gb|0x100|0x00"       # Game Genie: ROM 0x4A17 reads 0x00 where it holds 0xC8
)
gb_cheat_cartridge "$work/readme_cheats.gb"
for entry in "${readme_cheats[@]}"; do
    IFS='|' read -r code machine offset want <<<"$entry"
    grep -qF "\`$code\`" "$source/README.md" || { echo "the README no longer shows the cheat $code"; exit 1; }
    rom=$cheatrom
    [ "$machine" = gb ] && rom=$work/readme_cheats.gb
    for cheat in yes no; do
        args=(--core "$core" --rom "$rom" --frames 10 --save-system-ram "$work/ram.bin")
        [ "$cheat" = yes ] && args+=(--cheat "$code")
        "$headless" "${args[@]}" > /dev/null
        got=$(od -An -tu1 -j $((offset)) -N1 "$work/ram.bin" | tr -d ' ')
        if [ "$cheat" = yes ] && [ "$got" -ne $((want)) ]; then
            echo "README cheat $code: byte $offset of work RAM is $got, not $((want))"; exit 1
        elif [ "$cheat" = no ] && [ "$got" -eq $((want)) ]; then
            echo "README cheat $code: byte $offset of work RAM is $got without the code too"; exit 1
        fi
    done
done

# A file with the GBA extension that is no game runs, and the test frontend shows the core's warning that its
# header fails the cartridge check without being asked for the log; a good game's run says nothing there.
# (1 MB of zeros: its complement byte, 0, is not the 0xE7 the zeros call for.)
head -c 1048576 /dev/zero > "$work/noise.gba"
"$headless" --core "$core" --rom "$work/noise.gba" --frames 2 2> "$work/stderr.txt" > /dev/null
grep -q "^\[core warn\] .*noise.gba: the cartridge header's complement check fails" "$work/stderr.txt" ||
    { echo "no header warning on standard error:"; cat "$work/stderr.txt"; exit 1; }
"$headless" --core "$core" --rom "$demorom" --frames 2 2> "$work/stderr.txt" > /dev/null
[ ! -s "$work/stderr.txt" ] || { echo "the demo run wrote on standard error:"; cat "$work/stderr.txt"; exit 1; }

command -v retroarch >/dev/null || cannot_start "it is not installed (scripts/setup.sh test installs it)"
# The frontend asks for the D-Bus session bus (to hold off the screensaver) and aborts where none runs, as
# on a bare machine or in a container: then it gets a private bus for the length of each run.
frontend=(retroarch)
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    command -v dbus-run-session >/dev/null ||
        cannot_start "no D-Bus session bus and no dbus-run-session (scripts/setup.sh test installs it)"
    frontend=(dbus-run-session -- retroarch)
fi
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

run_cfg() { # [extra config lines]: the run's configuration, the common one with these lines added
    cp "$work/retroarch.cfg" "$work/run.cfg"
    for line in "$@"; do echo "$line" >> "$work/run.cfg"; done
}

# Copies a Game Boy image with the header's Super Game Boy flag (0x146 = 3, old licensee 0x33) and its
# header checksum (0x14D: x = x - byte - 1 over 0x134-0x14C) set.
sgb_flagged() { # FROM TO
    local sum=0 byte
    cp "$1" "$2"
    printf '\x03' | dd of="$2" bs=1 seek=$((0x146)) conv=notrunc status=none
    printf '\x33' | dd of="$2" bs=1 seek=$((0x14B)) conv=notrunc status=none
    for byte in $(od -An -tu1 -v -j $((0x134)) -N 25 "$2"); do sum=$(((sum - byte - 1) & 0xFF)); done
    printf "\\x$(printf '%02x' "$sum")" | dd of="$2" bs=1 seek=$((0x14D)) conv=notrunc status=none
}

retroarch_run() { # CORE ROM FRAMES SCREENSHOT [extra config lines]
    local lib=$1 rom=$2 frames=$3 shot=$4
    shift 4
    run_cfg "$@"
    HOME="$work/home" timeout 120 "${frontend[@]}" --verbose --config="$work/run.cfg" -L "$lib" "$rom" \
        --max-frames="$frames" --max-frames-ss --max-frames-ss-path="$shot" > "$work/retroarch.log" 2>&1 || {
        echo "retroarch failed:"; tail -n 20 "$work/retroarch.log"; return 1; }
    [ -f "$shot" ] || { echo "retroarch wrote no screenshot"; tail -n 20 "$work/retroarch.log"; return 1; }
}

# 0. The frontend starts and runs a stand-alone core that is not ours; if it cannot, no result below
#    would say anything about the core.
echo "fake content" > "$work/content.fake"
retroarch_run "$fakecore" "$work/content.fake" 5 "$work/fake.png" > /dev/null ||
    cannot_start "$(tail -n 3 "$work/retroarch.log" | tr '\n' ' ')"

# 1. The same run in both frontends ends on the same picture: a third-party test ROM that draws through
#    the PPU, or the scrolling demo where the shared folder is not there.
if [ ! -f "$testrom" ]; then
    echo "retroarch: $testrom not found; comparing pictures on the demo ROM"
    testrom=$demorom
fi
retroarch_run "$core" "$testrom" 60 "$work/ra.png"
"$headless" --core "$core" --rom "$testrom" --frames 60 --png "$work/ours.png" > /dev/null
"$pngdiff" "$work/ra.png" "$work/ours.png"

# 2. A state the frontend auto-loads at start-up takes over the run. The fixture's picture freezes at
#    frame 40 and is red only if A was held early on; the state is written at frame 20 of a run with A
#    held, the frontend runs with no input. The frontend loads the state from a background task after
#    a frame or more of its own, which the frozen picture makes irrelevant: it must be the picture of
#    the straight run with A held, and not the one without.
"$headless" --core "$core" --rom "$resumerom" --frames 21 --press 0-29:a \
    --save-state 20:"$work/states/state_resume.state.auto" > /dev/null
retroarch_run "$core" "$resumerom" 60 "$work/resumed.png" 'savestate_auto_load = "true"'
grep -q "Auto-loading save state.*succeeded" "$work/retroarch.log" || {
    echo "retroarch loaded no state"; tail -n 20 "$work/retroarch.log"; exit 1; }
"$headless" --core "$core" --rom "$resumerom" --frames 60 --press 0-29:a --png "$work/held.png" > /dev/null
"$pngdiff" "$work/resumed.png" "$work/held.png"
"$headless" --core "$core" --rom "$resumerom" --frames 60 --png "$work/not-held.png" > /dev/null
if "$pngdiff" "$work/resumed.png" "$work/not-held.png" > /dev/null 2>&1; then
    echo "the resumed picture is the one without the state"; exit 1
fi

# 3. A state saved through the frontend's own command (network command interface, the only way to ask
#    for one headless) loads back into the core and serializes to the same bytes. The frontend wants
#    the core information file to know that the core supports states.
mkdir -p "$work/info"
cp "$(dirname "$0")/../../tovrik_libretro.info" "$work/info/"
ra_save_state() { # PORT ROM [extra config lines]: runs the frontend, asks it for a state over UDP, and quits it
    local port=$1 rom=$2 ra size
    shift 2
    state="$work/states/$(basename "${rom%.*}").state"
    rm -f "$state"
    run_cfg "$@" "libretro_directory = \"$(dirname "$core")\"" "libretro_info_path = \"$work/info\"" \
        'savestate_file_compression = "false"' 'network_cmd_enable = "true"' "network_cmd_port = \"$port\""
    HOME="$work/home" timeout 90 "${frontend[@]}" --verbose --config="$work/run.cfg" -L "$core" "$rom" \
        > "$work/retroarch.log" 2>&1 &
    ra=$!
    for _ in $(seq 60); do
        [ -s "$state" ] && break
        kill -0 "$ra" 2>/dev/null || break
        printf 'SAVE_STATE' > "/dev/udp/127.0.0.1/$port" 2>/dev/null || true
        sleep 0.5
    done
    # The file is complete once its size stops changing.
    size=-1
    while [ -s "$state" ] && [ "$(stat -c %s "$state")" != "$size" ]; do
        size=$(stat -c %s "$state")
        sleep 0.5
    done
    for _ in 1 2; do printf 'QUIT' > "/dev/udp/127.0.0.1/$port" 2>/dev/null || true; sleep 0.5; done
    kill "$ra" 2>/dev/null || true
    wait "$ra" || true
    [ -s "$state" ]
}
state_round_trip() { # ROM [extra config lines]: a state saved by the frontend loads back unchanged
    local rom=$1 options=() line
    shift
    # A port another program holds keeps the commands from arriving: then another port is tried.
    for attempt in 0 1 2; do
        ra_save_state $((50000 + ($$ + 1777 * attempt) % 10000)) "$rom" "$@" && break
    done
    [ -s "$state" ] || { echo "retroarch wrote no state for $rom"; tail -n 20 "$work/retroarch.log"; exit 1; }
    # The frontend wraps the core's bytes in a chunked container: "RASTATE", a version byte, then chunks of
    # a four-byte tag and a 32-bit little-endian length; the core's own bytes are the "MEM " chunk.
    if [ "$(head -c 7 "$state")" = "RASTATE" ]; then
        [ "$(tail -c +9 "$state" | head -c 4)" = "MEM " ] || { echo "no MEM chunk first in the state"; exit 1; }
        len=$(od -An -tu4 -j12 -N4 "$state" | tr -d ' ')
        tail -c +17 "$state" | head -c "$len" > "$work/core.state"
    else
        cp "$state" "$work/core.state"
    fi
    for line in "$@"; do
        [[ $line =~ ^(tovrik_[A-Za-z_]+)\ =\ \"(.*)\"$ ]] && options+=(--option "${BASH_REMATCH[1]}=${BASH_REMATCH[2]}")
    done
    "$headless" --core "$core" --rom "$rom" --frames 1 "${options[@]}" --load-state 0:"$work/core.state" \
        --save-state 0:"$work/again.state" > /dev/null
    cmp "$work/core.state" "$work/again.state" || { echo "the state of $rom does not round-trip"; exit 1; }
}
state_round_trip "$demorom"

# 4. A cheat file the frontend loads with the game and applies: the fixture paints the byte the code writes
#    as its backdrop, so the picture must be the test frontend's with the same code, and not the one without.
mkdir -p "$work/cheats/Tovrik"
cat > "$work/cheats/Tovrik/$(basename "${cheatrom%.*}").cht" <<CHT
cheats = 1
cheat0_desc = "red backdrop"
cheat0_code = "32000000 001F"
cheat0_enable = true
CHT
retroarch_run "$core" "$cheatrom" 30 "$work/cheat.png" "cheat_database_path = \"$work/cheats\"" 'apply_cheats_after_load = "true"'
grep -q "Cheat code added: '32000000 001F'" "$work/retroarch.log" || {
    echo "retroarch set no cheat"; tail -n 20 "$work/retroarch.log"; exit 1; }
"$headless" --core "$core" --rom "$cheatrom" --frames 30 --cheat "32000000 001F" --png "$work/cheat-ours.png" > /dev/null
"$pngdiff" "$work/cheat.png" "$work/cheat-ours.png"
"$headless" --core "$core" --rom "$cheatrom" --frames 30 --png "$work/no-cheat.png" > /dev/null
if "$pngdiff" "$work/cheat.png" "$work/no-cheat.png" > /dev/null 2>&1; then
    echo "the cheat changed nothing"; exit 1
fi

# 5. The Game Boy machines. Core options reach the core through the frontend's options file; the test
#    frontend is given the same values. A Super Game Boy image is the Game Boy image with the header's SGB
#    flags set, where no SGB fixture is given.
passed=4
if [ -f "$gbrom" ] && [ -f "$gbcrom" ]; then
    if [ ! -f "$sgbrom" ]; then
        sgbrom="$work/sgb.gb"
        sgb_flagged "$gbrom" "$sgbrom"
    fi
    gb_case() { # ROM FRAMES OPTION=VALUE...: the last frame in both frontends, then a state round trip
        local rom=$1 frames=$2 lines=() options=() kv
        shift 2
        for kv in "$@"; do
            lines+=("${kv%%=*} = \"${kv#*=}\"")
            options+=(--option "$kv")
        done
        printf '%s\n' "${lines[@]}" > "$work/core-options.cfg"
        local cfg=('global_core_options = "true"' "core_options_path = \"$work/core-options.cfg\"")
        retroarch_run "$core" "$rom" "$frames" "$work/gb-ra.png" "${cfg[@]}"
        "$headless" --core "$core" --rom "$rom" --frames "$frames" "${options[@]}" --png "$work/gb-ours.png" >/dev/null
        "$pngdiff" "$work/gb-ra.png" "$work/gb-ours.png"
        state_round_trip "$rom" "${cfg[@]}" "${lines[@]}"
        passed=$((passed + 1))
    }
    gb_case "$gbrom" 60 tovrik_gbHardware=gb
    gb_case "$gbcrom" 120 tovrik_gbHardware=gbc
    gb_case "$sgbrom" 120 tovrik_gbHardware=sgb tovrik_showborders=enabled
    # The PNG header holds the width and height as big-endian words at bytes 16 and 20.
    [ "$(od -An -tx1 -j16 -N8 "$work/gb-ra.png" | tr -d ' \n')" = 00000100000000e0 ] ||
        { echo "the SGB picture is not 256x224 with its border"; exit 1; }
    # Running one frame ahead in a single instance, the frontend loads a state every frame; the border the
    # fixture sends by itself still appears, and at its size.
    if [ "$sgbrom" != "$work/sgb.gb" ]; then
        printf '%s\n' 'tovrik_gbHardware = "sgb"' 'tovrik_showborders = "auto"' > "$work/core-options.cfg"
        retroarch_run "$core" "$sgbrom" 120 "$work/gb-runahead.png" 'global_core_options = "true"' \
            "core_options_path = \"$work/core-options.cfg\"" "libretro_directory = \"$(dirname "$core")\"" \
            "libretro_info_path = \"$work/info\"" 'run_ahead_enabled = "true"' 'run_ahead_frames = "1"' \
            'run_ahead_secondary_instance = "false"'
        ! grep -q 'Run-Ahead unavailable' "$work/retroarch.log" || { echo "retroarch did not run ahead"; exit 1; }
        [ "$(od -An -tx1 -j16 -N8 "$work/gb-runahead.png" | tr -d ' \n')" = 00000100000000e0 ] ||
            { echo "under run-ahead the SGB border never appeared"; exit 1; }
        passed=$((passed + 1))
    fi
else
    echo "retroarch: Game Boy ROMs not found ($gbrom, $gbcrom); the Game Boy machines were not tried"
fi
echo "retroarch: $passed passed, 0 failed"
