#!/usr/bin/env bash
# Builds Sorvane and runs every test (installs what a fresh Debian 12 machine lacks):
#  1. the unit, processor and VST3 host tests and the window's tests (Release); the window's tests
#     open real windows, on a private virtual display with a window manager when DISPLAY is unset
#     (scripts/with-display.sh, which ctest calls);
#  2. the engine's tests again with the plain C++ backend of its four-lane maths (only the engine
#     and its tests are compiled: the backend changes nothing above it);
#  3. the threaded tests again under ThreadSanitizer;
#  4. a bounded libFuzzer run (SORVANE_FUZZ_SECONDS, 60 by default, shared out between the fuzz
#     targets listed below) under AddressSanitizer and UndefinedBehaviorSanitizer (clang).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh

jobs=$(nproc)
fuzz_seconds=${SORVANE_FUZZ_SECONDS:-60}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== The engine's tests with the plain four-lane backend"
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_PLAIN_SIMD=ON -DSORVANE_BUILD_BENCH=OFF
cmake --build build-plain -j "$jobs" --target sorvane_engine_tests
build-plain/tests/sorvane_engine_tests

echo "== ThreadSanitizer: threaded tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE=ON -DSORVANE_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target sorvane_tests sorvane_window_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-suppressions.txt" \
    build-tsan/tests/sorvane_tests --gtest_filter='*Stress*:*Thread*:*Concurrent*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-suppressions.txt" \
    scripts/with-display.sh build-tsan/tests/sorvane_window_tests --gtest_filter='*Stress*:*Thread*:*Concurrent*'

# Every fuzz target, in one place; each one this build has gets an equal share of the fuzz time
# (a target not built here, such as one of a part not merged yet, is skipped).
fuzz_targets=(
    sorvane_fuzz_session_state     # a whole processor per input (slow: about 150 runs a second)
    sorvane_fuzz_state_xml         # the state text's nesting pre-check and the XML parser
    sorvane_fuzz_state_block       # the state block's checks and parse, the stem and mapping readers
    sorvane_fuzz_snapshot_file     # a snapshot file read from disk and parsed
    sorvane_fuzz_update_manifest   # the update manifest JSON
    sorvane_fuzz_update_state      # the update state file
)

echo "== libFuzzer: state blocks, snapshot files and the update client's files (${fuzz_seconds} s in all)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSORVANE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
    -DCMAKE_C_FLAGS="-fsanitize=address,undefined"
built_targets=()
for target in "${fuzz_targets[@]}"; do
    if ninja -C build-fuzz -t targets all | grep -q "^${target}:"; then
        built_targets+=("$target")
    else
        echo "-- no fuzz target ${target} in this build: skipped"
    fi
done
cmake --build build-fuzz -j "$jobs" --target "${built_targets[@]}"

share=$(( fuzz_seconds / ${#built_targets[@]} ))
(( share >= 1 )) || share=1
fuzz_home=$(mktemp -d)   # the processor writes factory stems into the Music folder
for target in "${built_targets[@]}"; do
    echo "-- ${target}: ${share} s"
    mkdir -p "build-fuzz/corpus/${target}"
    # The update client's documents have seeds of their own; the session's targets share theirs.
    seeds=tests/fuzz/corpus
    case "$target" in
        sorvane_fuzz_update_manifest) seeds=tests/fuzz/update-manifest-corpus ;;
        sorvane_fuzz_update_state) seeds=tests/fuzz/update-state-corpus ;;
    esac
    HOME="$fuzz_home" "build-fuzz/tests/fuzz/${target}" -max_total_time="$share" -timeout=30 -rss_limit_mb=4096 \
        "build-fuzz/corpus/${target}" "$seeds"
done
rm -rf "$fuzz_home"
