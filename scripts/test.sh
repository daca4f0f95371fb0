#!/usr/bin/env bash
# Sets everything up, checks the formatting, builds everything and runs every test. Fails when
# a file is not formatted or a test fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
source "$root/scripts/steps.sh"

step "set up" "$root/scripts/setup.sh"
step "check the formatting" "$root/scripts/format.sh" --check
step "build everything" "$root/scripts/build.sh" "$build"
step "run the tests" "$root/scripts/with-display.sh" \
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs"

# A clang build of its own with ASan and UBSan that compiles only what it runs (fuzz/CMakeLists.txt):
# bounded libFuzzer runs of the preset reader, the saved state reader, the update answer reader
# and the audio file opener over their seed corpora, and the tests of the chain, the analysis,
# the processor, the presets and the update checker.
fuzz_build="$root/build-fuzz"
step "build the fuzz targets" env CC=clang CXX=clang++ "$root/scripts/build.sh" "$fuzz_build" \
    -DVLK_BUILD_FUZZ=ON -DVLK_BUILD_TESTS=ON -DVLK_BUILD_BENCH=OFF -DVLK_BUILD_PLUGIN=OFF \
    -- ostrel_preset_reader_fuzz vlk_state_reader_fuzz ostrel_update_answer_fuzz vlk_audio_file_fuzz
step "run the fuzz targets" ctest --test-dir "$fuzz_build" -L fuzz --output-on-failure
step "build the tests with ASan and UBSan" cmake --build "$fuzz_build" --parallel "$jobs" \
    --target vlk_tests vlk_update_tests
step "run the tests under ASan and UBSan" "$root/scripts/with-display.sh" \
    ctest --test-dir "$fuzz_build" -L '^vlk_(update_)?tests$' --output-on-failure --parallel "$jobs"
