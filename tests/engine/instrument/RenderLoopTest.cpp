// The render loop: output pairs, master volume and pan, LFO targets, the main
// filter, the hard clip, sample-rate changes and settings recomputation.
#include "MEngineTables.h"
#include "PlaybackHelpers.h"
#include "TestDelegate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <thread>

using namespace playback;
using fixtures::EngineRenderer;

namespace
{

// A zone of 88200 frames at a constant level on the single key given, so an output sample is that
// level times the gains applied.
fixtures::FixtureZone dcZone(int key, float value)
{
    return zone(numbered("k", key), constantFrames(88200, value), 1, key, key, key);
}

struct RenderLoop : ::testing::Test
{
    FakeClock clock;
    fixtures::TempDir dir;
    MInstrument inst;

    void applySettings() { inst.updateSettings(); }
};

// A group's outputPair selects channels 2 x pair and 2 x pair + 1 when the host gives that many
// channels; any other value, including negative ones, falls back to channels 0 and 1.
TEST_F(RenderLoop, GroupsSoundOnTheirOutputPairsAndMissingPairsFallBackToTheFirst)
{
    struct Case
    {
        int pair;
        int channels;
        int firstChannel; // where the group sounds
    };
    // { 3, 4, 0 }: four channels are two pairs, so pair 3 does not exist and the group sounds on
    // channels 0 and 1; { 15, 32, 30 } sounds on 30 and 31.
    const Case cases[] = {
        { 0, 32, 0 },
        { 3, 32, 6 },
        { 15, 32, 30 },
        { 3, 4, 0 }, // the host gave two pairs
        { 1, 4, 2 },
        { -1, 32, 0 }, // damaged numbers
        { 1000000000, 32, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pair " << c.pair << " of " << c.channels / 2);
        auto g = group("g", { dcZone(60, 0.5f) });
        g.settings.outputPair = c.pair;
        // Each case loads a new instrument into the same inst.
        ASSERT_TRUE(load(inst, instrument({ g }), dir));
        noteOn(inst, 60);
        EngineRenderer r(inst, c.channels, 64);
        r.render(64);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const bool sounds = ch == c.firstChannel || ch == c.firstChannel + 1;
            EXPECT_EQ(fixtures::silent(r.channel(ch), 0, 64), !sounds) << "channel " << ch;
        }
    }
}

TEST_F(RenderLoop, MasterVolumeAndPanActOnEveryPair)
{
    auto first = group("first", { dcZone(60, 0.5f) });
    auto second = group("second", { dcZone(60, 0.5f) });
    second.settings.outputPair = 1;
    ASSERT_TRUE(load(inst, instrument({ first, second }), dir));
    struct Case
    {
        float volume, pan;
        double left, right; // gains
    };
    // Volume in dB becomes a gain: -60 dB gives 0.001 and -6 dB gives 10^(-6/20) = 0.501187. Pan
    // lowers the far side by |pan| and keeps the near side at 1, so -0.5 gives left 1 and right
    // 0.5.
    const Case cases[]
        = { { -60, 0, 0.001, 0.001 }, { 0, -0.5f, 1, 0.5 }, { 0, 0.5f, 0.5, 1 }, { -6, 0, 0.501187, 0.501187 } };
    EngineRenderer r(inst, 4, 256);
    noteOn(inst, 60);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.volume << " dB, pan " << c.pan);
        relaxedStore(inst.settings.volume, c.volume);
        relaxedStore(inst.settings.pan, c.pan);
        inst.updateSettings();
        // At 0.01 per sample, the largest step here (1 to 0.001) takes about 100 samples, so 256
        // are enough for the gain to settle.
        r.render(256); // the master gain moves 0.01 per sample
        for (int pair = 0; pair < 2; ++pair)
        {
            // The last sample divided by the zone's 0.5 level is the gain, compared in dB within
            // 0.1.
            EXPECT_NEAR(fixtures::toDb(r.channel(2 * pair).back() / 0.5), fixtures::toDb(c.left), 0.1);
            EXPECT_NEAR(fixtures::toDb(r.channel(2 * pair + 1).back() / 0.5), fixtures::toDb(c.right), 0.1);
        }
    }
}

