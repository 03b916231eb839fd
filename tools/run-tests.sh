#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
#   1. the release build (engine, plug-ins, tools, tests, benchmarks) under ctest;
#   2. every test of the build without the plug-in (engine, processor core,
#      player layout, tools) under AddressSanitizer + UndefinedBehaviorSanitizer,
#      with each libFuzzer target run for a bounded time;
#   3. the engine, processor-core and processor tests under ThreadSanitizer
#      (the processor's tests drive the plug-in's own code with its loader,
#      message and audio threads). No suppressions: JUCE's own code has shown
#      no report in these tests. The sweeps of hostile values and of streamed
#      against memory renders are left to stages 1, 2 and 4;
#   4. the Windows x64 build (mingw-w64) of the deliverables and of the test
#      programs, and those tests under wine (its chain render checked against
#      the one the first stage's engine tests left), one wine process per test
#      suite.
# The sanitizer and Windows stages build only the programs their tests run
# (lumo_test_programs, cmake/BuildSets.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
fuzz_seconds=${LUMO_FUZZ_SECONDS:-30}
# The sanitizer builds keep line tables, all their reports need for file and
# line, not full debug information (a quarter of the compile time of JUCE's modules).
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG"
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG")

cmake -B build -S . -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
# The engine tests leave their chain render here; the Windows build's tests compare theirs with it.
chain_render=build/tests/chain-render-linux.f32
rm -f "$chain_render"
(cd build && ctest --output-on-failure -j"$jobs")
test -s "$chain_render"

CC=clang CXX=clang++ cmake -B build-asan -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo "${sanitizer_flags[@]}" \
    -DLUMO_BUILD_PLUGIN=OFF -DLUMO_BUILD_BENCH=OFF -DLUMO_SANITIZE=address,undefined \
    -DLUMO_FUZZ=ON -DLUMO_FUZZ_SECONDS="$fuzz_seconds"
cmake --build build-asan -j"$jobs" --target lumo_test_programs
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

CC=clang CXX=clang++ cmake -B build-tsan -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo "${sanitizer_flags[@]}" \
    -DLUMO_BUILD_BENCH=OFF -DLUMO_SANITIZE=thread
cmake --build build-tsan -j"$jobs" --target engine_tests processor_core_tests processor_tests
# The three sweeps of hostile values repeat one path per value on one thread,
# and the two sweeps of streamed against memory renders repeat the stream
# worker's one hand-over per case (other streaming tests keep it under
# ThreadSanitizer): they run in the release, ASan and Windows stages, not again
# here, where each of their hundreds of instruments costs a second.
tsan_repeats='^HostileSettings\.(EveryFloatFieldOfAFileStaysFiniteAndAfterwardsACleanInstrumentPlaysClean|EveryEffectFieldStaysFiniteWithEveryStageOn)$'
tsan_repeats+='|^HostileHostState\.EveryRestoredFloatStaysFiniteAndACleanStateAfterwardsPlaysClean$'
tsan_repeats+='|^Streaming\.(LoopedNotesMatchMemoryAcrossTheSeamAndTheCrossfade|NotesStartingPastFrameZeroReadTheFrameBeforeTheStartLikeMemory)$'
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$jobs" -L '^(engine|core|processor)$' \
    -E "$tsan_repeats")
LUMO_WINDOWS_BENCH=OFF tools/build-windows.sh lumo_test_programs lumo_plugin_VST3 lumo_plugin_VST plughost \
    vyxinfo vyxrender
LUMO_OTHER_CHAIN_RENDER="Z:$PWD/$chain_render" tools/test-windows.sh
echo "all tests passed"
