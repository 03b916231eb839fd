// Loading an instrument of 2,000 zones, in memory and streaming heads, beside a
// reference that only reads the same files; and the memory held per zone (what
// the zones hold, the heap's growth, and what the load counted against its
// memory budget). A case loads 2,000 zones that share one 2-frame block with
// the longest stream buffers: what a zone costs when its sample is short. The
// last loads 16 stereo files (28 MB on disk) named by 128 zones, held as int16
// and as float: the total against the bytes on disk and against the sample
// data at its storage width.
#include "HeapInUse.h"
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

using namespace fixtures;

namespace
{

constexpr int kZones = 2000;
constexpr int kSamples = 20;
constexpr int kFrames = 22050; // half a second each, looped
constexpr int kSharedFiles = 16;
constexpr int kSharedFrames = 458752; // stereo, 16-bit: 1.75 MB each
constexpr int kZonesPerSharedFile = 8;

struct Library
{
    TempDir dir { "lumo_bench" };
    std::string inMemory;
    std::string streaming;
    std::string shortSamples;
    std::string shared16;
    std::string sharedFloat;
    std::vector<std::string> files;
    uint64_t sharedDiskBytes = 0;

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

        FixtureInstrument shared;
        shared.settings.requestedStreamFromDisk = 0;
        for (int f = 0; f < kSharedFiles; ++f)
        {
            WaveDescription w;
            w.channels = 2;
            w.samples = sineSamples16(55.0 * (1 + f), 44100, kSharedFrames, 2);
            const std::string name = std::string("shared").append(std::to_string(f)).append(".wav");
            writeWave(dir.file(name), w);
            sharedDiskBytes += std::filesystem::file_size(dir.file(name));
        }
        for (int g = 0; g < 2; ++g)
        {
            FixtureGroup group { "G" + std::to_string(g), defaultGroupSettings(), {} };
            for (int f = 0; f < kSharedFiles; ++f)
                for (int layer = 0; layer < kZonesPerSharedFile / 2; ++layer)
                {
                    MZoneSettings z = zoneSettings(f * 8, f * 8 + 7, f * 8 + 4, layer * 32, layer * 32 + 31);
                    // One zone in four loops with a crossfade: its pre-loop copy is its own.
                    if (layer == 0)
                    {
                        z.loopMode = 2;
                        z.loopStart = 100000;
                        z.loopEnd = 400000;
                        z.crossfadeType = 1;
                    }
                    group.zones.push_back({ "shared" + std::to_string(f) + ".wav", z, {} });
                }
            shared.groups.push_back(group);
        }
        shared.settings.requestedUse16BitSamples = 1;
        shared16 = dir.file("shared16.vyx");
        writeInstrument(shared16, shared);
        shared.settings.requestedUse16BitSamples = 0;
        sharedFloat = dir.file("sharedFloat.vyx");
        writeInstrument(sharedFloat, shared);
    }
};

Library& library()
{
    static Library lib;
    return lib;
}

struct LoadFigures
{
    size_t zones = 0;
    size_t held = 0; // what the zones hold, data they share counted once
    size_t heap = 0;
    uint64_t counted = 0;
};

LoadFigures load(benchmark::State& state, const std::string& path)
{
    MInstrument instrument;
    LoadFigures figures;
    for (auto _ : state)
    {
        instrument.clear();
        const size_t before = heapInUse();
        if (!instrument.loadFromFile(path))
            state.SkipWithError("load failed");
        figures.heap = heapInUse() - before;
        figures.counted = instrument.getLoadMemoryUsed();
        figures.zones = 0;
        figures.held = 0;
        std::set<const MSampleData*> data;
        for (const auto& g : instrument.groups)
            for (const auto& z : g->zones)
            {
                ++figures.zones;
                const MSampleData* d = z->getSampleData();
                figures.held += z->heldBytes();
                if (d != nullptr && !data.insert(d).second)
                    figures.held -= d->bytes();
            }
    }
    const double zones = static_cast<double>(figures.zones);
    state.counters["zones"] = zones;
    state.counters["zoneBytes"] = zones > 0 ? static_cast<double>(figures.held) / zones : 0.0;
    state.counters["heapBytesPerZone"] = zones > 0 ? static_cast<double>(figures.heap) / zones : 0.0;
    state.counters["countedBytesPerZone"] = zones > 0 ? static_cast<double>(figures.counted) / zones : 0.0;
    // Every iteration loads every zone.
    state.counters["zonesPerSecond"] = benchmark::Counter(zones, benchmark::Counter::kIsIterationInvariantRate);
    return figures;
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

// Zones sharing files: the total held and the heap's growth against the bytes
// on disk and against the sample data at the storage width (int16: the same
// as on disk, float: twice that).
void BM_LoadSharedFiles(benchmark::State& state)
{
    Library& lib = library();
    const bool int16 = state.range(0) != 0;
    const LoadFigures figures = load(state, int16 ? lib.shared16 : lib.sharedFloat);
    const double sampleData = static_cast<double>(kSharedFiles) * kSharedFrames * 2 * (int16 ? 2 : 4);
    state.counters["totalBytes"] = static_cast<double>(figures.held);
    state.counters["diskBytes"] = static_cast<double>(lib.sharedDiskBytes);
    state.counters["totalPerDisk"] = static_cast<double>(figures.held) / static_cast<double>(lib.sharedDiskBytes);
    state.counters["totalPerSampleData"] = static_cast<double>(figures.held) / sampleData;
    state.counters["heapPerSampleData"] = static_cast<double>(figures.heap) / sampleData;
    state.SetLabel(int16 ? "int16" : "float");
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
    state.counters["zonesPerSecond"] = benchmark::Counter(kZones, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ReadTheSameFilesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadStreamingHeads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadShortSamplesLongBuffers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadSharedFiles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
