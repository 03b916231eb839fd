#pragma once
// FluidSynth as the reference for the voice benchmarks: K held notes of a
// SoundFont written from the benchmark's own sample, rendered in stereo
// blocks with its 4-point interpolation and without effects. An item is one
// stereo output sample of one note, as in the engine's voice benchmarks.
#ifdef LUMO_HAVE_FLUIDSYNTH

#include "SoundFontWriter.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_support
{

// A stereo sample of a few harmonics with a little noise, the two channels
// slightly apart, looped over its second half so notes can be held.
inline testing_support::SoundFontSample makeReferenceSample(uint32_t sampleRate = 44100, double seconds = 2.0)
{
    testing_support::SoundFontSample s;
    s.name = "Reference";
    s.channels = 2;
    s.sampleRate = sampleRate;
    s.rootKey = 60;
    const uint32_t frames = static_cast<uint32_t>(seconds * sampleRate);
    uint32_t noise = 0x12345678u;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / sampleRate;
        for (int c = 0; c < 2; ++c)
        {
            const double f = 261.6255653 * (c == 0 ? 1.0 : 1.001);
            double v = 0.5 * std::sin(2 * 3.14159265358979 * f * t) + 0.2 * std::sin(2 * 3.14159265358979 * 2 * f * t)
                + 0.1 * std::sin(2 * 3.14159265358979 * 3 * f * t);
            noise = noise * 1664525u + 1013904223u;
            v += 0.02 * (static_cast<int32_t>(noise) / 2147483648.0);
            s.frames.push_back(static_cast<int16_t>(std::lround(v * 30000)));
        }
    }
    s.loop = true;
    s.loopStart = frames / 2;
    s.loopEnd = frames - 16;
    return s;
}

// One synthesizer holding K notes of the sample.
class FluidSynthNotes
{
public:
    FluidSynthNotes(const testing_support::SoundFontSample& sample, int notes, double sampleRate)
        : notes(notes)
    {
        for (int level : { FLUID_WARN, FLUID_INFO, FLUID_DBG })
            fluid_set_log_function(level, nullptr, nullptr);
        path = (std::filesystem::temp_directory_path()
            / ("lumo_fluid_reference_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".sf2"))
                   .string();
        if (!testing_support::writeSoundFont(path, sample))
            return;
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
        // A stereo note takes two voices.
        fluid_settings_setint(settings, "synth.polyphony", std::max(256, notes * sample.channels));
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        synth = new_fluid_synth(settings);
        if (!synth || fluid_synth_sfload(synth, path.c_str(), 1) == FLUID_FAILED)
            return;
        fluid_synth_set_interp_method(synth, -1, FLUID_INTERP_4THORDER);
        // Distinct keys on as many channels as needed (not 9, the drum channel),
        // spread around the root so most notes play at a non-unity pitch.
        int started = 0;
        for (int channel = 0; channel < 16 && started < notes; ++channel)
        {
            if (channel == 9)
                continue;
            for (int key = 36; key < 100 && started < notes; ++key, ++started)
                fluid_synth_noteon(synth, channel, key, 100);
        }
        expectedVoices = notes * sample.channels;
    }
    ~FluidSynthNotes()
    {
        if (synth)
            delete_fluid_synth(synth);
        if (settings)
            delete_fluid_settings(settings);
        if (!path.empty())
            std::filesystem::remove(path);
    }
    FluidSynthNotes(const FluidSynthNotes&) = delete;
    FluidSynthNotes& operator=(const FluidSynthNotes&) = delete;

    bool ready() const { return synth != nullptr && activeVoices() == expectedVoices; }
    int activeVoices() const { return synth ? fluid_synth_get_active_voice_count(synth) : 0; }
    void render(float* left, float* right, int frames)
    {
        fluid_synth_write_float(synth, frames, left, 0, 1, right, 0, 1);
    }

    const int notes;

private:
    std::string path;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int expectedVoices = -1;
};

// Benchmark body: state.range(0) held notes, blocks of blockFrames.
inline void runFluidSynthNotes(benchmark::State& state, const testing_support::SoundFontSample& sample,
    double sampleRate = 44100, int blockFrames = 512)
{
    const int notes = static_cast<int>(state.range(0));
    FluidSynthNotes synth(sample, notes, sampleRate);
    std::vector<float> left(blockFrames), right(blockFrames);
    // Past the attack, and every note sounding.
    for (int i = 0; i < 20; ++i)
        synth.render(left.data(), right.data(), blockFrames);
    if (!synth.ready())
    {
        state.SkipWithError("FluidSynth did not start every note");
        return;
    }
    double worstBlockUs = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        synth.render(left.data(), right.data(), blockFrames);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        worstBlockUs = std::max(worstBlockUs, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blockFrames * notes);
    state.counters["notes"] = notes;
    state.counters["voices"] = synth.activeVoices();
    state.counters["worst_block_us"] = worstBlockUs;
    state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockFrames * notes,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}

// The left channel of a stereo sample alone.
inline testing_support::SoundFontSample monoOf(const testing_support::SoundFontSample& stereo)
{
    testing_support::SoundFontSample s = stereo;
    s.channels = 1;
    s.frames.clear();
    for (size_t i = 0; i < stereo.frames.size(); i += 2)
        s.frames.push_back(stereo.frames[i]);
    return s;
}

// Registers <name>/<K> for each K.
inline void registerFluidSynthBenchmarks(const testing_support::SoundFontSample& sample,
    const char* name = "FluidSynth", std::initializer_list<int64_t> noteCounts = { 32, 128, 256 })
{
    auto* b
        = benchmark::RegisterBenchmark(name, [sample](benchmark::State& state) { runFluidSynthNotes(state, sample); });
    for (int64_t k : noteCounts)
        b->Arg(k);
    b->Unit(benchmark::kMicrosecond);
}

} // namespace bench_support

#endif // LUMO_HAVE_FLUIDSYNTH
