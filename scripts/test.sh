#!/usr/bin/env bash
# Sets up, builds the release and the sanitizer trees, and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVRIK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Fuzz targets (libFuzzer, clang), each run for a bounded time: a crash, leak or hang fails the run.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
fuzz_seconds=${TOVRIK_FUZZ_SECONDS:-20}
for target in state rom cheat; do
    echo "fuzz: $target for ${fuzz_seconds}s"
    build-fuzz/fuzz/fuzz_"$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=0 2>&1 | tail -n 2
done
echo "fuzz: 3 passed, 0 failed"
