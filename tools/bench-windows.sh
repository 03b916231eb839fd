#!/usr/bin/env bash
# Runs bench_Voices and bench_Convolution once natively (build/) and once under
# wine (build-windows/), and prints each benchmark found in both with its wall time
# per iteration on Linux and on Windows and their ratio (Windows / Linux).
set -euo pipefail
cd "$(dirname "$0")/.."
min_time=${LUMO_BENCH_MIN_TIME:-0.05}
export WINEPREFIX=$PWD/build-windows/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wineserver -p 120 > /dev/null 2>&1 || true
wineboot -i > /dev/null 2>&1

# Google Benchmark's JSON (one key per line) to "name<TAB>ns of wall time per iteration".
to_ns() {
    tr -d '\r' | awk '
        /^ *"name": / { name = $0; sub(/^ *"name": "/, "", name); sub(/",?$/, "", name) }
        /^ *"real_time": / { cpu = $2; sub(/,$/, "", cpu) }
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
    echo "$bench: wall time per iteration, Linux native and Windows build under wine"
    awk -F'\t' 'NR == FNR { linux[$1] = $2; next }
        ($1 in linux) {
            if (!header++) printf "%-48s %14s %14s %8s\n", "benchmark", "Linux ns", "Windows ns", "ratio"
            printf "%-48s %14.1f %14.1f %8.2f\n", $1, linux[$1], $2, (linux[$1] > 0 ? $2 / linux[$1] : 0)
        }' "$work/$bench.linux" "$work/$bench.windows"
    echo
done
wineserver -k > /dev/null 2>&1 || true
