#!/usr/bin/env bash
# scripts/run.sh answers a command line it cannot use with its usage and status 2, before it sets up or
# builds anything, and a request for help with its usage and status 0.
set -uo pipefail
run=$(dirname "$0")/../../scripts/run.sh
fail=0
check() { # STATUS ARGUMENTS...
    local want=$1 out status
    shift
    out=$(bash "$run" "$@" 2>&1)
    status=$?
    if [ "$status" -ne "$want" ] || [[ $out != usage:* ]]; then
        echo "run.sh $*: status $status (want $want), output: $out"
        fail=1
    fi
}
check 2 --frames
check 2 --frames ten
check 2 --frames -5
check 2 one.gba two.gba
check 2 --speed 2
check 0 --help
exit "$fail"
