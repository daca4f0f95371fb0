#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. Fails when a test fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
jobs="$(nproc 2>/dev/null || echo 2)"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"
"$root/scripts/with-display.sh" ctest --test-dir "$build" --output-on-failure --parallel "$jobs"

# Bounded libFuzzer runs of the preset reader, the saved state reader and the update answer
# reader over their seed corpora, in a clang build of its own that compiles only what they need.
fuzz_build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVLK_BUILD_FUZZ=ON -DVLK_BUILD_TESTS=OFF -DVLK_BUILD_BENCH=OFF -DVLK_BUILD_PLUGIN=OFF
cmake --build "$fuzz_build" --parallel "$jobs" --target ostrel_preset_reader_fuzz vlk_state_reader_fuzz ostrel_update_answer_fuzz
ctest --test-dir "$fuzz_build" -L fuzz --output-on-failure
