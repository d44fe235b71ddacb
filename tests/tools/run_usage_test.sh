#!/usr/bin/env bash
# scripts/run.sh answers a command line it cannot use with a line saying why, its usage and status 2, and a
# ROM it cannot read with status 4, before it sets up or builds anything; a request for help gets its usage
# and status 0. A run that stops early leaves no picture or sound of an earlier run behind in out/.
# The script runs as a copy in a scratch checkout with nothing else in it: any of these cases that went on
# to the set-up would fail there in another way, and the real checkout's out/ is left alone.
set -uo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/out"
cp "$(dirname "$0")/../../scripts/run.sh" "$scratch/scripts/run.sh"
run=$scratch/scripts/run.sh
fail=0
check() { # STATUS FIRST-LINE-PATTERN ARGUMENTS...
    local want=$1 pattern=$2 out status
    shift 2
    echo old > "$scratch/out/last.png"
    echo old > "$scratch/out/sound.wav"
    out=$(bash "$run" "$@" 2>&1)
    status=$?
    if [ "$status" -ne "$want" ] || [[ ${out%%$'\n'*} != $pattern ]]; then
        echo "run.sh $*: status $status (want $want), output: $out"
        fail=1
    fi
    if [ "$want" -ne 0 ] && { [ -e "$scratch/out/last.png" ] || [ -e "$scratch/out/sound.wav" ]; }; then
        echo "run.sh $*: stopped with status $status and left the earlier run's outputs in out/"
        fail=1
    fi
}
check 2 "run: --frames needs a number*" --frames
check 2 "run: --frames ten: not a number*" --frames ten
check 2 "run: --frames -5: not a number*" --frames -5
check 2 "run: --frames abc: not a number*" --frames abc
check 2 "run: --frames 0: runs no frame*" --frames 0
check 2 "run: --frames 00: runs no frame*" --frames 00
check 2 "run: one ROM at a time*" one.gba two.gba
check 2 "run: unknown option --speed*" --speed 2
check 4 "run: ROM not found: /nonexistent-tovrik/x.gba" /nonexistent-tovrik/x.gba --frames 5
check 4 "run: cannot read the ROM /tmp: it is a folder" /tmp
check 0 "usage:*" --help
exit "$fail"
