#!/usr/bin/env bash
# The main job: installs what the build needs, builds everything, makes the
# demo instrument from synthesized sounds, prints what the engine loads from it
# and renders it with a short MIDI file into a 32-channel WAVE file.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -B build -S . -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
mkdir -p out/demo
build/tools/make-demo out/demo
build/tools/vyxinfo out/demo/Demo.vyx
build/tools/make-demo-midi out/demo/Demo.mid
build/tools/vyxrender out/demo/Demo.vyx out/demo/Demo.mid out/demo/Demo.wav
echo "rendered out/demo/Demo.wav"
