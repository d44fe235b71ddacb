#!/usr/bin/env bash
# Sets up, builds the release and sanitizer trees and runs every test in both (the release tests a second
# time as a clone without the shared folder sees them), cross-builds for 32-bit ARM
# (armhf) and runs its unit tests and a few whole-ROM tests under qemu-arm, checks that armhf writes the same
# state images and battery saves as this machine, then runs each fuzz target for a bounded time. Prints one
# line per phase with its time, and ends with what the tests and fuzzers did and the totals. Stops at the
# first phase that fails; the exit status says whether all passed.
# Environment: TOVRIK_JOBS, TOVRIK_FUZZ_SECONDS, TOVRIK_SHARED_DIR, CI (see docs/development.md).
set -euo pipefail
export LC_NUMERIC=C
cd "$(dirname "$0")/.."
jobs=${TOVRIK_JOBS:-$(nproc)}
fuzz_seconds=${TOVRIK_FUZZ_SECONDS:-20}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "test: TOVRIK_JOBS must be a positive number" >&2; exit 2; }
[[ $fuzz_seconds =~ ^[0-9]+$ ]] || { echo "test: TOVRIK_FUZZ_SECONDS must be a number" >&2; exit 2; }
summary=() # lines for the closing summary, added by the phases

now_ms() { date +%s%3N; }
duration() { # MILLISECONDS -> 1m23.4s
    local ms=$1
    if [ "$ms" -ge 60000 ]; then
        printf '%dm%04.1fs' $((ms / 60000)) "$(((ms % 60000) / 100))e-1"
    else
        printf '%.1fs' "$((ms / 100))e-1"
    fi
}

build_tree() { # DIR [cmake arguments]: every tree the tests build fails on a compiler warning
    local dir=$1
    shift
    cmake -S . -B "$dir" -DTOVRIK_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
}

skip_reasons() { # JUNIT: one line per skipped test, its reason; missing test ROMs by suite folder
    # CTest's JUnit report keeps each skipped case's ("notrun") output, where the reason is the line after
    # GoogleTest's "Skipped" or one starting "skipped:". A skip that gives none says so, so it shows.
    awk '
        function close_case() { if (skip && !reasons) print "no reason given"; skip = 0 }
        /<testcase / { close_case(); skip = ($0 ~ /status="notrun"/); reasons = 0; next_is_reason = 0 }
        /<\/testcase>/ { close_case() }
        !skip { next }
        { sub(/^[ \t]*<system-out>/, "") }
        next_is_reason { print; reasons++; next_is_reason = 0; next }
        /: Skipped$/ { next_is_reason = 1; next }
        /^skipped: / { sub(/^skipped: /, ""); print; reasons++ }
        END { close_case() }
    ' "$1" | sed 's/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' |
        sed 's|^\(not in the shared folder: .*/testroms/[^/]*\)/.*|\1/ (some of its test ROMs)|'
}

run_tests() { # DIR LABEL [CTEST ARGUMENTS]: runs the tree's tests; counts and skip reasons go to the summary
    local dir=$1 label=$2 status=0 xml
    shift 2
    xml=$(echo "$label" | tr -cs 'A-Za-z0-9\n' '-').xml # one report per label: "tests.xml", "no-shared-tests.xml"
    rm -f "$dir/$xml"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --output-junit "$xml" "$@" || status=$?
    [ -f "$dir/$xml" ] || return 1
    # CTest's JUnit report: its first element counts the tests.
    local total failed skipped
    count() { sed -n "s/^[[:space:]]*$1=\"\([0-9]*\)\".*/\1/p" "$dir/$xml" | head -n 1; }
    total=$(count tests)
    failed=$(count failures)
    skipped=$(count skipped)
    summary+=("$(printf '%-18s %d ran: %d passed, %d failed, %d skipped' "$label" \
        $((total - skipped)) $((total - skipped - failed)) "$failed" "$skipped")")
    local reasons
    reasons=$(skip_reasons "$dir/$xml" | sort | uniq -c | sort -rn | sed 's/^ *\([0-9]*\) /\1 skipped: /')
    if [ -n "$reasons" ]; then
        while IFS= read -r line; do summary+=("    $line"); done <<<"$reasons"
    fi
    return "$status"
}

no_shared_tests() { # the test tree as a clone without the shared folder sees it: nothing may fail
    # The tests read TOVRIK_SHARED_DIR when they run, so the same build looks for a folder that is not
    # there. CI=true would turn each skip into a failure; here the folder is missing on purpose. The name
    # stands beside the real one and says so in each skip reason.
    local missing
    missing=$(cd .. && pwd)/no-shared-folder
    if [ -e "$missing" ]; then
        echo "test: $missing exists, but the no-shared run needs a folder name that is not there" >&2
        return 1
    fi
    CI="" TOVRIK_SHARED_DIR=$missing run_tests build "no-shared tests"
}

