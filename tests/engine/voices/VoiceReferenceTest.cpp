// Rendered voices against a sample-by-sample reference written here from the
// voice, envelope, bend and LFO rules (single precision where they are, the
// position in double), bit for bit: attack, decay, sustain, release and the
// fast release, a loop, LFO pitch modulation and a pitch bend that moves.
#include "MEngineTables.h"
#include "MInterpolation.h"
#include "MVelocityCurves.h"
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace playback;

namespace
{

// One mono zone's note as the rules play it, with the instrument's shared
// per-sample values (bend, LFO) computed alongside.
struct ReferenceNote
{
    // Sample data and zone values. A streamed note reads the loop written out,
    // at its own read position.
    std::vector<float> frames;
    bool unrolled = false;
    double readPosition = 0;
    double start = 0, end = 0, loopStart = 0, loopEnd = 0;
    bool looping = false;
    float attackCoeff = 0, decayCoeff = 0, releaseCoeff = 0, sustainGain = 0, gain = 0;
    int kind = 2;
    // Shared state.
    uint32_t lfoPhase = 0, lfoIncrement = 0;
    float lfoTable[257] = {};
    float lfoDepth = 0;
    float bendRatio = 1, bendTarget = 1;
    // Voice state.
    double position = 0, increment = 1;
    float baseRatio = 1, level = 0;
    bool attack = true, releasing = false, fast = false, playing = true;

