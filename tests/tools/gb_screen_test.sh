#!/bin/sh
# Runs a Game Boy test ROM of the shared folder headless and compares its last frame with the reference
# picture its suite ships. Skips (status 77, with the reason) where the ROM is not there; under CI=true,
# where the shared folder is expected, that fails instead.
# Usage: gb_screen_test.sh SHARED SOURCE HEADLESS CORE PNGDIFF ROM PICTURE OUT FRAMES [RUN OPTIONS] [DIFF OPTIONS]
#   SHARED is the folder the build was configured with; TOVRIK_SHARED_DIR, when set, names another (a
#   relative one counts from the checkout, SOURCE). ROM and PICTURE are below its testroms/ folder.
shared=$1 source=$2 headless=$3 core=$4 pngdiff=$5 rom=$6 picture=$7 out=$8 frames=$9
run_options=${10:-} diff_options=${11:-}
case ${TOVRIK_SHARED_DIR:-} in
    "") ;;
    /*) shared=$TOVRIK_SHARED_DIR ;;
    *) shared=$source/$TOVRIK_SHARED_DIR ;;
esac
if [ ! -f "$shared/testroms/$rom" ]; then
    if [ -d "$shared" ]; then
        why="not in the shared folder: $shared/testroms/$rom"
    else
        why="needs the shared folder, not found at $shared (TOVRIK_SHARED_DIR sets another)"
    fi
    [ "${CI:-}" = true ] && { echo "$why"; exit 1; }
    echo "skipped: $why"
    exit 77
fi
# The option lists are split into words on purpose.
# shellcheck disable=SC2086
"$headless" --core "$core" --rom "$shared/testroms/$rom" --frames "$frames" $run_options --png "$out" >/dev/null &&
    "$pngdiff" $diff_options "$out" "$shared/testroms/$picture"
