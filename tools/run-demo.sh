#!/usr/bin/env bash
# The main job: installs what the build needs, builds everything, makes the
# demo instrument from synthesized sounds and prints what the engine loads from it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -B build -S . -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
mkdir -p out/demo
build/tools/make-demo out/demo
build/tools/vyxinfo out/demo/Demo.vyx
