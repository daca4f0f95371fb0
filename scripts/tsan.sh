#!/usr/bin/env bash
# Opt-in, not part of the CI run (it compiles JUCE again): the tests of the analysis and
# capture threads, and of the update checker's worker and deadline threads, under
# ThreadSanitizer, in a clang build of their own. Extra arguments go to the first test
# executable (for example another --gtest_filter).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tsan"
jobs="${VLK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVLK_SANITIZE=thread -DVLK_BUILD_PLUGIN=OFF -DVLK_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$jobs" --target vlk_tests vlk_update_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/vlk_tests" \
    --gtest_filter='AnalysisEngine*:VoiceCapture*:AnalysisResults*:ReferenceReader*' "$@"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/tests/vlk_update_tests"
