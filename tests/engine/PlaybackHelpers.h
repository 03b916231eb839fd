#pragma once
// Small generated instruments, a fake clock and a renderer for the playback tests.
#include "EngineRender.h"
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "PlatformClock.h"
#include "SignalAnalysis.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace playback
{

// A name with a number ("k60"): made without string concatenation, which GCC 12
// warns about falsely when inlined.
inline std::string numbered(const char* prefix, long n, const char* suffix = "")
{
    char text[64];
    std::snprintf(text, sizeof(text), "%s%ld%s", prefix, n, suffix);
    return text;
}

// A clock the test moves by hand.
struct FakeClock
{
    static inline double now = 1000.0;
    static double read() { return now; }
    FakeClock() { plat::setClockForTesting(&read); }
    ~FakeClock() { plat::setClockForTesting(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
};

inline std::vector<float> constantFrames(int frames, float value, int channels = 1)
{
    return std::vector<float>(static_cast<size_t>(frames * channels), value);
}

inline std::vector<float> sineFrames(double hz, int rate, int frames, double amplitude = 0.5, int channels = 1)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate + c * 0.7)));
    return out;
}

// Deterministic noise-like test content (full band, so every interpolation
// difference shows), as int16-exact floats.
inline std::vector<float> noiseFrames(int frames, int channels, uint32_t seed = 1)
{
    std::vector<float> out;
    out.reserve(static_cast<size_t>(frames * channels));
    uint32_t s = seed;
    for (int i = 0; i < frames * channels; ++i)
    {
        s = s * 1664525u + 1013904223u;
        const int16_t v = static_cast<int16_t>((s >> 16) & 0xFFFF) / 2;
        out.push_back(static_cast<float>(v) / 32768.0f);
    }
    return out;
}

inline std::vector<int16_t> toInt16(const std::vector<float>& f)
{
    std::vector<int16_t> out;
    out.reserve(f.size());
    for (float v : f)
        out.push_back(static_cast<int16_t>(std::lround(std::max(-1.0f, std::min(v, 32767.0f / 32768.0f)) * 32768.0f)));
    return out;
}

// A zone over the keys lo..hi with root key and the sample given, played whole
// (no envelope: attack 0, sustain 0 dB, release 100 ms).
inline fixtures::FixtureZone zone(const std::string& name, const std::vector<float>& frames, int channels,
    int rootKey = 60, int keyLow = 0, int keyHigh = 127, int rate = 44100, bool asInt16 = false)
{
    fixtures::FixtureZone z;
    z.sampleName = name;
    z.settings = fixtures::zoneSettings(keyLow, keyHigh, rootKey);
    z.audio = asInt16 ? fixtures::EmbeddedAudio::fromInt16(toInt16(frames), channels, rate)
                      : fixtures::EmbeddedAudio::fromFloat(frames, channels, rate);
    return z;
}

inline fixtures::FixtureGroup group(
    const std::string& name, std::vector<fixtures::FixtureZone> zones, bool active = true)
{
    fixtures::FixtureGroup g;
    g.name = name;
    g.settings = fixtures::defaultGroupSettings();
    g.settings.active = active ? 1 : 0;
    g.zones = std::move(zones);
    return g;
}

// An embedded instrument played from memory as float (exact sample values) by
// default; streaming and int16 storage when asked.
inline fixtures::FixtureInstrument instrument(
    std::vector<fixtures::FixtureGroup> groups, bool streaming = false, bool int16 = false, int streamFrames = 1024)
{
    fixtures::FixtureInstrument fi;
    fi.embedded = true;
    fi.settings.requestedStreamFromDisk = fi.settings.streamFromDisk = streaming ? 1 : 0;
    fi.settings.requestedUse16BitSamples = fi.settings.use16BitSamples = int16 ? 1 : 0;
    fi.settings.requestedStreamBufferFrames = fi.settings.streamBufferFrames = streamFrames;
    fi.settings.hardClip = 0;
    fi.settings.lfoDepth = 0.0f;
    fi.groups = std::move(groups);
    return fi;
}

inline bool load(MInstrument& inst, const fixtures::FixtureInstrument& fi, const fixtures::TempDir& dir,
    const std::string& name = "test.vyx")
{
    const std::string path = dir.file(name);
    if (!fixtures::writeInstrument(path, fi))
        return false;
    const bool ok = inst.loadFromFile(path);
    // Loading posts a controller reset; let it play out before the test's events.
    float silenceL[1], silenceR[1];
    float* outs[2] = { silenceL, silenceR };
    inst.render(outs, 2, 1);
    return ok;
}

inline void noteOn(MInstrument& inst, int note, int velocity = 127, int offset = 0, int channel = 0)
{
    inst.postMidiEvent(
        0x90, static_cast<uint8_t>(channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity), offset);
}

inline void noteOff(MInstrument& inst, int note, int offset = 0, int channel = 0)
{
    inst.postMidiEvent(0x80, static_cast<uint8_t>(channel), static_cast<uint8_t>(note), 0, offset);
}

inline void controller(MInstrument& inst, int number, int value, int offset = 0, int channel = 0)
{
    inst.postMidiEvent(
        0xB0, static_cast<uint8_t>(channel), static_cast<uint8_t>(number), static_cast<uint8_t>(value), offset);
}

inline int playingVoices(const MInstrument& inst)
{
    int n = 0;
    for (const MVoice* v : inst.voiceTable)
        n += v->isPlaying() ? 1 : 0;
    return n;
}

inline const MVoice* voicePlaying(const MInstrument& inst, int note)
{
    for (const MVoice* v : inst.voiceTable)
        if (v->isPlaying() && v->getNote() == note)
            return v;
    return nullptr;
}

} // namespace playback
