#!/usr/bin/env bash
# The benchmarks: builds bench_Voices and bench_Convolution natively (build/) and
# for Windows (build-windows/, with its benchmarks), runs each once natively and
# once under wine, prints every benchmark found in both with its CPU time per
# iteration on Linux and on Windows and their ratio (Windows / Linux), then a
# short table of ratios, each against a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
min_time=${LUMO_BENCH_MIN_TIME:-0.05}
if [ ! -f build/CMakeCache.txt ]; then
    cmake -B build -S . -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build build -j"$(nproc)" --target bench_Voices bench_Convolution > /dev/null
LUMO_WINDOWS_BENCH=ON tools/build-windows.sh > /dev/null
export WINEPREFIX=$PWD/build-windows/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wineserver -p 120 > /dev/null 2>&1 || true
wineboot -i > /dev/null 2>&1

# Google Benchmark's JSON (one key per line) to "name<TAB>ns of CPU time per iteration".
to_ns() {
    tr -d '\r' | awk '
        /^ *"name": / { name = $0; sub(/^ *"name": "/, "", name); sub(/",?$/, "", name) }
        /^ *"cpu_time": / { cpu = $2; sub(/,$/, "", cpu) }
        /^ *"time_unit": / {
            unit = $2; gsub(/[",]/, "", unit)
            f = unit == "us" ? 1e3 : unit == "ms" ? 1e6 : unit == "s" ? 1e9 : 1
            printf "%s\t%.1f\n", name, cpu * f
        }'
}

for bench in bench_Voices bench_Convolution; do
    build/bench/$bench --benchmark_min_time="$min_time" --benchmark_out_format=json \
        --benchmark_out="$work/$bench.linux.json" > /dev/null 2>&1
    wine build-windows/bench/$bench.exe --benchmark_min_time="$min_time" --benchmark_out_format=json \
        --benchmark_out="Z:$work/$bench.windows.json" > /dev/null 2>&1
    to_ns < "$work/$bench.linux.json" > "$work/$bench.linux"
    to_ns < "$work/$bench.windows.json" > "$work/$bench.windows"
    echo "$bench: CPU time per iteration, Linux native and Windows build under wine"
    awk -F'\t' 'NR == FNR { linux[$1] = $2; next }
        ($1 in linux) {
            if (!header++) printf "%-48s %14s %14s %8s\n", "benchmark", "Linux ns", "Windows ns", "ratio"
            printf "%-48s %14.1f %14.1f %8.2f\n", $1, linux[$1], $2, (linux[$1] > 0 ? $2 / linux[$1] : 0)
        }' "$work/$bench.linux" "$work/$bench.windows"
    echo
done
wineserver -k > /dev/null 2>&1 || true

# The short table: each ratio is the reference's time over ours in the same
# run (above 1: ours is faster); "-" where that build has no such reference.
cat "$work"/bench_Voices.linux "$work"/bench_Convolution.linux | sed 's/^/linux\t/' > "$work/all"
cat "$work"/bench_Voices.windows "$work"/bench_Convolution.windows | sed 's/^/windows\t/' >> "$work/all"
awk -F'\t' '
    { t[$1 "|" $2] = $3 }
    function ratio(on, reference, ours) {
        if (!((on "|" reference) in t) || !((on "|" ours) in t) || t[on "|" ours] <= 0) return "-"
        return sprintf("%.2f", t[on "|" reference] / t[on "|" ours])
    }
    function row(what, reference, ours) {
        printf "| %s | %s | %s |\n", what, ratio("linux", reference, ours), ratio("windows", reference, ours)
    }
    END {
        print "| ratio (reference / ours, CPU time) | Linux | Windows build under wine |"
        print "|---|---|---|"
        row("256 voices: FluidSynth / engine", "FluidSynth/256", "Voices/High/NonUnity/Memory/256")
        row("convolution: direct FIR / ours", "Convolution/DirectFir", "Convolution/BuiltIn")
        row("convolution: FFT of every block / ours", "Convolution/EveryBlockFft", "Convolution/BuiltIn")
        row("convolution: FFTW, uniform partitions / ours", "Convolution/FftwUniform", "Convolution/BuiltIn")
        row("real FFT of 8192: FFTW double / ours", "RealFft/FftwDouble/8192", "RealFft/R4/8192")
    }' "$work/all"
