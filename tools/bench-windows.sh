#!/usr/bin/env bash
# The benchmarks, Linux and the Windows build under wine, in one short table.
# Builds bench_Voices, bench_Convolution, bench_EffectChain and
# bench_InstrumentLoad natively (build/) and for Windows (build-windows/), runs
# the cases the table needs on one core (LUMO_BENCH_CPU, default 2), each
# program's cases interleaved at random over LUMO_BENCH_REPETITIONS repetitions
# (default 11) of LUMO_BENCH_MIN_TIME seconds at least (default 0.2), and prints
# figures from CPU time alone: each the median of the repetitions, each ratio
# between two cases of the same program run. The effect chain runs on the two
# builds in turn, once per repetition; its rows take each build's median.
# LUMO_JOBS: build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
cpu=${LUMO_BENCH_CPU:-2}
reps=${LUMO_BENCH_REPETITIONS:-11}
min_time=${LUMO_BENCH_MIN_TIME:-0.2}
benches=(bench_Voices bench_Convolution bench_EffectChain bench_InstrumentLoad)
if [ ! -f build/CMakeCache.txt ]; then
    cmake -B build -S . -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build build -j"${LUMO_JOBS:-$(nproc)}" --target "${benches[@]}" > /dev/null
LUMO_WINDOWS_BENCH=ON tools/build-windows.sh "${benches[@]}" > /dev/null
export WINEPREFIX=$PWD/build-windows/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wineserver -p 120 > /dev/null 2>&1 || true
wineboot -i > /dev/null 2>&1

# run ON BENCH OUT [ARG...]: one run of BENCH on the core, native (ON=linux) or
# under wine (ON=windows), its JSON in $work/OUT.json; its messages shown if it fails.
run() {
    local on=$1 bench=$2 out=$3
    shift 3
    local cmd=(build/bench/$bench) json=$work/$out.json
    if [ "$on" = windows ]; then
        cmd=(wine build-windows/bench/$bench.exe)
        json=Z:$json
    fi
    if ! taskset -c "$cpu" "${cmd[@]}" --benchmark_out_format=json --benchmark_out="$json" "$@" \
        > /dev/null 2> "$work/$out.err"; then
        echo "$bench failed on $on:" >&2
        cat "$work/$out.err" >&2
        exit 1
    fi
}

