// Rendered voices against a sample-by-sample reference written here from the
// voice, envelope, bend and LFO rules (single precision where they are, the
// position in double, one addition per sample), bit for bit: attack, decay,
// sustain, release and the fast release, a loop, LFO pitch modulation, a pitch
// bend that moves and a steady pitch; mono and stereo, float and int16 data,
// memory and streaming; in every vector form the CPU runs.
#include "MEngineTables.h"
#include "MInterpolation.h"
#include "MPositionSteps.h"
#include "MSimdForm.h"
#include "MVelocityCurves.h"
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

using namespace playback;

namespace
{

// One zone's note as the rules play it, with the instrument's shared per-sample
// values (bend, LFO) computed alongside.
struct ReferenceNote
{
    // Sample data (interleaved by channels) and zone values. An unrolled note
    // reads the data from its start, the loop written out, at its own read
    // position; the frame before it is frameBefore (the sample's frame before
    // the start).
    std::vector<float> frames;
    std::array<float, 2> frameBefore {};
    int channels = 1;
    bool unrolled = false;
    double readPosition = 0;
    double end = 0, loopStart = 0, loopEnd = 0;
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

    float frame(long i, int c) const
    {
        if (i < 0)
            return i == -1 ? frameBefore[static_cast<size_t>(c)] : 0.0f;
        const long last = static_cast<long>(frames.size()) / channels - 1;
        return frames[static_cast<size_t>(std::min(i, last) * channels + c)];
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
    // One output frame (0 once the voice has stopped).
    std::array<float, 2> sample()
    {
        // Shared values first: bend smoothing, then the LFO.
        if (std::fabs(bendRatio - bendTarget) < 0.01f)
            bendRatio = bendTarget;
        else
            bendRatio += bendRatio < bendTarget ? 0.01f : -0.01f;
        const float lfo = lfoTick();
        if (!playing)
            return { 0.0f, 0.0f };
        const double at = unrolled ? readPosition : position;
        const long i = static_cast<long>(at);
        const double x = at - static_cast<double>(i);
        std::array<float, 2> out;
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(c)] = x == 0.0 ? frame(i, c)
                                                   : interpolateSample(static_cast<float>(x), frame(i - 1, c),
                                                       frame(i, c), frame(i + 1, c), frame(i + 2, c), kind);
        if (channels == 1)
            out[1] = out[0];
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
        // Without depth and bend the increment does not change: recomputing it
        // gives the same value.
        updateIncrement(lfo);
        double next = position + increment;
        if (looping && next >= loopEnd)
            next = loopStart + (next - loopEnd);
        position = next;
        readPosition += increment;
        if (position >= end)
            playing = false;
        for (float& v : out)
        {
            v *= level;
            v = static_cast<float>(v * static_cast<double>(gain));
            v = playing ? v * 1.0f * 1.0f : 0.0f; // master gain and pan gains are 1
        }
        return out;
    }
    void takeZone(const MZone& z, const MInstrument& inst)
    {
        end = static_cast<double>(z.settings.end);
        attackCoeff = z.attackCoeff;
        decayCoeff = z.decayCoeff;
        releaseCoeff = z.releaseCoeff;
        sustainGain = z.sustainGain;
        for (int k = 0; k < 257; ++k)
            lfoTable[k] = inst.lfo.getTableEntry(k);
        lfoPhase = inst.lfo.getPhase();
        lfoIncrement = inst.lfo.getIncrement();
        gain = 1.0f * 1.0f * 1.0f; // full velocity (0 dB), centre pan, 0 dB volumes
    }
};

// The first differing output sample of both channels against the reference
// from sample `from` on (the reference is stepped over the earlier ones); -1
// when all match. `events` is called before each sample with its index.
template<typename Events>
long firstDifference(const fixtures::EngineRenderer& r, ReferenceNote& ref, long samples, Events&& events)
{
    for (long n = 0; n < samples; ++n)
    {
        events(n);
        const std::array<float, 2> expected = ref.sample();
        for (int c = 0; c < 2; ++c)
            if (std::memcmp(&expected[static_cast<size_t>(c)], &r.channel(c)[static_cast<size_t>(n)], sizeof(float))
                != 0)
                return n;
    }
    return -1;
}

// The forms this CPU runs, each forced in turn while the object lives.
struct EachSimdForm
{
    std::vector<MSimdForm> forms;
    EachSimdForm()
    {
        std::string names;
        for (MSimdForm f : { MSimdForm::sse2, MSimdForm::avx2 })
            if (simdFormSupported(f))
            {
                forms.push_back(f);
                names += names.empty() ? simdFormName(f) : std::string(" ") + simdFormName(f);
            }
        // In the test report (--gtest_output): which forms this CPU ran.
        ::testing::Test::RecordProperty("simd_forms", names);
    }
    ~EachSimdForm() { resetSimdForm(); }
};

struct VoiceReference : ::testing::Test
{
    FakeClock clock;
    fixtures::TempDir dir;
};

TEST_F(VoiceReference, EnvelopeLoopLfoAndBendMatchTheRulesBitForBit)
{
    enum class Pitch
    {
        modulated, // LFO on the pitch and a bend that moves
        steady, // 400 cents up, nothing moves it
        unity // every position a whole frame
    };
    enum class Source
    {
        memoryFloat,
        memoryInt16,
        streaming
    };
    EachSimdForm each;
    for (MSimdForm form : each.forms)
        for (int channels : { 1, 2 })
            for (Source source : { Source::memoryFloat, Source::memoryInt16, Source::streaming })
                for (Pitch pitch : { Pitch::modulated, Pitch::steady, Pitch::unity })
                    for (int kind = 0; kind < 3; ++kind)
                        for (bool allNotesOff : { false, true })
                        {
                            const bool streaming = source == Source::streaming;
                            const bool int16 = source != Source::memoryFloat;
                            SCOPED_TRACE(testing::Message()
                                << simdFormName(form) << ", " << channels << " channel(s), source "
                                << static_cast<int>(source) << ", pitch " << static_cast<int>(pitch) << ", kind "
                                << kind << (allNotesOff ? ", all notes off" : ", note-off"));
                            ASSERT_TRUE(setSimdForm(form));
                            const auto data = noiseFrames(20000, channels, 77);
                            auto z = zone("s", data, channels, 60, 0, 127, 44100, int16);
                            z.settings.loopMode = 2;
                            z.settings.loopStart = 1000;
                            z.settings.loopEnd = 3000; // reached after about 2,400 samples
                            z.settings.attack = 5.0f;
                            z.settings.decay = 20.0f;
                            z.settings.sustain = -6.0f;
                            z.settings.release = 30.0f;
                            auto fi = instrument({ group("g", { z }) }, streaming, int16, 1024);
                            fi.settings.interpolation = kind;
                            fi.settings.lfoTarget = 1;
                            fi.settings.lfoDepth = pitch == Pitch::modulated ? 0.3f : 0.0f;
                            fi.settings.lfoRate = 7.0f;
                            fi.settings.lfoWaveform = 1;
                            fi.settings.lfoDepthSource = 0;
                            MInstrument inst;
                            ASSERT_TRUE(load(inst, fi, dir));

                            ReferenceNote ref;
                            ref.channels = channels;
                            // The noise is int16-exact: the int16 data reads the same values.
                            // Streamed or from memory, a note reads the loop written out: frames up
                            // to the loop end, then the loop again and again.
                            ref.frames = data;
                            ref.unrolled = true;
                            ref.frames.resize(static_cast<size_t>(3000 * channels));
                            while (ref.frames.size() < static_cast<size_t>(20000 * channels))
                                ref.frames.insert(ref.frames.end(), ref.frames.begin() + 1000 * channels,
                                    ref.frames.begin() + 3000 * channels);
                            ref.takeZone(*inst.groups[0]->zones[0], inst);
                            ref.looping = true;
                            ref.loopStart = 1000;
                            ref.loopEnd = 3000;
                            ref.kind = kind;
                            ref.lfoDepth = fi.settings.lfoDepth;
                            // Note 64 at full velocity: the ratio of 400 cents; the increment at the
                            // start follows the LFO value of the sample before.
                            const int note = pitch == Pitch::unity ? 60 : 64;
                            ref.baseRatio = semitonesToRatio(static_cast<float>(note - 60)) * (44100.0f / 44100.0f);
                            ref.updateIncrement(inst.lfo.value);

                            fixtures::EngineRenderer r(inst, 2, 500);
                            noteOn(inst, note);
                            r.render(1000);
                            if (pitch == Pitch::modulated)
                                inst.postMidiEvent(0xE0, 0, 0, 80, 0); // at 1000: bend up, the ratio moves
                            r.render(2000);
                            if (allNotesOff)
                                controller(inst, 123, 0); // at 3000: the fast release
                            else
                                noteOff(inst, note, 0); // at 3000
                            r.render(2000);
                            const long differs = firstDifference(r, ref, 5000,
                                [&](long n)
                                {
                                    if (n == 1000 && pitch == Pitch::modulated)
                                        ref.bendTarget
                                            = semitonesToRatio(2.0f * (static_cast<float>(80 * 128) / 8192.0f - 1.0f));
                                    if (n == 3000)
                                    {
                                        ref.releasing = true;
                                        ref.fast = allNotesOff;
                                    }
                                });
                            EXPECT_EQ(differs, -1);
                            EXPECT_FALSE(ref.playing); // the release ended within the render
                            EXPECT_GT(fixtures::rms(r.channel(channels - 1), 100, 2000), 0.05);
                        }
}

// Positions far from the start of a long sample at a very low pitch, where the
// sums of the increment round: the voice must step them one addition at a time
// (the closed form's guard fails), from a start just past the guard, just
// within it for the first chunk, and far past it; also with the LFO on the
// pitch, whose varying increments may then not be summed in another order.
TEST_F(VoiceReference, PositionsWhereTheClosedFormDoesNotHoldFollowTheAdditions)
{
    // Note 0 on a zone with root key 127: the increment is 2^(-127/12).
    const float ratio = semitonesToRatio(-127.0f) * (44100.0f / 44100.0f);
    const double increment = static_cast<double>(ratio * (1.0f * 1.0f));
    constexpr int32_t chunk = 64;
    // The first whole start at which a chunk's positions fail the guard.
    int64_t low = 1, high = int64_t { 1 } << 40;
    ASSERT_TRUE(voice_kernel::closedFormHolds(static_cast<double>(low), increment, chunk));
    ASSERT_FALSE(voice_kernel::closedFormHolds(static_cast<double>(high), increment, chunk));
    while (high - low > 1)
    {
        const int64_t mid = low + (high - low) / 2;
        (voice_kernel::closedFormHolds(static_cast<double>(mid), increment, chunk) ? low : high) = mid;
    }
    const int64_t pastGuard = high;
    // Far past it each addition rounds: the closed form gives other positions.
    const int64_t farPast = 4 * pastGuard;
    {
        double sum = static_cast<double>(farPast);
        for (int k = 0; k < 10; ++k)
            sum += increment;
        ASSERT_NE(sum, voice_kernel::closedFormPosition(static_cast<double>(farPast), increment, 10));
    }
    const int frames = static_cast<int>(farPast) + 64;
    const auto data = noiseFrames(frames, 1, 5);

    EachSimdForm each;
    for (MSimdForm form : each.forms)
        for (int64_t start : { pastGuard - 1, pastGuard, farPast })
            for (bool streaming : { false, true })
                for (bool lfo : { false, true })
                {
                    SCOPED_TRACE(testing::Message()
                        << simdFormName(form) << ", start " << start << " (guard passed at " << pastGuard << ")"
                        << (streaming ? ", streaming" : ", memory") << (lfo ? ", LFO" : ""));
                    ASSERT_TRUE(setSimdForm(form));
                    auto z = zone("s", data, 1, 127, 0, 127, 44100, streaming);
                    z.settings.start = start;
                    auto fi = instrument({ group("g", { z }) }, streaming, streaming, 1024);
                    fi.settings.interpolation = 2;
                    fi.settings.lfoTarget = 1;
                    fi.settings.lfoDepth = lfo ? 0.3f : 0.0f;
                    fi.settings.lfoRate = 7.0f;
                    fi.settings.lfoWaveform = 1;
                    fi.settings.lfoDepthSource = 0;
                    MInstrument inst;
                    ASSERT_TRUE(load(inst, fi, dir));

                    ReferenceNote ref;
                    ref.frames = data;
                    if (streaming)
                    {
                        // The stream reads from the start on, frame start - 1 before it as memory does.
                        ref.unrolled = true;
                        ref.frameBefore[0] = data[static_cast<size_t>(start - 1)];
                        ref.frames.erase(ref.frames.begin(), ref.frames.begin() + start);
                    }
                    ref.takeZone(*inst.groups[0]->zones[0], inst);
                    ref.position = static_cast<double>(start);
                    ref.baseRatio = ratio;
                    ref.lfoDepth = fi.settings.lfoDepth;
                    ref.updateIncrement(inst.lfo.value);
                    if (!lfo)
                    {
                        ASSERT_EQ(ref.increment, increment);
                    }

                    fixtures::EngineRenderer r(inst, 2, 500);
                    noteOn(inst, 0);
                    r.render(3000);
                    EXPECT_EQ(firstDifference(r, ref, 3000, [](long) {}), -1);
                    EXPECT_TRUE(ref.playing);
                    EXPECT_GT(fixtures::rms(r.channel(0), 100, 2800), 0.05);
                }
}

} // namespace
