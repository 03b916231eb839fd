// One voice at a time, measured on rendered audio: interpolation values, pitch,
// levels, envelope times, loops and glide.
#include "MEngineTables.h"
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace playback;
using fixtures::EngineRenderer;

namespace
{

// One instrument is shared by each case in a test and reloaded every time; the pitch test builds
// its own instrument so it can set a different engine rate.
struct VoicePlayback : ::testing::Test
{
    FakeClock clock;
    fixtures::TempDir dir;
    MInstrument inst;
};

// Frames 0, 0, 1, 1, 0, 0, ... played an octave down (ratio exactly 0.5): output
// sample n reads position n / 2.
TEST_F(VoicePlayback, InterpolationKindsGiveTheirValuesBetweenFrames)
{
    // Note 60 against the zone's 72 is the octave down, so output sample 4 reads frame 2 exactly
    // and sample 5 reads position 2.5; every other frame is 0.
    std::vector<float> frames(64, 0.0f);
    frames[2] = frames[3] = 1.0f;
    struct Case
    {
        int kind;
        float atTwoAndAHalf; // y0..y3 = 0, 1, 1, 0 at x = 0.5
        float atOneAndAHalf; // y0..y3 = 0, 0, 1, 1 at x = 0.5
    };
    // Linear: y1 + (y2 - y1) x. Catmull-Rom at x = 0.5 with 0, 1, 1, 0: 1.125, with
    // 0, 0, 1, 1: 0.5. The 4-point optimal form at z = 0 gives c0 = even1 x 0.45868972
    // + even2 x 0.04131402.
    const Case cases[] = {
        { 0, 1.0f, 0.5f },
        { 1, 1.125f, 0.5f },
        { 2, 2.0f * 0.45868972f, 0.45868972f + 0.04131402f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        auto fi = instrument({ group("g", { zone("s", frames, 1, 72) }) });
        fi.settings.interpolation = c.kind;
        ASSERT_TRUE(load(inst, fi, dir));
        noteOn(inst, 60);
        EngineRenderer r(inst, 2, 64);
        r.render(16);
        const auto& out = r.channel(0);
        EXPECT_FLOAT_EQ(out[4], 1.0f); // position 2: the frame itself, for every kind
        EXPECT_FLOAT_EQ(out[6], 1.0f); // position 3
        // Between two frames of 1, linear stays at 1.0, Catmull-Rom overshoots to 1.125 and the
        // optimal form gives 2 × 0.45868972 ≈ 0.917.
        EXPECT_FLOAT_EQ(out[5], c.atTwoAndAHalf);
        EXPECT_FLOAT_EQ(out[3], c.atOneAndAHalf);
        EXPECT_EQ(r.channel(1), out); // mono: both channels alike
    }
}

// Against an independent long-double reference of the interpolation formulas
// at a pitch that puts every output sample between frames.
TEST_F(VoicePlayback, StereoInterpolationFollowsTheReferenceAtNonUnityPitch)
{
    // Interleaved stereo: frame k of channel c sits at index k × 2 + c, which is how the reference
    // lambda reads it.
    const auto frames = noiseFrames(4000, 2, 7);
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE(kind);
        auto fi = instrument({ group("g", { zone("s", frames, 2, 60) }) });
        fi.settings.interpolation = kind;
        ASSERT_TRUE(load(inst, fi, dir));
        noteOn(inst, 63); // 300 cents
        EngineRenderer r(inst, 2, 128);
        r.render(2000);
        // About 1.1892 frames per output sample; the highest frame reached is near 1.1892 × 1999 +
        // 2 ≈ 2379, inside the 4000 frames.
        const long double ratio = std::pow(2.0L, 300.0L / 1200.0L);
        double worst = 0.0;
        for (int n = 0; n < 2000; ++n)
        {
            // The position splits into frame index i and fraction x; for n = 10, pos ≈ 11.892, so
            // i = 11 and x ≈ 0.892.
            const long double pos = ratio * n;
            const long i = static_cast<long>(pos);
            const long double x = pos - i;
            for (int c = 0; c < 2; ++c)
            {
                // Positions before frame 0 read as silence, so the first output sample sees y0 =
                // 0.
                auto y = [&](long k) -> long double { return k < 0 ? 0.0L : frames[static_cast<size_t>(k * 2 + c)]; };
                const long double y0 = y(i - 1), y1 = y(i), y2 = y(i + 1), y3 = y(i + 2);
                long double v;
                // A position exactly on a frame returns the frame for every kind; the optimal
                // polynomial at z = −0.5 would give ≈ 0.5925 for a lone 1 at y1, not 1.
                if (x == 0)
                    v = y1;
                else if (kind == 0)
                    v = y1 + (y2 - y1) * x;
                else if (kind == 1)
                {
                    // Catmull-Rom in Horner form; at x = 1 the sum c3 + c2 + c1 + y1 equals y2, so
                    // neighbouring segments meet.
                    const long double c1 = 0.5L * (y2 - y0), c2 = y0 - 2.5L * y1 + 2.0L * y2 - 0.5L * y3,
                                      c3 = 0.5L * (y3 - y0) + 1.5L * (y1 - y2);
                    v = ((c3 * x + c2) * x + c1) * x + y1;
                }
                else
                {
                    // The optimal form works on z, the distance from the segment's centre, and on
                    // the sums and differences of the inner pair and of the outer pair; at x = 0.5
                    // only c0 is left.
                    const long double z = x - 0.5L, e1 = y2 + y1, o1 = y2 - y1, e2 = y3 + y0, o2 = y3 - y0;
                    const long double c0 = e1 * 0.45868972L + e2 * 0.04131402L;
                    const long double c1 = o1 * 0.48068026L + o2 * 0.17577925L;
                    const long double c2 = e1 * -0.246185L + e2 * 0.24614027L;
                    const long double c3 = o1 * -0.36030924L + o2 * 0.10174986L;
                    v = ((c3 * z + c2) * z + c1) * z + c0;
                }
                // Keeps the largest absolute error over both channels and all 2000 samples,
                // comparing float output with the long-double reference.
                worst = std::max(worst, static_cast<double>(std::fabs(v - r.channel(c)[static_cast<size_t>(n)])));
            }
        }
        // The voice's ratio is the table's single-precision 2^(3/12); the rest is
        // float rounding.
        EXPECT_LT(worst, 2e-4);
    }
}

TEST_F(VoicePlayback, PitchFollowsKeyTuneTransposeAndRates)
{
    struct Case
    {
        const char* what;
        int note;
        float transpose;
        float tune;
        bool fixedPitch;
        int fileRate;
        float engineRate;
        double cents;
    };
    // Expected cents are 100 per semitone of key above root 60, plus 100 per semitone of
    // transpose, plus tune: −3 × 100 + 37 = −263. Fixed pitch drops the key term, and the two rate
    // cases expect only the key shift, so the file rate and the engine rate must cancel out.
    const Case cases[] = {
        { "fifth up", 67, 0, 0, false, 44100, 44100, 700 },
        { "octave down", 48, 0, 0, false, 44100, 44100, -1200 },
        { "tune and transpose", 60, -3, 37, false, 44100, 44100, -263 },
        { "fixed pitch ignores the key", 72, 0, 0, true, 44100, 44100, 0 },
        { "beyond the table", 90, 0, 0, false, 44100, 44100, 3000 },
        { "sample at half the rate", 60, 0, 0, false, 22050, 44100, 0 },
        { "engine at 48 kHz", 55, 0, 0, false, 44100, 48000, -500 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // 441 Hz in the sample's own time.
        auto frames = sineFrames(441.0, c.fileRate, c.fileRate * 2);
        auto z = zone("s", frames, 1, 60, 0, 127, c.fileRate);
        z.settings.tune = c.tune;
        z.settings.fixedPitch = c.fixedPitch ? 1 : 0;
        auto g = group("g", { z });
        g.settings.transpose = c.transpose;
        // Each case gets a fresh instrument because the engine rate is set before loading.
        MInstrument local;
        local.setSampleRate(c.engineRate);
        ASSERT_TRUE(load(local, instrument({ g }), dir));
        noteOn(local, c.note);
        EngineRenderer r(local, 2, 512);
        r.render(static_cast<int>(c.engineRate / 2));
        // Measures from sample 500 to 500 before the end of the rendered half second, leaving out
        // both edges.
        const double f = fixtures::measureFrequency(r.channel(0), 500, r.channel(0).size() - 1000, c.engineRate);
        const double expected = 441.0 * std::pow(2.0, c.cents / 1200.0);
        // Within 2 cents of 441 Hz shifted by the case's cents.
        EXPECT_NEAR(fixtures::centsBetween(f, expected), 0.0, 2.0) << f << " Hz";
    }
}

TEST_F(VoicePlayback, VelocityLevelsUseTheCurveAndTheSumOfBothLevels)
{
    struct Case
    {
        const char* what;
        int velocity;
        int curve;
        int minLevel;
        int maxLevel;
        bool ignoreVelocity;
        double db;
    };
    // Expected dB is the curve value × −(min + max) + min. With −48 and 0, velocity 64 on the
    // normal curve gives 0.753333 × 48 − 48 ≈ −11.84 dB. With −20 and −10, the span is 30 and full
    // velocity sits at +10 dB.
    const Case cases[] = {
        { "full velocity", 127, 0, -48, 0, false, 0.0 },
        { "normal curve at 64", 64, 0, -48, 0, false, 0.753333 * 48 - 48 },
        { "weak curve at 63", 63, 1, -48, 0, false, 0.133975 * 48 - 48 },
        { "strong curve at 100", 100, 2, -48, 0, false, 100.0 / 127.0 * 48 - 48 },
        { "levels are summed", 127, 0, -20, -10, false, 1.0 * 30 - 20 },
        { "ignored velocity", 1, 0, -48, 0, true, 0.0 },
    };
    const auto frames = sineFrames(441.0, 44100, 44100, 0.05);
    double reference = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto z = zone("s", frames, 1);
        z.settings.ignoreVelocity = c.ignoreVelocity ? 1 : 0;
        auto fi = instrument({ group("g", { z }) });
        fi.settings.velocityCurve = c.curve;
        fi.settings.velocityMinLevel = c.minLevel;
        fi.settings.velocityMaxLevel = c.maxLevel;
        ASSERT_TRUE(load(inst, fi, dir));
        noteOn(inst, 60, c.velocity);
        EngineRenderer r(inst, 2, 512);
        r.render(8820);
        // RMS over the second half of the 8820 rendered samples.
        const double level = fixtures::rms(r.channel(0), 4410, 4410);
        // Every level is relative to the first case, full velocity on the normal curve.
        if (reference == 0.0)
            reference = level; // the first case is 0 dB
        EXPECT_NEAR(fixtures::toDb(level / reference), c.db, 0.1);
    }
}

TEST_F(VoicePlayback, ZoneAndGroupVolumeAndPan)
{
    struct Case
    {
        const char* what;
        float zoneVolume, groupVolume, zonePan, groupPan;
        double leftDb, rightDb; // -999: silent
    };
    // Pan −0.5 keeps the left at 0 dB and scales the right by 0.5 (≈ −6.02 dB). Pans of 0.8 and
    // 0.5 add to 1.3 and clamp to full right, so the left is exactly 0 while the right stays at
    // the centre level.
    const Case cases[] = {
        { "centre", 0, 0, 0, 0, 0, 0 },
        { "volumes add", -6, -3, 0, 0, -9, -9 },
        { "pan -0.5 halves the right", 0, 0, -0.5f, 0, 0, 20 * std::log10(0.5) },
        { "pans add and clamp", 0, 0, 0.8f, 0.5f, -999, 0 },
        { "group at -30 dB is silent", 0, -30, 0, 0, -999, -999 },
    };
    const auto frames = sineFrames(441.0, 44100, 44100, 0.1);
    double reference = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto z = zone("s", frames, 1);
        z.settings.volume = c.zoneVolume;
        z.settings.pan = c.zonePan;
        auto g = group("g", { z });
        g.settings.volume = c.groupVolume;
        g.settings.pan = c.groupPan;
        ASSERT_TRUE(load(inst, instrument({ g }), dir));
        noteOn(inst, 60);
        EngineRenderer r(inst, 2, 512);
        r.render(8820);
        const double left = fixtures::rms(r.channel(0), 4410, 4410);
        const double right = fixtures::rms(r.channel(1), 4410, 4410);
        // The centre case's left channel is the 0 dB reference for both sides.
        if (reference == 0.0)
            reference = left;
        // −999 asks for exact silence, tested with EXPECT_EQ because 0 has no dB value.
        if (c.leftDb == -999)
            EXPECT_EQ(left, 0.0);
        else
            EXPECT_NEAR(fixtures::toDb(left / reference), c.leftDb, 0.1);
        if (c.rightDb == -999)
            EXPECT_EQ(right, 0.0);
        else
            EXPECT_NEAR(fixtures::toDb(right / reference), c.rightDb, 0.1);
    }
}

