#!/usr/bin/env bash
# The main command: installs what the build needs, builds the plug-ins and the
# tools, makes the demo instrument, installs both plug-ins with it for the
# account that runs it (~/.vst3/Gorvane.vst3 and ~/.vst/Gorvane.so, each with
# its instrument folder), renders the demo with the engine alone
# (out/demo/Demo.wav: all 32 outputs as float; out/demo/Demo-mix.wav: a stereo
# 16-bit mix) and through the installed VST3 (out/demo/demo-vst3.wav), pictures
# the VST3's editor while the demo plays (out/demo/editor.png) and cross-builds
# the Windows plug-ins. Each step's output goes to out/demo/log/; the command
# ends with a short summary. A re-run redoes only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
out=out/demo
logs=$out/log
mkdir -p "$logs"

# step NAME COMMAND...: runs the command with its output in the step's log;
# a failure shows the log's end.
step() {
    local name=$1
    shift
    echo "-- $name"
    if ! "$@" > "$logs/$name.log" 2>&1; then
        echo "failed: $name (the whole output: $logs/$name.log)" >&2
        tail -n 20 "$logs/$name.log" >&2
        return 1
    fi
}

# stale TARGET DEPENDENCY...: true when the target is missing or older than one of them.
stale() {
    local target=$1
    shift
    [ -e "$target" ] || return 0
    for dependency in "$@"; do
        [ "$dependency" -nt "$target" ] && return 0
    done
    return 1
}

# install_copy SOURCE DESTINATION: copies a file or folder unless the copy is already the same.
install_copy() {
    if ! diff -rq "$1" "$2" > /dev/null 2>&1; then
        rm -rf "$2"
        cp -R "$1" "$2"
    fi
}

step packages tools/deps.sh
if [ ! -f build/CMakeCache.txt ]; then
    step configure cmake -B build -S . -DCMAKE_BUILD_TYPE=Release
fi
step build cmake --build build -j"$(nproc)" --target lumo_demo

tools=build/tools
plughost=$tools/plughost/plughost_artefacts/Release/plughost
artefacts=build/processor/lumo_plugin_artefacts/Release
vst3_module=$artefacts/VST3/Gorvane.vst3/Contents/x86_64-linux/Gorvane.so

# The demo instrument, its MIDI file, and what the engine holds of it.
if stale $out/instrument/Demo.vyx $tools/make-demo; then
    rm -rf $out/instrument
    step instrument $tools/make-demo $out/instrument
fi
if stale $out/Demo.mid $tools/make-demo-midi; then
    step midi $tools/make-demo-midi $out/Demo.mid
fi
if stale $out/Demo.json $tools/vyxinfo $out/instrument/Demo.vyx; then
    $tools/vyxinfo $out/instrument/Demo.vyx > $out/Demo.json 2> "$logs/vyxinfo.log"
fi

# Renders through the engine alone: every output, and a stereo mix any player opens.
if stale $out/Demo.wav $tools/vyxrender $out/instrument/Demo.vyx $out/Demo.mid; then
    step render $tools/vyxrender $out/instrument/Demo.vyx $out/Demo.mid $out/Demo.wav
fi
if stale $out/Demo-mix.wav $tools/vyxrender $out/instrument/Demo.vyx $out/Demo.mid; then
    step render-mix $tools/vyxrender $out/instrument/Demo.vyx $out/Demo.mid $out/Demo-mix.wav --channels 2 --bits 16
fi

# Install: each plug-in's instrument folder sits beside it, named after it.
vst3_dir="$HOME/.vst3"
vst_dir="$HOME/.vst"
mkdir -p "$vst3_dir" "$vst_dir"
install_copy "$artefacts/VST3/Gorvane.vst3" "$vst3_dir/Gorvane.vst3"
install_copy "$artefacts/VST/Gorvane.so" "$vst_dir/Gorvane.so"
install_copy $out/instrument "$vst3_dir/Gorvane.instruments"
install_copy $out/instrument "$vst_dir/Gorvane.instruments"

# The installed VST3 playing the demo, and its editor pictured while it plays. A
# settings file of the demo's own, so that a folder chosen earlier in a real
# host does not replace the demo's.
export XDG_CONFIG_HOME="$PWD/$out/config"
if stale $out/demo-vst3.wav "$vst3_module" $plughost $out/instrument/Demo.vyx $out/Demo.mid; then
    step render-vst3 $plughost render "$vst3_dir/Gorvane.vst3" --midi $out/Demo.mid --out $out/demo-vst3.wav \
        --settle 2 --tail 2 --channels 2 --bits 16
fi
if stale $out/editor.png "$vst3_module" $plughost $out/instrument/Demo.vyx $out/Demo.mid; then
    step editor tools/with-xvfb.sh $plughost editor "$vst3_dir/Gorvane.vst3" --midi $out/Demo.mid --seconds 3 \
        --out $out/editor.png
fi
unset XDG_CONFIG_HOME

# The Windows x64 deliverables, cross-built with mingw-w64 (the benchmarks are
# tools/bench-windows.sh's).
windows=ok
echo "   The Linux plug-ins are installed and ready for a DAW now (rescan its plug-ins)."
if [ ! -f build-windows/CMakeCache.txt ]; then
    echo "   The Windows cross-build comes last: the first time it builds its libraries and"
    echo "   every program, about 20 minutes on six cores (longer on fewer), with no output"
    echo "   meanwhile (its log: $logs/windows.log). A re-run takes seconds."
fi
step windows env LUMO_WINDOWS_BENCH=OFF tools/build-windows.sh || windows=failed
win_artefacts=build-windows/processor/lumo_plugin_artefacts/Release

echo
echo "Lumo62 is built and installed for $(id -un) (in $HOME):"
echo "  VST3 plug-in $vst3_dir/Gorvane.vst3, its instruments in $vst3_dir/Gorvane.instruments"
echo "  VST2 plug-in $vst_dir/Gorvane.so, its instruments in $vst_dir/Gorvane.instruments"
echo "Demo instrument: $out/instrument/Demo.vyx (what the engine holds of it: $out/Demo.json)"
echo "Demo renders: $out/Demo-mix.wav (stereo, 16-bit), $out/Demo.wav (all 32 outputs, float),"
echo "  $out/demo-vst3.wav (through the installed VST3, stereo, 16-bit)"
echo "Editor picture: $out/editor.png"
if [ $windows = ok ]; then
    echo "Windows plug-ins: $win_artefacts/VST3/Gorvane.vst3 and $win_artefacts/VST/Gorvane.dll"
else
    echo "Windows plug-ins: the cross-build failed, see $logs/windows.log"
fi
echo "In a DAW: rescan plug-ins, then add the instrument \"Lumo62\" (Zyq) to a MIDI track; it plays the Demo."
echo "Each step's output: $logs/ (done in $((SECONDS - started)) s)"
[ $windows = ok ]