TEST_F(RenderLoop, TheLfoSwingsPitchByItsDepthInSemitones)
{
    auto fi = instrument({ group("g", { zone("s", sineFrames(441.0, 44100, 88200), 1) }) });
    fi.settings.lfoTarget = 1;
    fi.settings.lfoDepth = 1.0f;
    fi.settings.lfoRate = 4.0f;
    fi.settings.lfoDepthSource = 0;
    ASSERT_TRUE(load(inst, fi, dir));
    noteOn(inst, 60);
    // A block size of 1 lets the loop read the voice's increment after every sample.
    EngineRenderer r(inst, 2, 1);
    double lowest = 10, highest = 0;
    size_t top = 0;
    for (int i = 0; i < 22050; ++i)
    {
        r.renderBlock(1, false);
        const double increment = inst.voiceTable[0]->getIncrement();
        lowest = std::min(lowest, increment);
        // top is searched only between 1000 and 21000, so the +-400 window around it stays inside
        // the 22050 rendered samples.
        if (increment > highest && i > 1000 && i < 21000)
        {
            highest = increment;
            top = static_cast<size_t>(i);
        }
    }
    // A depth of 1 swings the increment by one semitone either way: 2^(1/12) at the top and
    // 2^(-1/12) at the bottom.
    EXPECT_NEAR(highest, std::pow(2.0, 1.0 / 12.0), 1e-3);
    EXPECT_NEAR(lowest, std::pow(2.0, -1.0 / 12.0), 1e-3);
    // On the audio: over +-400 samples around the top of the triangle (a quarter
    // period is 2756.25 samples at 4 Hz) the pitch averages 100 x (1 - 400 / 5512.5) cents.
    const double f = fixtures::measureFrequency(r.channel(0), top - 400, 800, 44100);
    // The triangle falls linearly over a quarter period of 2756.25 samples, so the mean of 100 x
    // (1 - |t| / 2756.25) over t in [-400, 400] is 100 x (1 - 200 / 2756.25), the value checked
    // here.
    EXPECT_NEAR(fixtures::centsBetween(f, 441.0), 100.0 * (1.0 - 400.0 / 5512.5), 2.0);
}

TEST_F(RenderLoop, ExpressionTargetReplacesTheMasterGain)
{
    auto fi = instrument({ group("g", { dcZone(60, 0.5f) }) });
    fi.settings.lfoTarget = 2;
    fi.settings.lfoDepth = 1.0f;
    fi.settings.lfoRate = 10.0f;
    fi.settings.lfoDepthSource = 0;
    fi.settings.volume = -20.0f; // no effect while the LFO drives the gain
    ASSERT_TRUE(load(inst, fi, dir));
    noteOn(inst, 60);
    EngineRenderer r(inst, 2, 256);
    // 4410 samples are one period at 10 Hz, so both extremes of the LFO are reached.
    r.render(4410);
    const auto& out = r.channel(0);
    float low = 1, high = 0;
    for (float v : out)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // The gain is lfo x depth x 0.5 + 0.5: at +1 it is 1, so output is 0.5 x 1; at -1 it is 0.
    EXPECT_NEAR(high, 0.5f, 1e-3); // |1 x 1 x 0.5 + 0.5|
    EXPECT_NEAR(low, 0.0f, 1e-3); // |-1 x 1 x 0.5 + 0.5|
}

TEST_F(RenderLoop, PanTargetSwingsThePanGainsAndKeepsTheStoredPan)
{
    auto fi = instrument({ group("g", { dcZone(60, 0.5f) }) });
    fi.settings.lfoTarget = 3;
    fi.settings.lfoDepth = 1.0f;
    fi.settings.lfoRate = 10.0f;
    fi.settings.lfoDepthSource = 0;
    fi.settings.pan = 0.25f;
    ASSERT_TRUE(load(inst, fi, dir));
    noteOn(inst, 60);
    EngineRenderer r(inst, 2, 256);
    // One 10 Hz period; at each extreme the pan goes hard to one side and drives the other side's
    // gain to 0.
    r.render(4410);
    float lowLeft = 1, lowRight = 1;
    for (size_t i = 0; i < 4410; ++i)
    {
        lowLeft = std::min(lowLeft, r.channel(0)[i]);
        lowRight = std::min(lowRight, r.channel(1)[i]);
    }
    EXPECT_NEAR(lowLeft, 0.0f, 1e-3); // the LFO at +1 pans hard right
    EXPECT_NEAR(lowRight, 0.0f, 1e-3);
    EXPECT_EQ(relaxedLoad(inst.settings.pan), 0.25f);
    // Back to another target: the stored pan's gains again.
    relaxedStore(inst.settings.lfoTarget, 0);
    inst.updateSettings();
    r.render(256);
    // With pan 0.25, the left gain is 1 - 0.25 = 0.75 and the right stays 1, each times the 0.5
    // level.
    EXPECT_FLOAT_EQ(r.channel(0).back(), 0.5f * 0.75f);
    EXPECT_FLOAT_EQ(r.channel(1).back(), 0.5f);
}

