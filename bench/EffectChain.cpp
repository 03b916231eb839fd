// Effect chain throughput, one stereo frame per processSample call, at 48 kHz with
// flush-to-zero on as in block processing:
//   EffectChain/AllOn        every stage on (target: at most 280 ns per frame)
//   EffectChain/AllOff       every stage off: the cost of the call itself
//   EffectChain/<Stage>      one stage on, to show where the time goes
// An item is one stereo frame.
#include "MEffectChain.h"
#include "MInstrumentSettings.h"
#include "PlatformFpu.h"
#include "TestNoise.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr std::size_t framesPerIteration = 4096;

enum Stages : uint32_t
{
    distortion = 1,
    convolution = 2,
    delay = 4,
    chorus = 8,
    reverb = 16,
    every = 31,
};

MInstrumentSettings settingsWith(uint32_t stages)
{
    MInstrumentSettings s {};
    s.distortionOn = (stages & distortion) != 0;
    s.distortionDrive = 0.8f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.6f;
    s.convolutionOn = (stages & convolution) != 0;
    s.delayOn = (stages & delay) != 0;
    s.delayTime = 0.3f;
    s.delaySyncLeft = 3;
    s.delayFeedback = 0.5f;
    s.delayMix = 0.4f;
    s.chorusOn = (stages & chorus) != 0;
    s.chorusFrequency = 1.2f;
    s.chorusMod = 0.6f;
    s.chorusMix = 0.5f;
    s.reverbOn = (stages & reverb) != 0;
    s.reverbSize = 0.7f;
    s.reverbDamping = 0.4f;
    s.reverbWidth = 0.9f;
    s.reverbMix = 0.3f;
    return s;
}

std::vector<float> noise(std::size_t n, uint32_t seed)
{
    std::vector<float> v = fixtures::xorshiftNoise(n, seed);
    for (float& x : v)
        x *= 0.5f;
    return v;
}

void runChain(benchmark::State& state, uint32_t stages)
{
    plat::ScopedNoDenormals noDenormals;
    auto chain = std::make_unique<MEffectChain>();
    chain->prepare(48000.0);
    chain->setTempo(120.0f, 4);
    MInstrumentSettings s = settingsWith(stages);
    chain->setParameters(s);
    const std::vector<float> left = noise(framesPerIteration, 0x1234u);
    const std::vector<float> right = noise(framesPerIteration, 0x9876u);
    std::vector<float> outL(framesPerIteration), outR(framesPerIteration);

    // Past the ramps and into the delay's and the reverb's steady state.
    for (int warm = 0; warm < 16; ++warm)
        for (std::size_t i = 0; i < framesPerIteration; ++i)
        {
            float l = left[i], r = right[i];
            chain->processSample(l, r);
        }

    for (auto _ : state)
    {
        for (std::size_t i = 0; i < framesPerIteration; ++i)
        {
            float l = left[i], r = right[i];
            chain->processSample(l, r);
            outL[i] = l;
            outR[i] = r;
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(framesPerIteration));
}

} // namespace

BENCHMARK_CAPTURE(runChain, AllOn, every)->Name("EffectChain/AllOn");
BENCHMARK_CAPTURE(runChain, AllOff, 0u)->Name("EffectChain/AllOff");
BENCHMARK_CAPTURE(runChain, Distortion, distortion)->Name("EffectChain/Distortion");
BENCHMARK_CAPTURE(runChain, Convolution, convolution)->Name("EffectChain/Convolution");
BENCHMARK_CAPTURE(runChain, Delay, delay)->Name("EffectChain/Delay");
BENCHMARK_CAPTURE(runChain, Chorus, chorus)->Name("EffectChain/Chorus");
BENCHMARK_CAPTURE(runChain, Reverb, reverb)->Name("EffectChain/Reverb");

BENCHMARK_MAIN();