    float frame(long i) const
    {
        if (i < 0)
            return 0.0f;
        return frames[static_cast<size_t>(std::min<long>(i, static_cast<long>(frames.size()) - 1))];
    }
    float lfoTick()
    {
        const uint32_t k = lfoPhase >> 24;
        const float f = static_cast<float>(lfoPhase & 0xFFFFFFu) * (1.0f / 16777216.0f);
        const float v = (1.0f - f) * lfoTable[k] + f * lfoTable[k + 1];
        lfoPhase += lfoIncrement;
        return v;
    }
    void updateIncrement(float lfo)
    {
        const float a = bendRatio * 1.0f * semitonesToRatio(lfo * lfoDepth);
        increment = baseRatio * a;
    }
    // One output sample (0 once the voice has stopped).
    float sample()
    {
        // Shared values first: bend smoothing, then the LFO.
        bool moving = true;
        if (bendRatio == bendTarget)
            moving = false;
        else if (std::fabs(bendRatio - bendTarget) < 0.01f)
            bendRatio = bendTarget;
        else
            bendRatio += bendRatio < bendTarget ? 0.01f : -0.01f;
        const float lfo = lfoTick();
        if (!playing)
            return 0.0f;
        (void)moving; // the LFO has depth: the increment follows every sample
        const double at = unrolled ? readPosition : position;
        const long i = static_cast<long>(at);
        const double x = at - static_cast<double>(i);
        float out = x == 0.0
            ? frame(i)
            : interpolateSample(static_cast<float>(x), frame(i - 1), frame(i), frame(i + 1), frame(i + 2), kind);
        if (releasing)
        {
            const float c = fast ? 0.02242f : releaseCoeff;
            level += (-0.5873016f - level) * c;
            if (level <= 0.0f)
                playing = false;
        }
        else if (attack)
        {
            level += (1.5873016f - level) * attackCoeff;
            if (level > 1.0f)
            {
                level = 1.0f;
                attack = false;
            }
        }
        else if (decayCoeff != 0.0f)
            level += (sustainGain - level) * decayCoeff;
        out *= level;
        out = static_cast<float>(out * static_cast<double>(gain));
        updateIncrement(lfo);
        double next = position + increment;
        if (looping && next >= loopEnd)
            next = loopStart + (next - loopEnd);
        position = next;
        readPosition += increment;
        if (position >= end)
            playing = false;
        return playing ? out * 1.0f * 1.0f : 0.0f; // master gain and pan gains are 1
    }
};

struct VoiceReference : ::testing::Test
{
    FakeClock clock;
    fixtures::TempDir dir;
};

TEST_F(VoiceReference, EnvelopeLoopLfoAndBendMatchTheRulesBitForBit)
{
    const auto data = noiseFrames(20000, 1, 77);
    for (int kind = 0; kind < 3; ++kind)
        for (bool streaming : { false, true })
            for (bool allNotesOff : { false, true })
            {
                SCOPED_TRACE(testing::Message() << "kind " << kind << (streaming ? " streaming" : " memory")
                                                << (allNotesOff ? ", all notes off" : ", note-off"));
                auto z = zone("s", data, 1, 60, 0, 127, 44100, streaming);
                z.settings.loopMode = 2;
                z.settings.loopStart = 1000;
                z.settings.loopEnd = 3000; // reached after about 2,400 samples
                z.settings.attack = 5.0f;
                z.settings.decay = 20.0f;
                z.settings.sustain = -6.0f;
                z.settings.release = 30.0f;
                auto fi = instrument({ group("g", { z }) }, streaming, streaming, 1024);
                fi.settings.interpolation = kind;
                fi.settings.lfoTarget = 1;
                fi.settings.lfoDepth = 0.3f;
                fi.settings.lfoRate = 7.0f;
                fi.settings.lfoWaveform = 1;
                fi.settings.lfoDepthSource = 0;
                MInstrument inst;
                ASSERT_TRUE(load(inst, fi, dir));
                const MZone& zone = *inst.groups[0]->zones[0];

                ReferenceNote ref;
                for (float v : data)
                    ref.frames.push_back(streaming
                            ? static_cast<float>(static_cast<int16_t>(std::lround(v * 32768.0f))) * 3.0517578125e-05f
                            : v);
                if (streaming)
                {
                    // The loop written out: frames up to the loop end, then the loop again and again.
                    ref.unrolled = true;
                    ref.frames.resize(3000);
                    while (ref.frames.size() < 20000)
                        ref.frames.insert(ref.frames.end(), ref.frames.begin() + 1000, ref.frames.begin() + 3000);
                }
                ref.end = static_cast<double>(zone.settings.end);
                ref.looping = true;
                ref.loopStart = 1000;
                ref.loopEnd = 3000;
                ref.attackCoeff = zone.attackCoeff;
                ref.decayCoeff = zone.decayCoeff;
                ref.releaseCoeff = zone.releaseCoeff;
                ref.sustainGain = zone.sustainGain;
                ref.kind = kind;
                ref.lfoDepth = 0.3f;
                for (int k = 0; k < 257; ++k)
                    ref.lfoTable[k] = inst.lfo.getTableEntry(k);
                ref.lfoPhase = inst.lfo.getPhase();
                ref.lfoIncrement = inst.lfo.getIncrement();
                // Note 64 at full velocity (0 dB): the ratio of 400 cents; the increment
                // at the start follows the LFO value of the sample before.
                ref.baseRatio = semitonesToRatio(4.0f) * (44100.0f / 44100.0f);
                ref.gain = 1.0f * 1.0f * 1.0f;
                ref.updateIncrement(inst.lfo.value);

                fixtures::EngineRenderer r(inst, 2, 500);
                noteOn(inst, 64);
                r.render(1000);
                inst.postMidiEvent(0xE0, 0, 0, 80, 0); // at 1000: bend up, the ratio moves for a while
                r.render(2000);
                if (allNotesOff)
                    controller(inst, 123, 0); // at 3000: the fast release
                else
                    noteOff(inst, 64, 0); // at 3000
                r.render(2000);
                const auto& out = r.channel(0);
                long differs = -1;
                for (int n = 0; n < 5000 && differs < 0; ++n)
                {
                    if (n == 1000)
                        ref.bendTarget = semitonesToRatio(2.0f * (static_cast<float>(80 * 128) / 8192.0f - 1.0f));
                    if (n == 3000)
                    {
                        ref.releasing = true;
                        ref.fast = allNotesOff;
                    }
                    const float expected = ref.sample();
                    if (std::memcmp(&expected, &out[static_cast<size_t>(n)], sizeof(float)) != 0)
                        differs = n;
                }
                EXPECT_EQ(differs, -1) << (differs >= 0 ? out[static_cast<size_t>(differs)] : 0.0f);
                EXPECT_FALSE(ref.playing); // the release ended within the render
                EXPECT_GT(fixtures::rms(out, 100, 2000), 0.05);
            }
}

} // namespace