// |H| of the cookbook biquad at a frequency, in long double.
long double biquadMagnitude(int type, long double f0, long double fs, long double f)
{
    // Uses alpha = sin(w0) / 2, that is Q = 1. Type 0 is low-pass and any other value high-pass.
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double w0 = 2 * pi * f0 / fs, c = std::cos(w0), alpha = std::sin(w0) / 2;
    long double b0, b1, b2;
    if (type == 0)
        b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
    else
        b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
    const long double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    // z here is e^(-jw), so the sums are the transfer function in powers of z^-1.
    const std::complex<long double> z = std::polar(1.0L, -2 * pi * f / fs);
    return std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z));
}

TEST_F(RenderLoop, TheMainFilterShapesTheFirstPairOnly)
{
    struct Case
    {
        int filterType; // 1 low-pass, 2 high-pass
        float cutoff;
        double toneHz;
    };
    // The low-pass and high-pass cases put the tone on the stop side of the cutoff; the last puts
    // it just beyond a 10010 Hz low-pass.
    const Case cases[] = { { 1, 0.05f, 4000 }, { 2, 0.05f, 300 }, { 1, 0.5f, 12000 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.filterType << " cutoff " << c.cutoff);
        auto first = group("first", { zone("s", sineFrames(c.toneHz, 44100, 88200, 0.25), 1) });
        auto second = group("second", { zone("s", sineFrames(c.toneHz, 44100, 88200, 0.25), 1) });
        second.settings.outputPair = 1;
        auto fi = instrument({ first, second });
        fi.settings.filterType = c.filterType;
        fi.settings.filterCutoff = c.cutoff;
        ASSERT_TRUE(load(inst, fi, dir));
        noteOn(inst, 60);
        EngineRenderer r(inst, 4, 512);
        r.render(22050);
        // Pair 0 goes through the main filter and pair 1 does not, so the RMS ratio over 0.25 to
        // 0.5 s is the filter's gain after the start-up transient.
        const double filtered = fixtures::rms(r.channel(0), 11025, 11025);
        const double plain = fixtures::rms(r.channel(2), 11025, 11025);
        // The cutoff maps linearly onto 20..20000 Hz and is truncated to whole Hz: 0.05 gives
        // 999.00001 + 20, which becomes 1019, and 0.5 gives 10010.
        const long double f0 = std::trunc(c.cutoff * 19980.0f + 20.0f); // whole Hz
        const double expected = static_cast<double>(biquadMagnitude(c.filterType - 1, f0, 44100, c.toneHz));
        EXPECT_NEAR(fixtures::toDb(filtered / plain), fixtures::toDb(expected), 0.1);
    }
}

TEST_F(RenderLoop, TheMainFilterFollowsTheSampleRateAndStaysStable)
{
    auto fi = instrument({ group("g", { zone("s", noiseFrames(88200, 1), 1) }) });
    fi.settings.filterType = 1;
    fi.settings.filterCutoff = 1.0f; // 20 kHz: past Nyquist at 22.05 kHz
    ASSERT_TRUE(load(inst, fi, dir));
    MFilterCoefficients expected;
    // filterType 1 corresponds to type 0 here; at 44.1 kHz the full 20000 Hz cutoff is used
    // unchanged.
    ASSERT_TRUE(MFilter::computeCoefficients(0, 20000.0, 44100.0, 1.0, 0.0, expected));
    EXPECT_EQ(inst.filterLeft.published(), expected);
    inst.setSampleRate(22050.0f);
    // Redesigned for the new rate at once, held below Nyquist.
    ASSERT_TRUE(MFilter::computeCoefficients(0, mainFilterCutoffHz(1.0f, 22050.0), 22050.0, 1.0, 0.0, expected));
    EXPECT_EQ(inst.filterLeft.published(), expected);
    EXPECT_LT(mainFilterCutoffHz(1.0f, 22050.0), 11025.0);
    noteOn(inst, 60);
    EngineRenderer r(inst, 2, 512);
    r.render(22050);
    // A peak under 4 on noise input shows the redesigned filter did not blow up.
    EXPECT_LT(fixtures::peak(r.channel(0).data(), r.channel(0).size()), 4.0);
}

TEST_F(RenderLoop, HardClipLimitsEveryPairAndOffLetsSumsThrough)
{
    auto a = dcZone(60, 0.8f);
    auto b = dcZone(60, 0.7f);
    b.sampleName = "other";
    auto first = group("first", { a, b });
    auto second = group("second", { a, b });
    // Pair 2 is channels 4 and 5, so the host is given 6 channels.
    second.settings.outputPair = 2;
    for (int clip : { 1, 0 })
    {
        SCOPED_TRACE(clip);
        auto fi = instrument({ first, second });
        fi.settings.hardClip = clip;
        ASSERT_TRUE(load(inst, fi, dir));
        noteOn(inst, 60);
        EngineRenderer r(inst, 6, 64);
        r.render(64);
        // Both zones sound on key 60 and sum to 0.8 + 0.7 = 1.5, so with the clip on every channel
        // reads 1.
        const float expected = clip ? 1.0f : 0.8f + 0.7f;
        for (int ch : { 0, 1, 4, 5 })
            EXPECT_FLOAT_EQ(r.channel(ch).back(), expected) << ch;
    }
}