// A constant sample makes the output the envelope itself.
TEST_F(VoicePlayback, EnvelopeSegmentsTakeTheirSetTimes)
{
    const double rate = 44100.0;
    auto z = zone("dc", constantFrames(44100 * 3, 0.5f), 1);
    z.settings.attack = 100.0f;
    z.settings.decay = 200.0f;
    z.settings.sustain = -6.0f;
    z.settings.release = 300.0f;
    ASSERT_TRUE(load(inst, instrument({ group("g", { z }) }), dir));
    noteOn(inst, 60);
    EngineRenderer r(inst, 2, 441);
    r.render(88200);
    const auto& out = r.channel(0);
    auto level = [&](size_t i) { return out[i] / 0.5; };

    // Attack: the level reaches full (it aims past it) after about the attack time.
    size_t attackEnd = 0;
    // Counts samples until the level first reaches 1.0; 100 ms is 4410 samples, with ±2 ms ≈ ±88
    // samples allowed.
    while (attackEnd < out.size() && level(attackEnd) < 1.0)
        ++attackEnd;
    EXPECT_NEAR(attackEnd / rate * 1000.0, 100.0, 2.0);
    // Decay: one time constant covers 1 - 1/e of the way to the sustain level.
    const double sustain = std::pow(10.0, -6.0 / 20.0);
    // Sustain is ≈ 0.5012, so the mark is ≈ 0.5012 + 0.4988 / 2.718 ≈ 0.6847. Reaching it 200 ms
    // (8820 samples) after the attack means the decay setting is a time constant, not the time of
    // the full fall.
    const double mark = sustain + (1.0 - sustain) / std::exp(1.0);
    size_t decayMark = attackEnd;
    while (decayMark < out.size() && level(decayMark) > mark)
        ++decayMark;
    EXPECT_NEAR((decayMark - attackEnd) / rate * 1000.0, 200.0, 4.0);
    // After 88200 samples (2 s) the level rests at the sustain within 1e-3.
    EXPECT_NEAR(level(out.size() - 1), sustain, 1e-3);

    // Release from full level (sustain 0 dB): the voice ends after about the release time.
    MInstrument second;
    auto full = zone("dc", constantFrames(44100 * 3, 0.5f), 1);
    full.settings.release = 300.0f;
    ASSERT_TRUE(load(second, instrument({ group("g", { full }) }), dir, "second.vyx"));
    noteOn(second, 60);
    EngineRenderer r2(second, 2, 441);
    r2.render(4410);
    noteOff(second, 60);
    r2.render(22050);
    const auto& out2 = r2.channel(0);
    // Index of the last nonzero sample, found by searching from the back.
    const long end = static_cast<long>(out2.size()) - 1
        - static_cast<long>(
            std::find_if(out2.rbegin(), out2.rend(), [](float v) { return v != 0.0f; }) - out2.rbegin());
    // 4410 samples came before the note off, so end + 1 − 4410 is the release length; 300 ms is
    // 13230 samples, well inside the 22050 rendered after it.
    EXPECT_NEAR((end + 1 - 4410) / rate * 1000.0, 300.0, 6.0);
    EXPECT_FALSE(second.voiceTable[0]->isPlaying());
}

