/*
 * Builds instrument files byte by byte for tests. Settings blocks are copied as raw memory images,
 * strings are NUL-terminated, and counts and sizes are written as 32-bit integers. An override can
 * replace any of these counts, so a loader can be fed counts that disagree with what follows them.
 * The default-block helpers zero a whole block before setting fields. buildInstrument writes
 * header, settings, image, layout, strings and groups in one fixed order. With embedded set, it
 * writes a sample's audio block only after the first zone that names it. writeInstrument passes
 * the result to writeFile.
 */
#include "InstrumentWriter.h"

#include "WaveWriter.h"

#include <climits>
#include <cstring>
#include <set>

namespace fixtures
{
namespace
{
// Appends the object's bytes exactly as they sit in memory, so multi-byte values come out in host
// byte order and structures carry any padding they have.
template<typename T> void putRaw(std::vector<uint8_t>& out, const T& v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

// The terminating zero is the only delimiter; no length is written before the characters.
void putString(std::vector<uint8_t>& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}
} // namespace

// Two bytes per sample; frameCount is the sample count divided by channels, so 6 samples over 2
// channels give frameCount 3 and 12 data bytes.
EmbeddedAudio EmbeddedAudio::fromInt16(const std::vector<int16_t>& interleaved, int channels, int sampleRate)
{
    EmbeddedAudio a;
    a.sampleType = 2;
    a.channels = channels;
    a.sampleRate = sampleRate;
    a.frameCount = static_cast<int64_t>(interleaved.size()) / channels;
    a.data.resize(interleaved.size() * 2);
    std::memcpy(a.data.data(), interleaved.data(), a.data.size());
    return a;
}

// As fromInt16, but with four bytes per sample and sample type 4.
EmbeddedAudio EmbeddedAudio::fromFloat(const std::vector<float>& interleaved, int channels, int sampleRate)
{
    EmbeddedAudio a;
    a.sampleType = 4;
    a.channels = channels;
    a.sampleRate = sampleRate;
    a.frameCount = static_cast<int64_t>(interleaved.size()) / channels;
    a.data.resize(interleaved.size() * 4);
    std::memcpy(a.data.data(), interleaved.data(), a.data.size());
    return a;
}

MInstrumentSettings defaultInstrumentSettings()
{
    MInstrumentSettings s;
    // Zeroing the whole structure first clears padding and every field not set below, so two calls
    // give byte-identical raw images.
    std::memset(&s, 0, sizeof(s));
    s.streamBufferFrames = s.requestedStreamBufferFrames = 44100;
    s.use16BitSamples = s.requestedUse16BitSamples = 1;
    s.streamFromDisk = s.requestedStreamFromDisk = 1;
    s.polyphony = s.requestedPolyphony = 32;
    s.interpolation = 2;
    s.lfoTarget = 1;
    s.lfoDepthSource = 1;
    s.lfoRate = 3.0f;
    s.velocityMinLevel = -48;
    s.hardClip = 1;
    s.distortionDrive = 1.0f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.5f;
    s.delayTime = 0.25f;
    s.delayFeedback = 0.01f;
    s.delayMix = 0.5f;
    s.chorusFrequency = 0.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    s.reverbSize = 0.6f;
    s.reverbDamping = 1.0f;
    s.reverbWidth = 0.7f;
    s.reverbMix = 0.5f;
    return s;
}

MGroupSettings defaultGroupSettings()
{
    MGroupSettings s;
    // Zeroed first for the same reason; keyLow and velocityLow stay 0, so the ranges cover 0 to
    // 127 with the highs set below.
    std::memset(&s, 0, sizeof(s));
    s.switchController = 1;
    s.attackScale = s.decayScale = s.sustainScale = s.releaseScale = 1.0f;
    s.keyHigh = 127;
    s.velocityHigh = 127;
    return s;
}

MZoneSettings zoneSettings(int keyLow, int keyHigh, int rootKey, int velocityLow, int velocityHigh)
{
    MZoneSettings s;
    // Zeroed first, so every field not given here, such as volume, tune and loopMode, is 0.
    std::memset(&s, 0, sizeof(s));
    s.rootKey = rootKey;
    s.keyLow = keyLow;
    s.keyHigh = keyHigh;
    s.velocityLow = velocityLow;
    s.velocityHigh = velocityHigh;
    s.end = INT64_MAX; // clamped to the sample on load
    s.loopEnd = INT64_MAX;
    s.release = 100.0f;
    return s;
}

FixtureGroup wholeKeyboardGroup(const std::string& groupName, const std::string& sampleName, int rootKey)
{
    // The zone's audio stays the default empty block, so an embedded file built from this group
    // gets a zero-frame audio block unless it is replaced.
    FixtureGroup g { groupName, defaultGroupSettings(), {} };
    g.settings.active = 1;
    FixtureZone z;
    z.sampleName = sampleName;
    z.settings = zoneSettings(0, 127, rootKey);
    g.zones.push_back(z);
    return g;
}

FixtureInstrument::FixtureInstrument()
    : settings(defaultInstrumentSettings())
{
}

std::vector<uint8_t> buildInstrument(const FixtureInstrument& in)
{
    std::vector<uint8_t> out;
    std::string magic = in.magic;
    // The magic is cut or space-padded to exactly four bytes, so "AB" becomes "AB  ".
    magic.resize(4, ' ');
    out.insert(out.end(), magic.begin(), magic.end());
    putRaw(out, in.version);
    // One byte that also decides, further down, whether audio blocks follow the zone names.
    out.push_back(in.embedded ? 1 : 0);
    putString(out, in.name);
    putString(out, in.maker);
    putRaw(out, in.settings);
    putString(out, in.extraText);
    // INT64_MIN for image and group counts, or a negative string or zone count, means no override,
    // so the real size is written instead.
    putRaw(out,
        static_cast<int32_t>(
            in.imageSizeOverride != INT64_MIN ? in.imageSizeOverride : static_cast<int64_t>(in.image.size())));
    out.insert(out.end(), in.image.begin(), in.image.end());
    putString(out, in.layout);
    putRaw(out,
        static_cast<int32_t>(
            in.stringCountOverride >= 0 ? in.stringCountOverride : static_cast<int32_t>(in.strings.size())));
    for (const std::string& s : in.strings)
        putString(out, s);
    putRaw(out,
        static_cast<int32_t>(
            in.groupCountOverride != INT64_MIN ? in.groupCountOverride : static_cast<int64_t>(in.groups.size())));
    // Sample names that already have an audio block; the set spans all groups, so a name reused in
    // a later group gets no second block.
    std::set<std::string> written;
    for (const FixtureGroup& g : in.groups)
    {
        putString(out, g.name);
        putRaw(out, g.settings);
        putRaw(out,
            static_cast<int32_t>(
                g.zoneCountOverride >= 0 ? g.zoneCountOverride : static_cast<int32_t>(g.zones.size())));
        for (const FixtureZone& z : g.zones)
        {
            putString(out, z.sampleName);
            // insert(...).second is true only the first time a name is seen.
            if (in.embedded && written.insert(z.sampleName).second)
            {
                putRaw(out, z.audio.sampleType);
                putRaw(out, z.audio.sampleRate);
                putRaw(out, z.audio.channels);
                putRaw(out, z.audio.unused);
                putRaw(out, z.audio.frameCount);
                // The audio header fields are followed by the raw sample bytes, with no byte count
                // beyond frameCount and the type.
                out.insert(out.end(), z.audio.data.begin(), z.audio.data.end());
            }
            putRaw(out, z.settings);
        }
    }
    return out;
}

bool writeInstrument(const std::string& path, const FixtureInstrument& instrument)
{
    return writeFile(path, buildInstrument(instrument));
}

} // namespace fixtures
