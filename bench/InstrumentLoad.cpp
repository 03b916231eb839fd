// Loading an instrument of 2,000 zones, in memory and streaming heads, beside a
// reference that only reads the same files; and the memory held per zone (what
// the zones hold, the heap's growth, and what the load counted against its
// memory budget). A last case loads 2,000 zones that share one 2-frame block
// with the longest stream buffers: what a zone costs when its sample is short.
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <memory>

using namespace fixtures;

namespace
{

constexpr int kZones = 2000;
constexpr int kSamples = 20;
constexpr int kFrames = 22050; // half a second each, looped

struct Library
{
    TempDir dir { "lumo_bench" };
    std::string inMemory;
    std::string streaming;
    std::string shortSamples;
    std::vector<std::string> files;

    Library()
    {
        for (int s = 0; s < kSamples; ++s)
        {
            WaveDescription w;
            w.samples = sineSamples16(110.0 * (1 + s % 7), 44100, kFrames, 1);
            w.withSampler = true;
            w.unityNote = static_cast<uint8_t>(40 + s);
            w.loops = { { 2000, kFrames - 2000 } };
            const std::string name = std::string("s").append(std::to_string(s)).append(".wav");
            writeWave(dir.file(name), w);
            files.push_back(dir.file(name));
        }
        FixtureInstrument fi;
        for (int g = 0; g < 4; ++g)
        {
            FixtureGroup group { "G" + std::to_string(g), defaultGroupSettings(), {} };
            group.settings.active = g == 0;
            for (int i = 0; i < kZones / 4; ++i)
            {
                const int key = i % 125;
                const int layer = i / 125;
                MZoneSettings z = zoneSettings(key, key, key, layer * 32, layer * 32 + 31);
                z.loopMode = 2;
                z.loopStart = 2000;
                z.loopEnd = kFrames - 2000;
                z.crossfadeType = (i % 3 == 0) ? 1 : 0;
                group.zones.push_back({ "s" + std::to_string((g * 131 + i) % kSamples) + ".wav", z, {} });
            }
            fi.groups.push_back(group);
        }
        fi.settings.requestedStreamFromDisk = 0;
        inMemory = dir.file("memory.vyx");
        writeInstrument(inMemory, fi);
        fi.settings.requestedStreamFromDisk = 1;
        fi.settings.requestedStreamBufferFrames = 8192; // shorter than the samples: real heads
        streaming = dir.file("streaming.vyx");
        writeInstrument(streaming, fi);

        FixtureInstrument tiny;
        tiny.embedded = true;
        tiny.settings.requestedStreamFromDisk = 1;
        tiny.settings.requestedStreamBufferFrames = 441000;
        tiny.settings.requestedPolyphony = 1;
        FixtureGroup group { "Short", defaultGroupSettings(), {} };
        for (int i = 0; i < kZones; ++i)
            group.zones.push_back({ "tiny", zoneSettings(i % 128, i % 128, 60),
                EmbeddedAudio::fromInt16({ 1000, -1000 }, 1) });
        tiny.groups = { group };
        shortSamples = dir.file("short.vyx");
        writeInstrument(shortSamples, tiny);
    }
};

Library& library()
{
    static Library lib;
    return lib;
}

size_t heapInUse()
{
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

void load(benchmark::State& state, const std::string& path)
{
    MInstrument instrument;
    size_t zones = 0;
    size_t held = 0;
    size_t heap = 0;
    uint64_t counted = 0;
    for (auto _ : state)
    {
        instrument.clear();
        const size_t before = heapInUse();
        if (!instrument.loadFromFile(path))
            state.SkipWithError("load failed");
        heap = heapInUse() - before;
        counted = instrument.getLoadMemoryUsed();
        zones = 0;
        held = 0;
        for (const auto& g : instrument.groups)
            for (const auto& z : g->zones)
            {
                ++zones;
                held += z->heldBytes();
            }
    }
    state.counters["zones"] = static_cast<double>(zones);
    state.counters["zoneBytes"] = zones ? static_cast<double>(held) / zones : 0.0;
    state.counters["heapBytesPerZone"] = zones ? static_cast<double>(heap) / zones : 0.0;
    state.counters["countedBytesPerZone"] = zones ? static_cast<double>(counted) / zones : 0.0;
    state.counters["zonesPerSecond"] = benchmark::Counter(static_cast<double>(zones), benchmark::Counter::kIsRate);
}

void BM_LoadInMemory(benchmark::State& state)
{
    load(state, library().inMemory);
}

void BM_LoadStreamingHeads(benchmark::State& state)
{
    load(state, library().streaming);
}

void BM_LoadShortSamplesLongBuffers(benchmark::State& state)
{
    load(state, library().shortSamples);
}

// Reference: read the instrument file and, for each zone, its sample file whole,
// with nothing else done: the floor of what a load has to read.
void BM_ReadTheSameFilesOnly(benchmark::State& state)
{
    Library& lib = library();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state)
    {
        size_t bytes = 0;
        auto readWhole = [&](const std::string& p)
        {
            std::FILE* f = std::fopen(p.c_str(), "rb");
            if (f == nullptr)
                return;
            size_t n;
            while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
                bytes += n;
            std::fclose(f);
        };
        readWhole(lib.inMemory);
        for (int z = 0; z < kZones; ++z)
            readWhole(lib.files[static_cast<size_t>(z % kSamples)]);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["zonesPerSecond"] = benchmark::Counter(kZones, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ReadTheSameFilesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadStreamingHeads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadShortSamplesLongBuffers)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
