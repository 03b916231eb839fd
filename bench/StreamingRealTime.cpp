// Streaming at real-time pace: K held notes on looped WAVE files, rendered in
// blocks of 512 frames at 44.1 kHz, each block started at its wall-clock time
// (11.6 ms apart) while the engine worker refills the stream buffers from disk
// in between, as in a host. Nothing waits for the worker.
//
//   RealTime/<Streaming|Memory>/bufferFrames:<F>/voices:<K>/transpose:<T>
//
// Each key has its own zone at its own pitch, as a multisampled instrument
// has; a transpose of T semitones plays every note T semitones above its
// sample (an octave up reads, and so refills, twice as fast).
//
// The time is the render time of a block (manual timing); beside it the
// underruns (output samples a voice played silence because its buffer was not
// filled in time), the blocks that ran past their deadline and the slowest
// block. The Memory runs play the same notes from memory at the same pace: the
// reference, which cannot underrun.
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;
constexpr int kFiles = 16;
constexpr int kFileFrames = 441000; // ten seconds each
constexpr int kBlocks = 260; // about three seconds of audio per run

fixtures::TempDir& folder()
{
    static fixtures::TempDir dir("lumo_bench_realtime");
    return dir;
}

std::string instrumentFile(bool streaming, int bufferFrames, int transpose)
{
    static bool samplesWritten = false;
    if (!samplesWritten)
    {
        for (int f = 0; f < kFiles; ++f)
        {
            fixtures::WaveDescription w;
            w.channels = 2;
            w.samples.reserve(static_cast<size_t>(kFileFrames) * 2);
            const double step = 0.01 + 0.003 * f;
            for (int i = 0; i < kFileFrames; ++i)
                for (int c = 0; c < 2; ++c)
                    w.samples.push_back(static_cast<int32_t>(12000.0 * std::sin(i * step * (1.0 + 0.001 * c))));
            fixtures::writeWave(folder().file("s" + std::to_string(f) + ".wav"), w);
        }
        samplesWritten = true;
    }
    fixtures::FixtureInstrument fi;
    fixtures::FixtureGroup g { "Streams", fixtures::defaultGroupSettings(), {} };
    g.settings.active = 1;
    // One zone per key at its own pitch, as a multisampled instrument has them
    // (eight keys share a file), looped over nearly the whole file.
    for (int key = 0; key < 128; ++key)
    {
        fixtures::FixtureZone z;
        z.sampleName = "s" + std::to_string(key % kFiles) + ".wav";
        z.settings = fixtures::zoneSettings(key, key, key - transpose);
        z.settings.loopMode = 2;
        z.settings.loopStart = 1000;
        z.settings.loopEnd = kFileFrames - 1000;
        g.zones.push_back(z);
    }
    fi.groups = { g };
    fi.settings.requestedStreamFromDisk = streaming ? 1 : 0;
    fi.settings.requestedStreamBufferFrames = bufferFrames;
    fi.settings.requestedPolyphony = 256;
    fi.settings.requestedUse16BitSamples = 1;
    const std::string path = folder().file(
        std::string("realtime_") + (streaming ? "stream_" : "memory_") + std::to_string(bufferFrames) + "_"
        + std::to_string(transpose) + ".vyx");
    fixtures::writeInstrument(path, fi);
    return path;
}

void runRealTime(benchmark::State& state, bool streaming)
{
    const int bufferFrames = static_cast<int>(state.range(0));
    const int notes = static_cast<int>(state.range(1));
    const int transpose = static_cast<int>(state.range(2));
    MInstrument inst;
    if (!inst.loadFromFile(instrumentFile(streaming, bufferFrames, transpose)))
    {
        state.SkipWithError("instrument did not load");
        return;
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = { left.data(), right.data() };
    inst.render(outputs, 2, kBlock); // the load's controller reset
    // Two notes per key from 0 up: 128 notes take every key once, 256 twice.
    for (int n = 0; n < notes; ++n)
        inst.postMidiEvent(0x90, 0, static_cast<uint8_t>(n % 128), 100, 0);

    using clock = std::chrono::steady_clock;
    const auto blockTime = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(kBlock / kRate));
    const uint64_t underrunsBefore = inst.getStreamUnderruns();
    int lateBlocks = 0;
    double worstBlockUs = 0.0;
    int sounding = 0;
    auto deadline = clock::now();
    for (auto _ : state)
    {
        std::this_thread::sleep_until(deadline);
        const auto t0 = clock::now();
        inst.render(outputs, 2, kBlock);
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        worstBlockUs = std::max(worstBlockUs, seconds * 1e6);
        deadline += blockTime;
        if (t1 > deadline)
            ++lateBlocks;
    }
    for (const MVoice* v : inst.voiceTable)
        sounding += v->isPlaying() ? 1 : 0;
    if (sounding != notes)
        state.SkipWithError("not every note sounds");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * notes);
    state.counters["voices"] = sounding;
    state.counters["underruns"] = static_cast<double>(inst.getStreamUnderruns() - underrunsBefore);
    state.counters["late_blocks"] = lateBlocks;
    state.counters["worst_block_us"] = worstBlockUs;
}

int registerRealTime()
{
    for (bool streaming : { true, false })
    {
        const std::string name = std::string("RealTime/") + (streaming ? "Streaming" : "Memory");
        auto* b = benchmark::RegisterBenchmark(
            name.c_str(), [=](benchmark::State& state) { runRealTime(state, streaming); });
        b->ArgNames({ "bufferFrames", "voices", "transpose" });
        for (int64_t transpose : { 0, 12 })
            for (int64_t frames : { 8192, 44100 })
                for (int64_t voices : { 128, 256 })
                    b->Args({ frames, voices, transpose });
        b->UseManualTime()->Iterations(kBlocks)->Unit(benchmark::kMicrosecond);
    }
    return 0;
}

const int registered = registerRealTime();

} // namespace

BENCHMARK_MAIN();