# Google Benchmark's JSON (one key per line) to "ON<TAB>name<TAB>ns of CPU time per
# iteration", one line per repetition, and "ON<TAB>name:counter<TAB>value" for the
# memory counter.
records() {
    tr -d '\r' < "$work/$2.json" | awk -v on="$1" '
        /^ *"name": / { name = $0; sub(/^ *"name": "/, "", name); sub(/",?$/, "", name) }
        /^ *"run_type": / { type = $2; gsub(/[",]/, "", type) }
        /^ *"cpu_time": / { cpu = $2; sub(/,$/, "", cpu) }
        /^ *"time_unit": / && type == "iteration" {
            unit = $2; gsub(/[",]/, "", unit)
            f = unit == "us" ? 1e3 : unit == "ms" ? 1e6 : unit == "s" ? 1e9 : 1
            printf "%s\t%s\t%.3f\n", on, name, cpu * f
        }
        /^ *"totalPerSampleData": / { v = $2; sub(/,$/, "", v); printf "%s\t%s:totalPerSampleData\t%s\n", on, name, v }'
}

repeat=(--benchmark_min_time="$min_time" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true)
voices='^Voices/High/NonUnity/(Memory|Streaming|Memory/LFO)/(AVX2|SSE2)/128$|^FluidSynth/128$'
convolution='^Convolution/(BuiltIn|BuiltIn/Sse2|FftwUniform)$|^RealFft/(R4|R4Sse2|FftwDouble)/(256|8192)$'
for on in linux windows; do
    run $on bench_Voices voices.$on --benchmark_filter="$voices" "${repeat[@]}"
    run $on bench_Convolution convolution.$on --benchmark_filter="$convolution" "${repeat[@]}"
    run $on bench_InstrumentLoad load.$on --benchmark_filter='^BM_LoadSharedFiles/'
    for out in voices convolution load; do
        records $on $out.$on >> "$work/all"
    done
done
# The chain on the two builds in turn: each run's CPU time is one repetition.
for i in $(seq "$reps"); do
    for on in linux windows; do
        run $on bench_EffectChain chain --benchmark_filter='^EffectChain/AllOn$' --benchmark_min_time="$min_time"
        records $on chain >> "$work/all"
    done
done
wineserver -k > /dev/null 2>&1 || true

# "-" where a build lacks a case (FluidSynth and FFTW are in the Linux build only).
awk -F'\t' '
    { key = $1 "|" $2; n[key]++; v[key, n[key]] = $3 }
    # The median of a case (0: none); its spread, (max - min) / median, widens the row'"'"'s spread[on].
    function median(on, name,    key, k, i, j, t, m) {
        key = on "|" name
        k = n[key]
        if (k == 0) return 0
        for (i = 1; i <= k; ++i) s[i] = v[key, i]
        for (i = 2; i <= k; ++i) for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
        m = k % 2 ? s[(k + 1) / 2] : (s[k / 2] + s[k / 2 + 1]) / 2
        if (k > 1 && m > 0 && (s[k] - s[1]) / m >= spread[on]) spread[on] = (s[k] - s[1]) / m
        return m
    }
    function fmt(x) { return x > 0 ? sprintf("%.2f", x) : "-" }
    function whole(x) { return x > 0 ? sprintf("%.0f", x) : "-" }
    function quotient(on, a, b,    x, y) {
        if (!n[on "|" a] || !n[on "|" b]) return 0
        x = median(on, a)
        y = median(on, b)
        return x > 0 && y > 0 ? x / y : 0
    }
    # ns per stereo voice-sample: 128 voices, blocks of 512 frames.
    function voice(on, form, source) { return median(on, "Voices/High/NonUnity/" source "/" form "/128") / (128 * 512) }
    # A cell of two figures: the AVX2 form, then the SSE2 form (memory: int16, then float).
    function pair(a, b) { return a > 0 || b > 0 ? fmt(a) " / " fmt(b) : "-" }
    function percent(on) { return on in spread ? sprintf("%.0f %%", 100 * spread[on]) : "-" }
    # The cells are computed before the call, so spread holds the row'"'"'s cases.
    function row(what, linux, windows, target,    width) {
        width = ("linux" in spread) || ("windows" in spread) ? percent("linux") " / " percent("windows") : ""
        printf "| %s | %s | %s | %s | %s |\n", what, linux, windows, width, target
        delete spread
    }
    function voices(what, source, target) {
        row(what, pair(voice("linux", "AVX2", source), voice("linux", "SSE2", source)),
            pair(voice("windows", "AVX2", source), voice("windows", "SSE2", source)), target)
    }
    function fluid(on) {
        return pair(quotient(on, "FluidSynth/128", "Voices/High/NonUnity/Memory/AVX2/128"),
            quotient(on, "FluidSynth/128", "Voices/High/NonUnity/Memory/SSE2/128"))
    }
    function conv(on) {
        return pair(quotient(on, "Convolution/BuiltIn", "Convolution/FftwUniform"),
            quotient(on, "Convolution/BuiltIn/Sse2", "Convolution/FftwUniform"))
    }
    function fft(on, size) {
        return pair(quotient(on, "RealFft/R4/" size, "RealFft/FftwDouble/" size),
            quotient(on, "RealFft/R4Sse2/" size, "RealFft/FftwDouble/" size))
    }
    function memory(on) {
        return pair(median(on, "BM_LoadSharedFiles/1/iterations:3:totalPerSampleData"),
            median(on, "BM_LoadSharedFiles/0/iterations:3:totalPerSampleData"))
    }
    END {
        print "| CPU time; \"a / b\": AVX2 / SSE2 form | Linux | Windows build under wine | spread, Linux / Windows | target |"
        print "|---|---|---|---|---|"
        voices("voices, High, non-unity pitch, from memory: ns per sample", "Memory", "<= 3.0")
        voices("the same streamed: ns per sample", "Streaming", "<= 3.5")
        voices("the same from memory, LFO on the pitch: ns per sample", "Memory/LFO", "<= 4.0")
        row("FluidSynth / engine, the same notes", fluid("linux"), fluid("windows"), ">= 3.5")
        row("zero-latency convolver / FFTW uniform partitions", conv("linux"), conv("windows"), "<= 1.0")
        row("R4 real FFT / FFTW double, 256", fft("linux", 256), fft("windows", 256), "<= 1.5")
        row("R4 real FFT / FFTW double, 8192", fft("linux", 8192), fft("windows", 8192), "<= 1.5")
        # An iteration is 4096 frames.
        linux = median("linux", "EffectChain/AllOn") / 4096
        windows = median("windows", "EffectChain/AllOn") / 4096
        row("effect chain, every stage on: ns per frame", whole(linux), whole(windows), "<= 280")
        row("effect chain: Windows build / Linux", "", fmt(linux > 0 ? windows / linux : 0), "<= 1.2")
        row("16 shared files: memory / sample data, int16 / float", memory("linux"), memory("windows"), "<= 1.25")
        print "\nMedians of " '"$reps"' " repetitions (the effect chain: runs of each build in turn); spread: the widest"
        print "(max - min) / median of the cases in the row."
    }' "$work/all"
