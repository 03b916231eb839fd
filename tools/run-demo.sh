#!/usr/bin/env bash
# The main job: installs what the build needs, builds everything, makes the
# demo instrument from synthesized sounds, prints what the engine loads from
# it, renders it through the engine alone with a short MIDI file, installs both
# plug-ins for this user (~/.vst3/Gorvane.vst3 and ~/.vst/Gorvane.so, each with
# the demo instrument in its instrument folder) and plays the same MIDI file
# through the installed VST3 with plughost into out/demo/demo-vst3.wav
# (32 channels: the sixteen stereo outputs), then opens the installed VST3's
# editor on an Xvfb display of its own while the MIDI file plays and writes
# what the window shows to out/demo/editor.png. Then it cross-builds the Windows
# x64 plug-ins, tools and tests into build-windows/ (tools/build-windows.sh) and
# runs bench_Voices and bench_Convolution natively and under wine side by side.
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

# Install: each plug-in's instrument folder sits beside it, named after it.
artefacts=build/processor/lumo_plugin_artefacts/Release
vst3_dir="$HOME/.vst3"
vst_dir="$HOME/.vst"
mkdir -p "$vst3_dir" "$vst_dir"
rm -rf "$vst3_dir/Gorvane.vst3"
cp -R "$artefacts/VST3/Gorvane.vst3" "$vst3_dir/"
cp "$artefacts/VST/Gorvane.so" "$vst_dir/"
build/tools/make-demo "$vst3_dir/Gorvane.instruments" > /dev/null
build/tools/make-demo "$vst_dir/Gorvane.instruments" > /dev/null
echo "installed $vst3_dir/Gorvane.vst3 and $vst_dir/Gorvane.so with their instrument folders"

# Render through the installed VST3. A settings file of the demo's own, so that
# a folder chosen earlier in a real host does not replace the demo's.
XDG_CONFIG_HOME="$PWD/out/demo/config" build/tools/plughost/plughost_artefacts/Release/plughost render \
    "$vst3_dir/Gorvane.vst3" --midi out/demo/Demo.mid --out out/demo/demo-vst3.wav --settle 2 --tail 2
echo "rendered out/demo/demo-vst3.wav"

# The editor of the installed VST3 with the demo instrument's own player, the
# MIDI file playing (keys lit, meters moving), pictured after 3 seconds.
XDG_CONFIG_HOME="$PWD/out/demo/config" tools/with-xvfb.sh build/tools/plughost/plughost_artefacts/Release/plughost \
    editor "$vst3_dir/Gorvane.vst3" --midi out/demo/Demo.mid --seconds 3 --out out/demo/editor.png
echo "pictured the editor in out/demo/editor.png"

# The Windows x64 deliverables, cross-built with mingw-w64.
tools/build-windows.sh
win_artefacts=build-windows/processor/lumo_plugin_artefacts/Release
echo "Windows plug-ins: $win_artefacts/VST3/Gorvane.vst3 and $win_artefacts/VST/Gorvane.dll"
echo "Windows tools: build-windows/tools/vyxinfo.exe, build-windows/tools/vyxrender.exe and" \
    "build-windows/tools/plughost/plughost_artefacts/Release/plughost.exe"
tools/bench-windows.sh
