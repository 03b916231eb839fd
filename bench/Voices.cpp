// Voice rendering cost: K held notes of one stereo sample, rendered in blocks of
// 512 frames at 44.1 kHz into one stereo pair, in each vector form the CPU runs
// (forced for the benchmark; AVX2 is skipped where the CPU lacks it).
//
//   Voices/<Low|Mid|High>/<Unity|NonUnity>/<Memory|Streaming>/<SSE2|AVX2>/<K>       LFO off
//   Voices/<Low|Mid|High>/<Unity|NonUnity>/<Memory|Streaming>/LFO/<SSE2|AVX2>/<K>   LFO on pitch
//   FluidSynth/<K>   the same notes of the same sample in FluidSynth (4-point)
//
// An item is one stereo output sample of one voice (items per second = stereo
// voice-samples per second); ns_per_item is its inverse (CPU time) and
// worst_block_us the slowest block. Streaming runs wait for the worker between
// blocks with the timer paused, as a real-time host gives it the time to.
// At the end, from CPU time (the median of the repetitions where there are
// several), the "High" non-unity cases per K: ns per item, FluidSynth / engine
// and SSE2 / AVX2. Run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving=true for ratios on a busy machine.
#include "EngineRender.h"
#include "FluidSynthReference.h"
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "MSimdForm.h"
#include "SoundFontWriter.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kBlock = 512;
const char* const kKinds[] = { "Low", "Mid", "High" };

testing_support::SoundFontSample& referenceSample()
{
    static testing_support::SoundFontSample sample = []
    {
#ifdef LUMO_HAVE_FLUIDSYNTH
        return bench_support::makeReferenceSample();
#else
        testing_support::SoundFontSample s;
        s.channels = 2;
        s.sampleRate = 44100;
        s.rootKey = 60;
        for (int i = 0; i < 88200; ++i)
            for (int c = 0; c < 2; ++c)
                s.frames.push_back(static_cast<int16_t>(20000.0 * std::sin(i * 0.0373 * (1 + 0.001 * c))));
        s.loop = true;
        s.loopStart = 44100;
        s.loopEnd = 88200 - 16;
        return s;
#endif
    }();
    return sample;
}

fixtures::TempDir& folder()
{
    static fixtures::TempDir dir("lumo_bench_voices");
    return dir;
}

// The instrument file for a case: the reference sample over every key, looped.
std::string instrumentFile(bool streaming, bool lfo)
{
    const std::string path
        = folder().file(std::string("voices") + (streaming ? "_stream" : "_memory") + (lfo ? "_lfo" : "") + ".vyx");
    static std::map<std::string, bool> written;
    if (written[path])
        return path;
    const auto& s = referenceSample();
    fixtures::FixtureZone z;
    z.sampleName = "reference";
    z.settings = fixtures::zoneSettings(0, 127, s.rootKey);
    z.settings.loopMode = 2;
    z.settings.loopStart = s.loopStart;
    z.settings.loopEnd = s.loopEnd;
    z.audio = fixtures::EmbeddedAudio::fromInt16(s.frames, s.channels, static_cast<int>(s.sampleRate));
    fixtures::FixtureGroup g;
    g.name = "voices";
    g.settings = fixtures::defaultGroupSettings();
    g.settings.active = 1;
    g.zones = { z };
    fixtures::FixtureInstrument fi;
    fi.embedded = true;
    fi.settings.requestedStreamFromDisk = fi.settings.streamFromDisk = streaming ? 1 : 0;
    fi.settings.requestedPolyphony = fi.settings.polyphony = 256;
    if (lfo)
    {
        fi.settings.lfoTarget = 1;
        fi.settings.lfoDepth = 0.5f;
        fi.settings.lfoRate = 5.0f;
        fi.settings.lfoDepthSource = 0;
    }
    fi.groups = { g };
    fixtures::writeInstrument(path, fi);
    written[path] = true;
    return path;
}

// Keys for K notes: all at the root, or spread over 36..99 without the root's octaves.
std::vector<int> keysFor(int notes, bool unity)
{
    std::vector<int> keys;
    for (int key = 36; static_cast<int>(keys.size()) < notes; key = key >= 99 ? 36 : key + 1)
        if (unity)
            keys.push_back(60);
        else if ((key - 60) % 12 != 0)
            keys.push_back(key);
    return keys;
}