format_check() { # every C and C++ source laid out as .clang-format says; prints the places that drift
    local files=()
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
    else
        mapfile -t files < <(find src tests tools fuzz demo -name '*.cpp' -o -name '*.h' -o -name '*.c')
    fi
    clang-format --dry-run --Werror "${files[@]}"
}

sanitizer_tests() { # a sanitizer report ends the test that made it
    local status=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        run_tests build-asan "sanitizer tests" || status=$?
    left_out build-asan
    return "$status"
}

left_out() { # DIR: a summary line for each test of the release tree that DIR does not have, with the reason
    local names=() name reason
    test_names() { ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: *\([^ ]*\).*/\1/p' | sort; }
    mapfile -t names < <(comm -23 <(test_names build) <(test_names "$1"))
    for name in "${names[@]}"; do
        case $name in
        Frontend.RetroArchRunsTheCore)
            reason="RetroArch, built without the sanitizer runtime, cannot load a core that needs it" ;;
        *) reason="no reason recorded in scripts/test.sh" ;;
        esac
        summary+=("    1 not in this tree: $name ($reason)")
    done
}

# The armhf tree runs under qemu-arm: every unit test, and of the whole-ROM tests (the ROM suites below, many
# times slower there and all run natively) a few per machine part. Left out: the tests that start a fresh
# copy of the test program (re-executing an ARM program needs the host kernel to know it).
armhf_rom_suites=(GbSystemMicrotest GbSystemMicrotestOnColor GbSystemRamRom GbSystemRamRomOwnOutput
    GbSystemSerialRom GbSystemScreenRom GbaStateReplay GbaSystemJsmolkaRom GbaSystemLadystarbreezeRom
    GbaSystemBatterySave GbaRenderRoms ThumbTestRom ArmBlockTestRom GbScreens GbStateReplay GbStateExact)
armhf_rom_set=(
    'ArmBlockTestRom\.ArmInstructionSetPasses'
    'ThumbTestRom\.ThumbInstructionSetPasses'
    'GbaSystemLadystarbreezeRom\.DmaTestPasses'
    'GbaSystemBatterySave\..*/flash128'
    'GbaStateReplay\.EveryLoadContinuesTheRunThatWroteIt/fifo_sound'
    'GbSystemSerialRom\..*/(cpu_instrs_individual_01_special|instr_timing_instr_timing)_gb'
    'GbSystemRamRom\..*/(dmg|cgb)_sound_rom_singles_01_registers_gb'
    'GbSystemMicrotest\..*/(div_inc_timing_a|hblank_int_scx0)_gb'
    'GbScreens\.scribbl_lycscx'
)
# Sweeps that spread their cases over forked workers, which qemu-arm does not run; they run natively.
armhf_forked=('SystemFrames\.OnePictureInEveryRun' 'SystemFrames\.EveryTestRomHandsOnePicturePerRunAndResetsToAFreshLoad')
armhf_tests() {
    local suites rom_set forked
    suites=$(IFS='|' && echo "${armhf_rom_suites[*]}")
    rom_set=$(IFS='|' && echo "${armhf_rom_set[*]}")
    forked=$(IFS='|' && echo "${armhf_forked[*]}")
    run_tests build-armhf "armhf tests" -E "^($suites|GbaLoopIrqEnv)\.|^($forked)\$" &&
        run_tests build-armhf "armhf ROM tests" -R "^($rom_set)"
}