TEST_F(VoicePlayback, AttackZeroStartsAtFullLevelAndZeroReleaseStopsAtOnce)
{
    auto z = zone("dc", constantFrames(44100, 0.25f), 1);
    z.settings.loopMode = 1; // one-shot: a release time of 0 stays 0
    z.settings.release = 0.0f;
    ASSERT_TRUE(load(inst, instrument({ group("g", { z }) }), dir));
    noteOn(inst, 60);
    controller(inst, 123, 0, 100); // all notes off: a (fast) release
    EngineRenderer r(inst, 2, 256);
    r.render(256);
    const auto& out = r.channel(0);
    // With no attack time the very first sample already carries the full 0.25.
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    // The release lands at sample 100: out[99] still has the full level, and samples 100 through
    // 255 must be silent.
    EXPECT_FLOAT_EQ(out[99], 0.25f);
    // The release's first sample finds the level dropped to 0 and stops the voice.
    EXPECT_TRUE(fixtures::silent(out, 100, 156));
    EXPECT_EQ(playingVoices(inst), 0);
}

// A ramp sample at 66150 Hz played at 44100 Hz advances 1.5 frames per sample.
TEST_F(VoicePlayback, LoopWrapsFromTheLoopEndToTheLoopStart)
{
    std::vector<float> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 4096.0f;
    // Each ramp value is its frame index / 4096, so the output reads directly as the play
    // position; output n plays position 1.5 n until the wrap.
    auto z = zone("ramp", ramp, 1, 60, 0, 127, 66150);
    z.settings.loopMode = 2;
    z.settings.loopStart = 1000;
    z.settings.loopEnd = 2000;
    ASSERT_TRUE(load(inst, instrument({ group("g", { z }) }), dir));
    noteOn(inst, 60);
    EngineRenderer r(inst, 2, 512);
    r.render(2048);
    const auto& out = r.channel(0);
    // Sample 1333 plays position 1999.5; the next position is 1000 + (2001 - 2000).
    EXPECT_FLOAT_EQ(out[1332], 1998.0f / 4096.0f);
    // 1334 × 1.5 = 2001, one frame past loopEnd, so wrapping subtracts the 1000-frame loop and
    // plays frame 1001.
    EXPECT_FLOAT_EQ(out[1334], 1001.0f / 4096.0f);
    EXPECT_NEAR(out[1335], 1002.5f / 4096.0f, 1e-5); // between frames: close to the ramp
    EXPECT_TRUE(inst.voiceTable[0]->isPlaying());
}

