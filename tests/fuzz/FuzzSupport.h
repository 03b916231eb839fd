#pragma once
// Shared by the fuzz targets: each run writes its input to a file of its own in a
// per-process folder that also holds two small WAVE files for external instruments.
#include "InstrumentWriter.h"
#include "MDSVoice.h"
#include "MInstrument.h"
#include "WaveWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz_support
{

inline const std::string& workFolder()
{
    static const std::string* const dir = []
    {
        // Every input is written to a file: in memory where the system offers a
        // folder for it, as a disk's file system costs a truncation each time.
        std::error_code noShm;
        const auto base = std::filesystem::is_directory("/dev/shm", noShm) ? std::filesystem::path("/dev/shm")
                                                                          : std::filesystem::temp_directory_path();
        const auto d = base / ("lumo_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        fixtures::WaveDescription a;
        a.channels = 2;
        for (int i = 0; i < 64; ++i)
            a.samples.push_back(i * 500 - 16000);
        a.withSampler = true;
        a.loops = { { 8, 48 } };
        fixtures::writeWave((d / "a.wav").string(), a);
        fixtures::WaveDescription b;
        b.bits = 24;
        b.samples.assign(40, 12345);
        fixtures::writeWave((d / "b.wav").string(), b);
        std::atexit(
            []
            {
                std::error_code ec;
                std::filesystem::remove_all(workFolder(), ec);
            });
        return new std::string(d.string());
    }();
    return *dir;
}

// What one load may take. An input of a few kilobytes needs little beyond its
// voice pool, and a pool of any size runs the same code: a larger budget only
// makes the run slower (each stream buffer is an allocation of its own), while
// loads past it take the engine's refusal path.
constexpr uint64_t kLoadBudget = uint64_t { 16 } << 20;

inline std::string writeInput(const uint8_t* data, size_t size, const char* name)
{
    const std::string path = workFolder() + "/" + name;
    fixtures::writeFile(path, std::vector<uint8_t>(data, data + size));
    return path;
}

// One instrument for all inputs of a run, as a plug-in instance keeps one and
// loads file after file into it. Building one per input costs far more than
// the input (its effect chain and voice pool are megabytes of fresh pages).
//
// After each input, reset() brings it back through what a user and a host do:
// a load of a fixed small instrument, then the MIDI a host sends when its
// transport stops (all notes off, reset all controllers, pitch bend centred,
// the controllers that reset leaves out set to fixed values), rendered. The
// input's instrument goes within the input's own run, so the fuzzer's leak
// check still sees what it leaked. Every input starts from the same loaded
// instrument, settings and stored MIDI state; reset() aborts when it does not
// (a state the reset missed). What runs on by itself stays as it is: the LFO's
// phase, a bend or gain still gliding back, the clock and the random zone
// choice (seeded from the clock, so never the same from run to run anyway).
class ReusedInstrument
{
public:
    static ReusedInstrument& get()
    {
        static ReusedInstrument* const reused = new ReusedInstrument; // never destroyed: it ends with the process
        return *reused;
    }

    MInstrument& instrument() { return *engine; }

    void reset()
    {
        MInstrument& e = *engine;
        // The reset instrument asks for the voice pool the engine has, so the
        // reset keeps it (as a load of the same pool shape does); a later input
        // of another shape rebuilds it. Rebuilding it twice for every input
        // cost more than everything else together.
        const PoolShape shape = poolShape();
        if (!(shape == writtenShape))
            writeBaseline(shape);
        e.setLoadMemoryBudget(kLoadBudget);
        if (!e.loadFromFile(baselinePath()))
            fail("the reset instrument did not load");
        e.postMidiEvent(0xB0, 0, 123, 0, 0);
        e.postMidiEvent(0xB0, 0, 121, 0, 0);
        e.postMidiEvent(0xE0, 0, 0, 64, 0);
        // Left out by reset all controllers: pitch-bend range 2 (then the stored
        // value back to 0, which leaves the range), expression at full, and the
        // rest at 0.
        e.postMidiEvent(0xB0, 0, 6, 2, 0);
        for (const uint8_t c : { 6, 7, 8, 10, 40, 43, 72, 73, 74, 75, 76, 89, 91 })
            e.postMidiEvent(0xB0, 0, c, 0, 0);
        e.postMidiEvent(0xB0, 0, 11, 127, 0);
        e.postMidiEvent(0xC0, 0, 0, 0, 0);
        float left[64], right[64];
        float* out[] = { left, right };
        for (int block = 0; block < 2; ++block) // the second dispatches what the first posted
            e.render(out, 2, 64);
        const Fingerprint now = fingerprint();
        if (!first)
            first = now;
        else if (const char* part = now.differenceFrom(*first))
        {
            std::fprintf(stderr, "reused instrument: the reset left the previous input's %s\n", part);
            std::abort();
        }
    }

private:
    ReusedInstrument()
        : engine(new MInstrument)
    {
        reset();
    }

    struct PoolShape
    {
        int32_t polyphony = -1, streamFromDisk = -1, streamBufferFrames = -1, use16BitSamples = -1;
        bool operator==(const PoolShape& o) const
        {
            return polyphony == o.polyphony && streamFromDisk == o.streamFromDisk
                && streamBufferFrames == o.streamBufferFrames && use16BitSamples == o.use16BitSamples;
        }
    };

    // The pool as built: a load that failed may have left other values in the settings.
    PoolShape poolShape() const
    {
        const MInstrument& e = *engine;
        const auto* streamed = e.voices.empty() ? nullptr : dynamic_cast<const MDSVoice*>(e.voices.front().get());
        const MInstrumentSettings defaults = fixtures::defaultInstrumentSettings();
        return { static_cast<int32_t>(e.voices.size()), streamed != nullptr ? 1 : 0,
            streamed != nullptr ? streamed->getBufferFrames() : defaults.streamBufferFrames,
            streamed != nullptr ? (streamed->usesInt16() ? 1 : 0) : defaults.use16BitSamples };
    }

    void writeBaseline(const PoolShape& shape)
    {
        fixtures::FixtureInstrument fi;
        fi.name = "Reset";
        fi.settings = fixtures::defaultInstrumentSettings();
        fi.settings.polyphony = fi.settings.requestedPolyphony = shape.polyphony;
        fi.settings.streamFromDisk = fi.settings.requestedStreamFromDisk = shape.streamFromDisk;
        fi.settings.streamBufferFrames = fi.settings.requestedStreamBufferFrames = shape.streamBufferFrames;
        fi.settings.use16BitSamples = fi.settings.requestedUse16BitSamples = shape.use16BitSamples;
        fi.groups.push_back({ "Reset", fixtures::defaultGroupSettings(), {} });
        if (!fixtures::writeInstrument(baselinePath(), fi))
            fail("cannot write the reset instrument");
        writtenShape = shape;
    }

    static const std::string& baselinePath()
    {
        static const std::string path = workFolder() + "/reset.vyx";
        return path;
    }

    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "reused instrument: %s\n", what);
        std::abort();
    }

    struct Fingerprint
    {
        std::vector<uint8_t> settings;
        size_t groups = 0;
        std::vector<uint8_t> controllers;
        int program = 0;
        bool sustain = false;
        float bendTarget = 0.0f;
        int32_t bendRange = 0;
        float gainTarget = 0.0f;
        // The first part that differs from o, or null.
        const char* differenceFrom(const Fingerprint& o) const
        {
            return settings != o.settings ? "settings block"
                : groups != o.groups      ? "group count"
                : controllers != o.controllers ? "controller values"
                : program != o.program    ? "program"
                : sustain != o.sustain    ? "sustain pedal"
                : bendTarget != o.bendTarget ? "bend target"
                : bendRange != o.bendRange ? "bend range"
                : gainTarget != o.gainTarget ? "expression gain"
                                          : nullptr;
        }
    };

    // Everything but the pool shape, which follows the inputs.
    Fingerprint fingerprint() const
    {
        const MInstrument& e = *engine;
        Fingerprint f;
        MInstrumentSettings settings = e.settings;
        settings.polyphony = settings.requestedPolyphony = 0;
        settings.streamFromDisk = settings.requestedStreamFromDisk = 0;
        settings.streamBufferFrames = settings.requestedStreamBufferFrames = 0;
        settings.use16BitSamples = settings.requestedUse16BitSamples = 0;
        const auto* s = reinterpret_cast<const uint8_t*>(&settings);
        f.settings.assign(s, s + sizeof(settings));
        f.groups = e.groups.size();
        f.controllers.assign(std::begin(e.controllerValues), std::end(e.controllerValues));
        f.program = e.program;
        f.sustain = e.sustainPedal;
        f.bendTarget = e.bendTarget;
        f.bendRange = e.bendRange;
        f.gainTarget = e.masterGainTarget;
        return f;
    }

    MInstrument* const engine;
    PoolShape writtenShape;
    std::optional<Fingerprint> first;
};

} // namespace fuzz_support