armhf_same_files() { # the same run writes the same state image and battery save on armhf as natively
    local dir=build-armhf/same-files rom frames battery name status=0 runs=0 missing=0
    mkdir -p "$dir"
    # ROM (below the test ROM folder, or a built one), frames, and whether it has a battery save.
    local cases=(
        "build/demo/demo.gba|120|no"
        "jsmolka-gba-tests/save/flash128.gba|300|yes"
        "jsmolka-gba-tests/save/sram.gba|30|yes"
        "blargg-gb-tests/dmg_sound/rom_singles/01-registers.gb|200|yes"
        "blargg-gb-tests/cgb_sound/rom_singles/01-registers.gb|200|no"
    )
    local shared=${TOVRIK_SHARED_DIR:-../shared}
    for entry in "${cases[@]}"; do
        IFS='|' read -r rom frames battery <<<"$entry"
        [[ $rom == build/* ]] || rom=$shared/testroms/$rom
        if [ ! -f "$rom" ]; then
            [ "${CI:-}" = true ] && { echo "armhf: missing $rom"; status=1; }
            missing=$((missing + 1))
            continue
        fi
        name=${rom#"$shared"/testroms/}
        name=${name//\//_}
        for arch in native armhf; do
            local program=build/tools/tovrik-headless core=build/tovrik_libretro.so
            if [ "$arch" = armhf ]; then
                program=build-armhf/tools/tovrik-headless.run core=build-armhf/tovrik_libretro.so
            fi
            local args=(--core "$core" --rom "$rom" --frames "$frames")
            args+=(--save-state "$((frames / 2)):$dir/$name.$arch.state")
            [ "$battery" = yes ] && args+=(--save-ram "$dir/$name.$arch.sav")
            if ! "$program" "${args[@]}" >"$dir/$name.$arch.out"; then
                echo "armhf: the $arch run of $name failed"
                status=1
            fi
        done
        for kind in state sav out; do
            [ "$kind" = sav ] && [ "$battery" = no ] && continue
            cmp "$dir/$name.native.$kind" "$dir/$name.armhf.$kind" || status=1
        done
        runs=$((runs + 1))
    done
    local line
    line=$(printf '%-18s %d runs compared (state image, battery save, frames)' "armhf same files" "$runs")
    [ "$missing" -eq 0 ] || line+=", $missing skipped: no ROM"
    summary+=("$line")
    return "$status"
}

fuzz_all() { # builds the libFuzzer targets and runs each for the set time; a crash, leak or hang fails
    if [ "$fuzz_seconds" -eq 0 ]; then
        summary+=("fuzzing            off (TOVRIK_FUZZ_SECONDS=0)")
        return 0
    fi
    CC=clang CXX=clang++ build_tree build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_FUZZ=ON
    local target name log runs cov status=0
    for target in build-fuzz/fuzz/fuzz_*; do
        [ -x "$target" ] || continue
        name=${target##*/fuzz_}
        log=build-fuzz/fuzz_$name.log
        echo "fuzz: $name for ${fuzz_seconds}s"
        if ! "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 >"$log" 2>&1; then
            tail -n 30 "$log"
            summary+=("fuzzing            $name FAILED (log: $log)")
            status=1
            continue
        fi
        # libFuzzer ends with "Done N runs in S second(s)"; its last status line gives the coverage.
        runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 inputs in \2 s/p' "$log")
        cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
        summary+=("$(printf 'fuzzing %-10s %s, %s edges, no crash, leak or hang' "$name" "${runs:-?}" "${cov:-cov: ?}")")
    done
    return "$status"
}

# The phases, in order: phase NAME COMMAND [ARGUMENTS...]. A new phase is one more line here.
timings=()
failed=""
started=$(now_ms)
phase() {
    local name=$1 start ms status=0
    shift
    if [ -n "$failed" ]; then
        timings+=("$(printf '%-18s not run' "$name")")
        return
    fi
    echo "== $name"
    start=$(now_ms)
    "$@" || status=$?
    ms=$(($(now_ms) - start))
    if [ "$status" -eq 0 ]; then
        timings+=("$(printf '%-18s %9s  ok' "$name" "$(duration "$ms")")")
    else
        timings+=("$(printf '%-18s %9s  FAILED' "$name" "$(duration "$ms")")")
        failed=$name
    fi
    echo "== $name: $(duration "$ms"), $([ "$status" -eq 0 ] && echo ok || echo FAILED)"
}

phase setup bash scripts/setup.sh test
phase format format_check
# The release tree is built as a user or packager most often builds it, so a warning that only the optimiser
# of a Release build finds fails here too. scripts/run.sh reuses it as it stands.
phase build build_tree build -DCMAKE_BUILD_TYPE=Release -DTOVRIK_TESTS=ON
phase tests run_tests build tests
phase "no-shared tests" no_shared_tests
phase "sanitizer build" build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVRIK_SANITIZE=ON -DTOVRIK_TESTS=ON
phase "sanitizer tests" sanitizer_tests
# The armhf tree is optimised (-O2) without debug information: a third less build time than with it.
phase "armhf build" build_tree build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DTOVRIK_TESTS=ON
phase "armhf tests" armhf_tests
phase "armhf same files" armhf_same_files
phase fuzzing fuzz_all

echo
echo "== summary"
printf '%s\n' "${summary[@]}" "${timings[@]}"
total=$(duration $(($(now_ms) - started)))
if [ -n "$failed" ]; then
    echo "test: FAILED in phase '$failed' after $total"
    exit 1
fi
echo "test: all ${#timings[@]} phases passed in $total"