TEST_F(VoicePlayback, MonoGlideMovesThePitchOverTheGlideTime)
{
    auto fi = instrument({ group("g", { zone("s", sineFrames(441.0, 44100, 88200), 1) }) });
    fi.settings.voiceMode = 1;
    fi.settings.glideTime = 100.0f;
    ASSERT_TRUE(load(inst, fi, dir));
    noteOn(inst, 60);
    EngineRenderer r(inst, 2, 441);
    r.render(441);
    noteOn(inst, 72);
    r.render(1);
    // The pointer is held across the following renders and read for the glide ratio.
    const MVoice* gliding = voicePlaying(inst, 72);
    ASSERT_NE(gliding, nullptr);
    // The ratio starts at 0.5, the old note an octave below. One sample adds 0.5 / 4410, since 100
    // ms at 44100 Hz is 4410 samples, so the glide is linear in ratio rather than in cents.
    EXPECT_NEAR(gliding->getGlideRatio(), 0.5f + 0.5f / 4410.0f, 1e-6);
    r.render(2204);
    // After 1 + 2204 = 2205 samples, half the glide: 0.5 + 0.5 × 2205 / 4410 = 0.75.
    EXPECT_NEAR(gliding->getGlideRatio(), 0.75f, 1e-3);
    r.render(2206);
    // After 4411 samples, one past the glide time, the ratio holds at exactly 1 without
    // overshooting.
    EXPECT_FLOAT_EQ(gliding->getGlideRatio(), 1.0f);
    r.render(4410);
    // The first note went (fast release); the second sounds an octave up.
    EXPECT_EQ(playingVoices(inst), 1);
    const size_t from = r.channel(0).size() - 4000;
    // 441 Hz an octave up is 882 Hz, measured over the last 4000 samples.
    EXPECT_NEAR(fixtures::centsBetween(fixtures::measureFrequency(r.channel(0), from, 4000, 44100), 882.0), 0, 2);
}

TEST_F(VoicePlayback, ANoteWithoutAUsablePitchStartsNoVoice)
{
    auto z = zone("s", sineFrames(441.0, 44100, 4410), 1);
    z.audio.sampleRate = 0; // a damaged header: no rate
    ASSERT_TRUE(load(inst, instrument({ group("g", { z }) }), dir));
    noteOn(inst, 60);
    EngineRenderer r(inst, 2, 256);
    r.render(256);
    // Loading still succeeds, yet the note with a zero rate starts no voice and all 256 samples
    // stay silent.
    EXPECT_EQ(playingVoices(inst), 0);
    EXPECT_TRUE(fixtures::silent(r.channel(0), 0, 256));
}

} // namespace
