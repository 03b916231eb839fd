// FluidSynth reference figures on their own: K held notes of a stereo sample
// (FluidSynth/K; two FluidSynth voices per note) and of its left channel alone
// (FluidSynthMono/K); items = stereo output samples x notes. The engine's
// voice benchmarks register the same cases beside their own
// (FluidSynthReference.h).
#include "FluidSynthReference.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
#ifdef LUMO_HAVE_FLUIDSYNTH
    const auto sample = bench_support::makeReferenceSample();
    bench_support::registerFluidSynthBenchmarks(sample);
    bench_support::registerFluidSynthBenchmarks(bench_support::monoOf(sample), "FluidSynthMono");
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