TEST_F(RenderLoop, ABlockOfNoSamplesTakesNothingOver)
{
    ASSERT_TRUE(load(inst, instrument({ group("g", { dcZone(60, 0.5f) }) }), dir));
    noteOn(inst, 60);
    float l[4], r[4];
    float* outs[2] = { l, r };
    inst.render(outs, 2, 0);
    // A render of 0 frames takes no events: the note stays queued and no voice starts.
    EXPECT_EQ(inst.midiInput.size(), 1u);
    EXPECT_EQ(playingVoices(inst), 0);
    inst.render(outs, 2, 4);
    EXPECT_TRUE(inst.midiInput.empty());
    // The 4-frame render takes the note, and the first sample is already the zone's full 0.5.
    EXPECT_FLOAT_EQ(l[0], 0.5f);
}

TEST_F(RenderLoop, EnvelopesAndTheLfoFollowANewSampleRate)
{
    auto z = dcZone(60, 0.5f);
    z.settings.attack = 100.0f;
    ASSERT_TRUE(load(inst, instrument({ group("g", { z }) }), dir));
    inst.setSampleRate(48000.0f);
    // Changing the sample rate recomputes the LFO increment at once, here for 3 Hz at 48 kHz.
    EXPECT_EQ(inst.lfo.getIncrement(), MLFO::incrementFor(3.0f, 48000.0f));
    noteOn(inst, 60);
    EngineRenderer r(inst, 2, 480);
    r.render(9600);
    const long full = fixtures::firstAbove(r.channel(0), 0.5f - 1e-7f);
    // A 100 ms attack reaches full level after about 4800 samples at 48 kHz, that is 4800 / 48 =
    // 100 ms.
    EXPECT_NEAR(full / 48.0, 100.0, 2.0); // ms at 48 kHz
}

TEST_F(RenderLoop, ConcurrentSettingsChangesAreNeverLost)
{
    ASSERT_TRUE(load(inst, instrument({ group("g", { dcZone(60, 0.5f) }) }), dir));
    std::atomic<bool> go { false };
    std::atomic<int> changed { 0 };
    struct Counting : fixtures::RecordingDelegate
    {
        std::atomic<int>* calls;
        void engineChanged() override { calls->fetch_add(1); }
    } counting;
    counting.calls = &changed;
    inst.setDelegate(&counting);
    // A filter type is set so that cutoff changes produce coefficients to compare at the end.
    relaxedStore(inst.settings.filterType, 1);
    auto writer = [&](auto write)
    {
        while (!go.load())
            std::this_thread::yield();
        // Each writer runs i = 0..200, storing its field and then calling updateSettings, so its
        // last recompute follows its own last store.
        for (int i = 0; i <= 200; ++i)
        {
            write(i);
            inst.updateSettings();
        }
    };
    std::thread a(writer, [&](int i) { relaxedStore(inst.settings.volume, -0.1f * i); });
    std::thread b(writer, [&](int i) { relaxedStore(inst.settings.pan, i / 400.0f); });
    std::thread c(writer, [&](int i) { relaxedStore(inst.settings.lfoRate, 1.0f + i); });
    std::thread d(writer, [&](int i) { relaxedStore(inst.settings.filterCutoff, i / 400.0f); });
    std::thread audio(
        [&]
        {
            EngineRenderer r(inst, 2, 64);
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 200; ++i)
            {
                // Controller 91 moves on the audio thread while the four writers recompute, so
                // renders overlap with every update.
                controller(inst, 91, i % 128);
                r.render(64, false);
            }
        });
    go = true;
    a.join();
    b.join();
    c.join();
    d.join();
    audio.join();
    // Whatever the interleaving, the derived state matches the last value of every field.
    EXPECT_FLOAT_EQ(relaxedLoad(inst.masterGainTarget), static_cast<float>(std::pow(10.0, -20.0 / 20.0)));
    EXPECT_FLOAT_EQ(relaxedLoad(inst.panLeftGain), 0.5f);
    EXPECT_EQ(inst.lfo.getIncrement(), MLFO::incrementFor(201.0f, 44100.0f));
    MFilterCoefficients expected;
    ASSERT_TRUE(MFilter::computeCoefficients(0, mainFilterCutoffHz(0.5f, 44100.0), 44100.0, 1.0, 0.0, expected));
    EXPECT_EQ(inst.filterLeft.published(), expected);
    EXPECT_GT(changed.load(), 0);
    inst.setDelegate(nullptr);
}

} // namespace
