/*
 * Values and instruments for tests that feed settings outside any sane range. The float fields of
 * the instrument, group and zone blocks, by name and offset, are filtered once from the full field
 * lists and cached in statics. plainSineInstrument builds an embedded, in-memory sine instrument
 * with one active group. peakOfNote plays one note through it and measures the peak, reporting
 * infinity as soon as any sample is not finite.
 */
#include "HostileValues.h"

#include "EngineRender.h"
#include "MInstrument.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <limits>

namespace fixtures
{

const std::vector<float>& hostileFloats()
{
    // Besides NaN and the infinities, plus and minus 3.0e38 are finite but close to float's
    // largest value (about 3.4e38), so little arithmetic overflows them.
    static const std::vector<float> values { std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };
    return values;
}

namespace
{
std::vector<SettingsField> floatFieldsOf(const std::vector<BlockField>& fields)
{
    std::vector<SettingsField> floats;
    for (const BlockField& f : fields)
        if (f.type == FieldType::float32)
            floats.push_back({ f.name, f.offset });
    return floats;
}
} // namespace

const std::vector<SettingsField>& instrumentFloatFields()
{
    // Built on first use and kept for the rest of the process.
    static const std::vector<SettingsField> fields = floatFieldsOf(instrumentFields());
    return fields;
}

const std::vector<SettingsField>& groupFloatFields()
{
    static const std::vector<SettingsField> fields = floatFieldsOf(groupFields());
    return fields;
}

const std::vector<SettingsField>& zoneFloatFields()
{
    static const std::vector<SettingsField> fields = floatFieldsOf(zoneFields());
    return fields;
}

FixtureInstrument plainSineInstrument()
{
    constexpr int rate = 44100;
    std::vector<float> sine(rate);
    // 441 Hz at 44100 Hz is exactly 100 samples per cycle, so the one-second sample holds 441
    // whole cycles at amplitude 0.3.
    for (int i = 0; i < rate; ++i)
        sine[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 441.0 * i / rate));
    FixtureZone zone;
    zone.sampleName = "sine";
    zone.settings = zoneSettings(0, 127, 60);
    zone.audio = EmbeddedAudio::fromFloat(sine, 1, rate);
    FixtureGroup group { "G", defaultGroupSettings(), { zone } };
    group.settings.active = 1;

    FixtureInstrument fi;
    fi.embedded = true;
    // Each setting is set together with its requested twin, so the two agree.
    fi.settings.streamFromDisk = fi.settings.requestedStreamFromDisk = 0;
    fi.settings.use16BitSamples = fi.settings.requestedUse16BitSamples = 0;
    fi.settings.hardClip = 0;
    fi.settings.lfoDepth = 0.0f;
    fi.settings.filterType = 1;
    fi.settings.filterCutoff = 1.0f;
    fi.settings.voiceMode = 1;
    fi.groups.push_back(group);
    return fi;
}

float peakOfNote(MInstrument& instrument, size_t from)
{
    constexpr int rate = 44100;
    EngineRenderer renderer(instrument, 2, 256);
    // Key 60 at velocity 127 is held for a quarter second (11025 frames), then released for half a
    // second (22050 frames), each block waiting for streams.
    instrument.postMidiEvent(0x90, 0, 60, 127, 0);
    renderer.render(rate / 4);
    instrument.postMidiEvent(0x80, 0, 60, 0, 0);
    renderer.render(rate / 2);
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < renderer.channel(c).size(); ++i)
        {
            const float v = renderer.channel(c)[i];
            // A non-finite sample anywhere on either channel, even before from, makes the result
            // infinity.
            if (!std::isfinite(v))
                return std::numeric_limits<float>::infinity();
            // Samples before from are skipped for the peak, so a test can measure only the later
            // part of the note, such as its release.
            if (i >= from)
                peak = std::max(peak, std::fabs(v));
        }
    return peak;
}

} // namespace fixtures