void runVoices(benchmark::State& state, int kind, bool unity, bool streaming, bool lfo, MSimdForm form)
{
    const int notes = static_cast<int>(state.range(0));
    if (!setSimdForm(form))
    {
        state.SkipWithError("this CPU does not run the form");
        return;
    }
    struct BestFormAfter
    {
        ~BestFormAfter() { resetSimdForm(); }
    } bestFormAfter;
    MInstrument inst;
    if (!inst.loadFromFile(instrumentFile(streaming, lfo)))
    {
        state.SkipWithError("instrument did not load");
        return;
    }
    relaxedStore(inst.settings.interpolation, kind);
    inst.updateSettings();
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = { left.data(), right.data() };
    inst.render(outputs, 2, kBlock); // the load's controller reset
    for (int key : keysFor(notes, unity))
        inst.postMidiEvent(0x90, 0, static_cast<uint8_t>(key), 100, 0);
    for (int i = 0; i < 20; ++i)
    {
        inst.render(outputs, 2, kBlock);
        fixtures::waitForStreams(inst);
    }
    int sounding = 0;
    for (const MVoice* v : inst.voiceTable)
        sounding += v->isPlaying() ? 1 : 0;
    if (sounding != notes)
    {
        state.SkipWithError("not every note sounds");
        return;
    }
    double worstBlockUs = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        inst.render(outputs, 2, kBlock);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        worstBlockUs = std::max(worstBlockUs, std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (streaming)
        {
            // Spinning, not sleeping: a thread woken from sleep may come back on
            // another core with cold caches, which would be measured as render time.
            state.PauseTiming();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (inst.streamRequestsPending() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            state.ResumeTiming();
        }
    }
    const double items = static_cast<double>(state.iterations()) * kBlock * notes;
    state.SetItemsProcessed(static_cast<int64_t>(items));
    state.counters["voices"] = sounding;
    state.counters["worst_block_us"] = worstBlockUs;
    state.counters["ns_per_item"] = benchmark::Counter(
        items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
    state.counters["underruns"] = static_cast<double>(inst.getStreamUnderruns());
}

void registerVoices()
{
    for (bool lfo : { false, true })
        for (int kind = 0; kind < 3; ++kind)
            for (bool unity : { true, false })
                for (bool streaming : { false, true })
                    for (MSimdForm form : { MSimdForm::sse2, MSimdForm::avx2 })
                    {
                        const std::string name = std::string("Voices/") + kKinds[kind]
                            + (unity ? "/Unity" : "/NonUnity") + (streaming ? "/Streaming" : "/Memory")
                            + (lfo ? "/LFO/" : "/") + simdFormName(form);
                        auto* b = benchmark::RegisterBenchmark(name.c_str(),
                            [=](benchmark::State& state) { runVoices(state, kind, unity, streaming, lfo, form); });
                        for (int64_t k : { 32, 128, 256 })
                            b->Arg(k);
                        b->Unit(benchmark::kMicrosecond);
                    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The console output, then per K the engine against FluidSynth and the forms
// against each other, all from CPU time.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred || run.iterations <= 0)
                continue;
            // CPU seconds per iteration (or the median of the repetitions' values)
            // over items per iteration (K x block).
            const std::string name = run.run_name.str();
            const int notes = std::stoi(name.substr(name.rfind('/') + 1));
            const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            const double ns = seconds * 1e9 / (static_cast<double>(notes) * kBlock);
            if (median)
                medianNs[name] = ns;
            else
                nsPerItem[name].push_back(ns);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nCPU ns per stereo voice-sample (median of %s), FluidSynth / engine and SSE2 / AVX2:\n",
            "the repetitions");
        auto at = [this](const std::string& name)
        {
            if (medianNs.count(name) != 0)
                return medianNs[name];
            return nsPerItem.count(name) != 0 ? median(nsPerItem[name]) : 0.0;
        };
        for (const char* source : { "Memory", "Streaming", "Memory/LFO", "Streaming/LFO" })
            for (int k : { 32, 128, 256 })
            {
                const std::string stem = std::string("Voices/High/NonUnity/") + source + "/";
                const std::string count = "/" + std::to_string(k);
                const double sse2 = at(stem + "SSE2" + count);
                const double avx2 = at(stem + "AVX2" + count);
                const double fluid = at("FluidSynth" + count);
                if (sse2 == 0.0 && avx2 == 0.0)
                    continue;
                const double best = avx2 != 0.0 ? avx2 : sse2;
                std::printf("  %-42s SSE2 %6.2f ns  AVX2 %6.2f ns", (stem + "*" + count).c_str(), sse2, avx2);
                if (sse2 != 0.0 && avx2 != 0.0)
                    std::printf("  SSE2/AVX2 %.2f", sse2 / avx2);
                if (fluid != 0.0)
                    std::printf("  FluidSynth %6.2f ns  FluidSynth/engine %.2f", fluid, fluid / best);
                std::printf("\n");
            }
    }

private:
    std::map<std::string, std::vector<double>> nsPerItem;
    std::map<std::string, double> medianNs;
};

} // namespace

int main(int argc, char** argv)
{
    registerVoices();
#ifdef LUMO_HAVE_FLUIDSYNTH
    bench_support::registerFluidSynthBenchmarks(referenceSample());
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
