// The effect chain: switches, stage order, the reverb send, tempo-synchronised delay
// times, preparation, odd rates and unusable settings.
#include "MEffectChain.h"
#include "EffectTestSupport.h"
#include "MImpulseResponse.h"
#include "MInstrumentSettings.h"
#include "MOnePoleFilter.h"
#include "TestNoise.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// Unusable values used both as inputs and as settings.
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr float infF = std::numeric_limits<float>::infinity();

// Fixed seed, so the noise and every bitwise comparison repeat from run to run.
constexpr uint32_t noiseSeed = 20240607u;

using effect_tests::allOnSettings;

// Returns a chain already prepared at rate, on the heap.
std::unique_ptr<MEffectChain> preparedChain(double rate)
{
    auto chain = std::make_unique<MEffectChain>();
    chain->prepare(rate);
    return chain;
}

// Compares the bit patterns, so a NaN matches the same NaN and -0.0 differs from 0.0. With == both
// of these cases would be judged wrongly in the passthrough checks.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// A reverb of its own at `rate`, cleared, then given these settings (dry 1 - wet, no freeze).
void setUpReverb(juce::Reverb& reverb, double rate, float size, float damping, float wet, float width)
{
    // reset clears the reverb's past audio, so the reference starts silent, as a freshly prepared
    // chain does.
    reverb.setSampleRate(rate);
    reverb.reset();
    juce::Reverb::Parameters p;
    p.roomSize = size;
    p.damping = damping;
    p.wetLevel = wet;
    // The chain pairs wet with dry as 1 - wet, as the reverbSettings checks below confirm.
    p.dryLevel = 1.0f - wet;
    p.width = width;
    p.freezeMode = 0.0f;
    reverb.setParameters(p);
}

// The five stages built on their own, set up as a chain with `s` would set them up.
enum class Stage
{
    // The enumerator values follow chainOrder; failure messages print them as ints.
    distortion,
    convolution,
    delay,
    chorus,
    reverb
};

// A reference built outside the chain from the same settings, compared bit for bit with the
// chain's output.
struct StandaloneStages
{
    // One unit per channel: index 0 is left and 1 is right.
    MDriveUnit drive[2];
    // The convolution stage also uses MDriveUnit, driven through processConvolution.
    MDriveUnit convolution[2];
    std::unique_ptr<MStereoDelay> delay = std::make_unique<MStereoDelay>();
    MChorus chorus;
    juce::Reverb reverb;

    // Every stage is prepared at rate before any parameter is applied.
    StandaloneStages(const MInstrumentSettings& s, double rate)
    {
        chorus.setSampleRate(static_cast<float>(rate));
        for (MDriveUnit& d : drive)
            d.prepare(rate);
        for (MDriveUnit& c : convolution)
            c.prepare(rate);
        delay->prepare(rate);

        for (MDriveUnit& d : drive)
        {
            d.designToneFilter(s.distortionDrive, rate);
            d.setGain(s.distortionGain);
            d.setMix(s.distortionMix);
        }
        delay->setLeftTime(s.delayTime, static_cast<float>(rate));
        delay->setRightTime(s.delayTime, static_cast<float>(rate));
        delay->setFeedback(s.delayFeedback);
        delay->setMix(s.delayMix);
        // The right oscillator runs at 1.2 times the left, as the chain is checked to do.
        chorus.setFrequencies(s.chorusFrequency, s.chorusFrequency * 1.2f);
        chorus.setDepth(s.chorusMod);
        chorus.setMix(s.chorusMix);
        // reverbMix is the wet level; the send path is not modelled here.
        setUpReverb(reverb, rate, s.reverbSize, s.reverbDamping, s.reverbMix, s.reverbWidth);
    }

    // Runs only the stages listed in order, each once per call; an empty span leaves l and r
    // untouched.
    void process(float& l, float& r, std::span<const Stage> order)
    {
        for (const Stage stage : order)
        {
            switch (stage)
            {
            case Stage::distortion:
                drive[0].processDrive(l);
                drive[1].processDrive(r);
                break;
            case Stage::convolution:
                convolution[0].processConvolution(l);
                convolution[1].processConvolution(r);
                break;
            case Stage::delay:
                // process only feeds the lines, so the stage's result is read back from outputLeft
                // and outputRight.
                delay->process(l, r);
                l = delay->outputLeft();
                r = delay->outputRight();
                break;
            case Stage::chorus:
                chorus.process(l, r);
                break;
            case Stage::reverb:
                reverb.processStereo(&l, &r, 1);
                break;
            }
        }
    }
};

// The stage order the chain is expected to follow.
constexpr std::array<Stage, 5> chainOrder { Stage::distortion, Stage::convolution, Stage::delay, Stage::chorus,
    Stage::reverb };

// ---- switches and order ---------------------------------------------------------------

TEST(EffectChain, AllSwitchesOffLeavesEverySampleUntouched)
{
    auto chain = preparedChain(48000.0);
    // Every stage's parameters set, every switch off (also after having been on).
    MInstrumentSettings s = allOnSettings();
    chain->setParameters(s);
    // One sample with every stage on, so the stages hold state from before being switched off.
    float warmL = 0.3f, warmR = -0.2f;
    chain->processSample(warmL, warmR);
    s.distortionOn = s.convolutionOn = s.delayOn = s.chorusOn = s.reverbOn = 0;
    // The send alone can start the reverb, so it has to be 0 too.
    s.reverbSend = 0.0f;
    chain->setParameters(s);

    // Zeros of both signs, extremes, a denormal, NaN and infinities, all required to pass bit for
    // bit.
    const std::vector<float> inputs { 0.0f, -0.0f, 1.0f, -1.0f, 0.25f, 1e-40f, -3.4e38f, 7.0f, nanF, infF, -infF,
        std::numeric_limits<float>::denorm_min() };
    fixtures::LcgNoise noise { noiseSeed };
    for (int n = 0; n < 2000; ++n)
    {
        const float inL = n < static_cast<int>(inputs.size()) ? inputs[n] : noise.next();
        // The right channel walks the list backwards, so for the first 12 samples each value
        // appears on both sides. After that the noise is scaled by 4, beyond the usual ±1.
        const float inR = n < static_cast<int>(inputs.size()) ? inputs[inputs.size() - 1 - n] : noise.next() * 4.0f;
        float l = inL, r = inR;
        chain->processSample(l, r);
        ASSERT_TRUE(sameBits(l, inL) && sameBits(r, inR)) << n;
    }
    const auto on = chain->activeStages();
    EXPECT_FALSE(on.distortion || on.convolution || on.delay || on.chorus || on.reverb);
}

TEST(EffectChain, StagesRunInTheirFixedOrder)
{
    const double rate = 48000.0;
    const MInstrumentSettings block = allOnSettings();
    MInstrumentSettings s = block;
    auto chain = preparedChain(rate);
    chain->setParameters(s);

    // Two references with the same settings: one in the chain's order, one with the delay first.
    StandaloneStages inOrder(block, rate);
    // The same stages with the delay ahead of the distortion, to show the signal tells
    // the orders apart.
    StandaloneStages swapped(block, rate);
    const std::array<Stage, 5> delayFirst { Stage::delay, Stage::convolution, Stage::distortion, Stage::chorus,
        Stage::reverb };

    fixtures::LcgNoise noise { noiseSeed };
    float largestSwapDifference = 0.0f;
    for (int n = 0; n < 6000; ++n)
    {
        // Bursts, so that the delay's repeats meet a distortion in a different state.
        const float gain = (n / 500) % 2 == 0 ? 0.8f : 0.0f;
        const float inL = noise.next() * gain, inR = noise.next() * gain;
        float l = inL, r = inR;
        chain->processSample(l, r);
        float el = inL, er = inR;
        inOrder.process(el, er, chainOrder);
        ASSERT_TRUE(sameBits(l, el) && sameBits(r, er)) << n << ": " << l << " vs " << el;
        float sl = inL, sr = inR;
        swapped.process(sl, sr, delayFirst);
        largestSwapDifference = std::max({ largestSwapDifference, std::fabs(sl - l), std::fabs(sr - r) });
    }
    // A difference above 0.01 shows that the comparison with the chain can tell stage orders
    // apart.
    EXPECT_GT(largestSwapDifference, 0.01f);
}

// For each stage, a chain with only that switch on must match a reference running only that stage,
// bit for bit.
TEST(EffectChain, EachSwitchRunsItsOwnStageOnly)
{
    const double rate = 44100.0;
    const MInstrumentSettings block = allOnSettings();
    for (const Stage only : chainOrder)
    {
        MInstrumentSettings s = block;
        s.distortionOn = only == Stage::distortion;
        s.convolutionOn = only == Stage::convolution;
        s.delayOn = only == Stage::delay;
        s.chorusOn = only == Stage::chorus;
        s.reverbOn = only == Stage::reverb;
        // A fresh chain per stage, so no state carries over from the previous stage.
        auto chain = preparedChain(rate);
        chain->setParameters(s);
        // Built from block: the parameters match s, and only the switches differ.
        StandaloneStages reference(block, rate);
        const Stage single[1] = { only };
        fixtures::LcgNoise noise { noiseSeed };
        bool changed = false;
        for (int n = 0; n < 3000; ++n)
        {
            const float inL = noise.next() * 0.5f, inR = noise.next() * 0.5f;
            float l = inL, r = inR;
            chain->processSample(l, r);
            float el = inL, er = inR;
            reference.process(el, er, single);
            ASSERT_TRUE(sameBits(l, el) && sameBits(r, er)) << static_cast<int>(only) << " at " << n;
            // Proves the stage really changed the signal, so the match above is not two
            // passthroughs agreeing.
            changed = changed || !sameBits(l, inL);
        }
        EXPECT_TRUE(changed) << static_cast<int>(only);
    }
}

// ---- reverb send ----------------------------------------------------------------------

TEST(EffectChain, ReverbSendRunsTheReverbAndRewritesTheBlock)
{
    const double rate = 44100.0;
    // Zero-initialised, so every other stage stays off.
    MInstrumentSettings s {};
    s.reverbOn = 0;
    s.reverbSend = 0.3f;
    s.reverbSize = 0.1f;
    s.reverbDamping = 0.2f;
    s.reverbWidth = 0.3f;
    s.reverbMix = 0.9f;
    auto chain = preparedChain(rate);
    // setParameters takes s by reference and, with its switch off and the send above 0, rewrites
    // the reverb fields checked below.
    chain->setParameters(s);

    // The block now holds the send's settings; its own switch stays off.
    EXPECT_EQ(s.reverbOn, 0);
    // The send level becomes the mix; damping, size and width take fixed values.
    EXPECT_EQ(s.reverbMix, 0.3f);
    EXPECT_EQ(s.reverbDamping, 1.0f);
    EXPECT_EQ(s.reverbSize, 0.6f);
    EXPECT_EQ(s.reverbWidth, 0.7f);

    juce::Reverb reference;
    setUpReverb(reference, rate, 0.6f, 1.0f, 0.3f, 0.7f);

    fixtures::LcgNoise noise { noiseSeed };
    for (int n = 0; n < 4000; ++n)
    {
        // Noise for 1000 samples, then silence, so the reverb tail is compared too.
        const float inL = n < 1000 ? noise.next() : 0.0f, inR = n < 1000 ? noise.next() : 0.0f;
        float l = inL, r = inR;
        chain->processSample(l, r);
        float el = inL, er = inR;
        reference.processStereo(&el, &er, 1);
        ASSERT_TRUE(sameBits(l, el) && sameBits(r, er)) << n;
    }
    EXPECT_TRUE(chain->activeStages().reverb);
    const auto applied = chain->reverbSettings();
    EXPECT_EQ(applied.roomSize, 0.6f);
    EXPECT_EQ(applied.damping, 1.0f);
    EXPECT_EQ(applied.wetLevel, 0.3f);
    // FLOAT_EQ because 1 - 0.3 need not be exactly 0.7 in float.
    EXPECT_FLOAT_EQ(applied.dryLevel, 0.7f);
    EXPECT_EQ(applied.width, 0.7f);
    EXPECT_EQ(applied.freezeMode, 0.0f);

    // The send back at 0: the stage stops and the samples pass untouched.
    s.reverbSend = 0.0f;
    chain->setParameters(s);
    for (int n = 0; n < 100; ++n)
    {
        float l = 0.5f, r = -0.25f;
        chain->processSample(l, r);
        ASSERT_EQ(l, 0.5f);
        ASSERT_EQ(r, -0.25f);
    }
    EXPECT_FALSE(chain->activeStages().reverb);
    EXPECT_EQ(s.reverbMix, 0.3f); // what the send wrote stays in the block
}

// With its own switch on, the send is ignored and the block keeps its settings.
TEST(EffectChain, ReverbOwnSwitchUsesTheBlocksOwnSettings)
{
    MInstrumentSettings s {};
    s.reverbOn = 1;
    s.reverbSend = 0.3f;
    s.reverbSize = 0.25f;
    s.reverbDamping = 0.5f;
    s.reverbWidth = 1.0f;
    s.reverbMix = 0.75f;
    auto chain = preparedChain(48000.0);
    chain->setParameters(s);
    float l = 0.0f, r = 0.0f;
    chain->processSample(l, r);
    EXPECT_EQ(s.reverbMix, 0.75f);
    EXPECT_EQ(s.reverbSize, 0.25f);
    const auto applied = chain->reverbSettings();
    EXPECT_EQ(applied.roomSize, 0.25f);
    EXPECT_EQ(applied.damping, 0.5f);
    EXPECT_EQ(applied.wetLevel, 0.75f);
    // Dry is 1 - 0.75.
    EXPECT_EQ(applied.dryLevel, 0.25f);
    EXPECT_EQ(applied.width, 1.0f);
}

// ---- tempo-synchronised delay times ------------------------------------------------------

struct SyncCase
{
    // Tempo in beats per minute.
    float tempo;
    // Note value of one beat; a whole note lasts beatUnit × 60 / tempo seconds.
    int32_t beatUnit;
    // Division index; 0 selects freeTime.
    int32_t syncLeft;
    int32_t syncRight;
    // Seconds, used when the index or tempo cannot select a division.
    float freeTime;
    float expectedLeft; // seconds
    float expectedRight;
};

class DelaySyncTimes : public ::testing::TestWithParam<SyncCase>
{
};

TEST_P(DelaySyncTimes, FollowTempoBeatUnitAndDivision)
{
    const SyncCase c = GetParam();
    const double rate = 48000.0;
    auto chain = preparedChain(rate);
    MInstrumentSettings s {};
    s.delayOn = 1;
    // Gives a known earlier time, so cases that ignore a value can be seen keeping 0.25.
    s.delayTime = 0.25f; // a known time first
    s.delayFeedback = 0.0f;
    s.delayMix = 1.0f;
    chain->setParameters(s);
    float l = 0.0f, r = 0.0f;
    chain->processSample(l, r);
    ASSERT_EQ(chain->delayStage().timeLeft(), 0.25f);

    chain->setTempo(c.tempo, c.beatUnit);
    s.delaySyncLeft = c.syncLeft;
    s.delaySyncRight = c.syncRight;
    s.delayTime = c.freeTime;
    chain->setParameters(s);
    chain->processSample(l, r);

    const MStereoDelay& d = chain->delayStage();
    EXPECT_FLOAT_EQ(d.timeLeft(), c.expectedLeft);
    EXPECT_FLOAT_EQ(d.timeRight(), c.expectedRight);
    // A line's length is its time truncated to samples: 2 s at 48000 gives 96000.
    EXPECT_EQ(d.lengthLeft(), static_cast<int32_t>(d.timeLeft() * static_cast<float>(rate)));
    EXPECT_EQ(d.lengthRight(), static_cast<int32_t>(d.timeRight() * static_cast<float>(rate)));
}

// Beat unit 8 at 120: a whole note is 8 × 60 / 120 = 4 s, so index 3 gives 1 s and index 9 gives
// 4/6 s. At tempo 20 the whole note of index 1 is 12 s, above the 8 s maximum, so it is ignored;
// index 3 gives 3 s. In the last case -inf is ignored on the left, and index 3 on the right gives
// 0.5 s.
INSTANTIATE_TEST_SUITE_P(EffectChain, DelaySyncTimes,
    ::testing::Values(
        // Whole note at 120 beats of a quarter: 2 s; 1/64: 0.03125 s; 1/2 triplet: 2/3 s.
        SyncCase { 120.0f, 4, 1, 7, 0.1f, 2.0f, 0.03125f }, SyncCase { 120.0f, 4, 8, 3, 0.1f, 0.6666667f, 0.5f },
        SyncCase { 120.0f, 4, 13, 0, 0.1f, 2.0f / 96.0f, 0.1f },
        // Beats of an eighth note: a whole note is eight of them.
        SyncCase { 120.0f, 8, 3, 9, 0.1f, 1.0f, 4.0f / 6.0f },
        // 12 s at tempo 20 is beyond the lines: ignored, the line keeps 0.25 s.
        SyncCase { 20.0f, 4, 1, 3, 0.1f, 0.25f, 3.0f },
        // Out-of-range indices and unusable tempos select the free time.
        SyncCase { 120.0f, 4, 14, -1, 0.1f, 0.1f, 0.1f }, SyncCase { 0.0f, 4, 1, 3, 0.4f, 0.4f, 0.4f },
        SyncCase { -120.0f, 4, 1, 3, 0.4f, 0.4f, 0.4f }, SyncCase { nanF, 4, 1, 3, 0.4f, 0.4f, 0.4f },
        // The free time: held within 0..8 s; not finite, the lines keep their times.
        SyncCase { 120.0f, 4, 0, 0, 8.0f, 8.0f, 8.0f }, SyncCase { 120.0f, 4, 0, 0, 30.0f, 8.0f, 8.0f },
        SyncCase { 120.0f, 4, 0, 0, -2.0f, 0.0f, 0.0f }, SyncCase { 120.0f, 4, 0, 0, nanF, 0.25f, 0.25f },
        SyncCase { 120.0f, 4, 0, 0, infF, 0.25f, 0.25f }, SyncCase { 120.0f, 4, 0, 3, -infF, 0.25f, 0.5f }));

// At 60 beats of a quarter, the quarter is 1 s (44100 samples) and the eighth is 0.5 s. At 120
// they halve. Index 2 at 120 gives 1 s once the delay is on again.
TEST(EffectChain, DelayTimesAreTakenFromTheTempoAtTheLatestSetParameters)
{
    auto chain = preparedChain(44100.0);
    MInstrumentSettings s {};
    s.delayOn = 1;
    s.delaySyncLeft = 3; // 1/4
    s.delaySyncRight = 4; // 1/8
    chain->setTempo(60.0f, 4);
    chain->setParameters(s);
    float l = 0.0f, r = 0.0f;
    chain->processSample(l, r);
    EXPECT_EQ(chain->delayStage().timeLeft(), 1.0f);
    EXPECT_EQ(chain->delayStage().timeRight(), 0.5f);
    EXPECT_EQ(chain->delayStage().lengthLeft(), 44100);

    // A tempo alone changes nothing until the next setParameters.
    chain->setTempo(120.0f, 4);
    chain->processSample(l, r);
    EXPECT_EQ(chain->delayStage().timeLeft(), 1.0f);
    chain->setParameters(s);
    chain->processSample(l, r);
    EXPECT_EQ(chain->delayStage().timeLeft(), 0.5f);
    EXPECT_EQ(chain->delayStage().timeRight(), 0.25f);

    // With the delay off nothing is taken over; switched on again it is.
    s.delayOn = 0;
    s.delaySyncLeft = 2;
    chain->setParameters(s);
    chain->processSample(l, r);
    EXPECT_EQ(chain->delayStage().timeLeft(), 0.5f);
    s.delayOn = 1;
    chain->setParameters(s);
    chain->processSample(l, r);
    EXPECT_EQ(chain->delayStage().timeLeft(), 1.0f);
}

// ---- chorus modulators around prepare ------------------------------------------------------

TEST(EffectChain, ChorusRunsAt07And09HzAfterPrepareUntilTheNextSetParameters)
{
    // prepare returns the chorus oscillators to 0.7 and 0.9 Hz, and they stay there until the next
    // setParameters restores the set frequency.
    auto chain = preparedChain(48000.0);
    MInstrumentSettings s {};
    s.chorusOn = 1;
    s.chorusFrequency = 2.5f;
    s.chorusMod = 0.5f;
    s.chorusMix = 0.5f;
    chain->setParameters(s);
    float l = 0.1f, r = 0.1f;
    chain->processSample(l, r);
    EXPECT_EQ(chain->chorusStage().leftOscillator().frequency, 2.5f);
    EXPECT_EQ(chain->chorusStage().rightOscillator().frequency, 3.0f);

    // The new rate is also checked in the oscillators' sampleRate and increment.
    chain->prepare(96000.0);
    for (int n = 0; n < 500; ++n)
        chain->processSample(l, r);
    const MSineOscillator& left = chain->chorusStage().leftOscillator();
    const MSineOscillator& right = chain->chorusStage().rightOscillator();
    EXPECT_EQ(left.frequency, 0.7f);
    EXPECT_EQ(right.frequency, 0.9f);
    EXPECT_EQ(left.sampleRate, 96000.0f);
    // Increment is 2π × frequency / rate, in radians per sample.
    EXPECT_NEAR(left.increment, 2.0 * 3.14159265358979 * 0.7 / 96000.0, 1e-9);
    EXPECT_NEAR(right.increment, 2.0 * 3.14159265358979 * 0.9 / 96000.0, 1e-9);
    EXPECT_TRUE(chain->activeStages().chorus);

    chain->setParameters(s);
    chain->processSample(l, r);
    EXPECT_EQ(left.frequency, 2.5f);
    EXPECT_EQ(right.frequency, 3.0f);
    EXPECT_NEAR(left.increment, 2.0 * 3.14159265358979 * 2.5 / 96000.0, 1e-9);
}

// ---- convolution stage -----------------------------------------------------------------

TEST(EffectChain, ConvolutionAnswersAnImpulseWith0054TimesTheResponseAndNoDelay)
{
    // The stage scales the built-in response by 0.054 and adds no latency, so a unit impulse comes
    // back as 0.054 × h[k], starting at the same sample.
    const std::span<const float> h = builtInImpulseResponse();
    ASSERT_EQ(h.size(), builtInImpulseResponseLength);
    long double magnitudes = 0.0L;
    for (const float v : h)
        magnitudes += std::fabs(static_cast<long double>(v));
    // Scaled by the sum of |h|, which bounds what accumulated rounding in the convolution can
    // reach.
    const double tolerance = static_cast<double>(1e-5L * 0.054L * magnitudes);

    auto chain = preparedChain(44100.0);
    MInstrumentSettings s {};
    s.convolutionOn = 1;
    chain->setParameters(s);
    // Each unit holds its own aligned copy of the response.
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* copy = chain->convolutionUnit(ch).impulseResponseData();
        ASSERT_NE(copy, nullptr);
        // Each copy must lie on a 32-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy) % 32, 0u);
        // Each unit holds its own copy, not the built-in data.
        EXPECT_NE(copy, h.data());
        EXPECT_EQ(std::memcmp(copy, h.data(), h.size() * sizeof(float)), 0);
    }

    const int start = 301; // an impulse in the middle of the convolver's blocks
    for (int n = 0; n < start + 5000; ++n)
    {
        float l = n == start ? 1.0f : 0.0f;
        float r = n == start ? -0.5f : 0.0f;
        chain->processSample(l, r);
        const int k = n - start;
        const long double hk = k >= 0 && k < static_cast<int>(h.size()) ? h[static_cast<std::size_t>(k)] : 0.0L;
        ASSERT_NEAR(l, static_cast<double>(0.054L * hk), tolerance) << n;
        // The right input is -0.5, so the expected answer is -0.5 × 0.054 = -0.027 times the
        // response.
        ASSERT_NEAR(r, static_cast<double>(-0.027L * hk), tolerance) << n;
    }
}

// ---- preparation ---------------------------------------------------------------------

TEST(EffectChain, PrepareSilencesEveryStageThatHoldsPastAudio)
{
    auto chain = preparedChain(48000.0);
    MInstrumentSettings s = allOnSettings();
    // Short delay with high feedback, a full-size reverb and a full chorus mix, so that a tail
    // surely remains audible.
    s.delayTime = 0.05f;
    s.delayFeedback = 0.9f;
    s.delayMix = 1.0f;
    s.reverbSize = 1.0f;
    s.reverbMix = 1.0f;
    s.chorusMix = 1.0f;
    chain->setParameters(s);
    fixtures::LcgNoise noise { noiseSeed };
    bool heard = false;
    for (int n = 0; n < 6000; ++n)
    {
        float l = noise.next(), r = noise.next();
        chain->processSample(l, r);
    }
    // Without a prepare, the chain keeps sounding after its input stops.
    for (int n = 0; n < 200; ++n)
    {
        float l = 0.0f, r = 0.0f;
        chain->processSample(l, r);
        heard = heard || l != 0.0f || r != 0.0f;
    }
    // Without this check, the silence after prepare below would prove nothing.
    ASSERT_TRUE(heard);

    // Checked at the same rate and at a new one; noise refills the stages before each prepare.
    for (const double rate : { 48000.0, 44100.0 })
    {
        for (int n = 0; n < 3000; ++n)
        {
            float l = noise.next(), r = noise.next();
            chain->processSample(l, r);
        }
        chain->prepare(rate);
        for (int n = 0; n < 10000; ++n)
        {
            float l = 0.0f, r = 0.0f;
            chain->processSample(l, r);
            ASSERT_EQ(l, 0.0f) << rate << " " << n;
            ASSERT_EQ(r, 0.0f) << rate << " " << n;
        }
    }
    // prepare clears audio but keeps the switches.
    const auto on = chain->activeStages(); // switches survive
    EXPECT_TRUE(on.distortion && on.convolution && on.delay && on.chorus && on.reverb);
}

TEST(EffectChain, PrepareGivesEveryStageTheNewRateAtOnce)
{
    auto chain = preparedChain(48000.0);
    MInstrumentSettings s = allOnSettings();
    s.delayTime = 0.25f;
    chain->setParameters(s);
    float l = 0.0f, r = 0.0f;
    chain->processSample(l, r);
    // 0.25 s × 48000 = 12000 samples. At 96000 below the length becomes 24000.
    EXPECT_EQ(chain->delayStage().lengthLeft(), 12000);
    EXPECT_EQ(chain->driveUnit(0).designSampleRate(), 48000.0f);

    const double rate = 96000.0;
    chain->prepare(rate);
    EXPECT_EQ(chain->currentSampleRate(), rate);
    EXPECT_EQ(chain->delayStage().lengthLeft(), 24000);
    EXPECT_EQ(chain->delayStage().lengthRight(), 24000);
    // 960 samples is 10 ms at 96 kHz.
    EXPECT_EQ(chain->delayStage().mixRampState().length, 960);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(chain->driveUnit(ch).designSampleRate(), 96000.0f);
        EXPECT_EQ(chain->convolutionUnit(ch).designSampleRate(), 96000.0f);
        EXPECT_EQ(chain->driveUnit(ch).lowPassState().b0, chain->driveUnit(ch).lowPassState().b1);
    }
    MOnePoleFilter expectedLowPass;
    // The expected coefficient comes from a one-pole filter designed with these arguments.
    expectedLowPass.design(48000.0f, 768000.0f);
    EXPECT_EQ(chain->driveUnit(0).lowPassState().a1, expectedLowPass.a1);
    // 9600 samples is 0.1 s at 96 kHz.
    EXPECT_EQ(chain->chorusStage().leftLine().length, 9600);

    // The reverb too: an impulse through it equals a reverb set up at 96 kHz.
    MInstrumentSettings reverbOnly {};
    reverbOnly.reverbOn = 1;
    reverbOnly.reverbSize = 0.5f;
    reverbOnly.reverbDamping = 0.3f;
    reverbOnly.reverbWidth = 1.0f;
    reverbOnly.reverbMix = 0.5f;
    chain->setParameters(reverbOnly);
    // The chain's reverb moves from its former settings over JUCE's 10 ms smoothing; bring
    // both to rest on the new ones before comparing.
    juce::Reverb reference;
    setUpReverb(reference, rate, 0.5f, 0.3f, 0.5f, 1.0f);
    // 2000 samples let both reverbs settle before the impulse is compared.
    for (int n = 0; n < 2000; ++n)
    {
        float a = 0.0f, b = 0.0f;
        chain->processSample(a, b);
        reference.processStereo(&a, &b, 1);
    }
    for (int n = 0; n < 8000; ++n)
    {
        float cl = n == 0 ? 1.0f : 0.0f, cr = 0.0f;
        float el = cl, er = cr;
        chain->processSample(cl, cr);
        reference.processStereo(&el, &er, 1);
        ASSERT_TRUE(sameBits(cl, el) && sameBits(cr, er)) << n;
    }
}

// ---- odd sample rates -----------------------------------------------------------------

struct RateCase
{
    double rate;
    double expected; // the rate the chain works at
};

class EffectChainAtOddRates : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(EffectChainAtOddRates, RunsFiniteAndBounded)
{
    const RateCase c = GetParam();
    auto chain = preparedChain(c.rate);
    // A rate of 0 or below, NaN or infinity becomes 44100, and 1e12 is held at 1536000. Rates from
    // 1 upward are kept.
    EXPECT_EQ(chain->currentSampleRate(), c.expected);
    MInstrumentSettings s = allOnSettings();
    s.distortionDrive = 1.0f;
    s.distortionGain = 1.0f;
    s.distortionMix = 1.0f;
    s.delayTime = 0.3f;
    s.delaySyncRight = 1;
    s.delayFeedback = 0.8f;
    s.chorusFrequency = 5.0f;
    s.chorusMod = 1.0f;
    s.reverbSize = 1.0f;
    chain->setParameters(s);
    // Prepared again after the settings, so parameters set earlier must survive the new
    // preparation.
    chain->prepare(c.rate); // once more, with everything set: as a host re-preparing

    fixtures::LcgNoise noise { noiseSeed };
    float largest = 0.0f;
    for (int n = 0; n < 5000; ++n)
    {
        // Noise for 2500 samples, then silence, so the tails also have to stay finite.
        float l = n < 2500 ? noise.next() : 0.0f, r = n < 2500 ? noise.next() : 0.0f;
        chain->processSample(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << n;
        largest = std::max({ largest, std::fabs(l), std::fabs(r) });
    }
    // Bounded below 50, and above 0 to show the chain produced output.
    EXPECT_LT(largest, 50.0f);
    EXPECT_GT(largest, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(EffectChain, EffectChainAtOddRates,
    ::testing::Values(RateCase { 0.0, 44100.0 }, RateCase { -48000.0, 44100.0 },
        RateCase { std::numeric_limits<double>::quiet_NaN(), 44100.0 },
        RateCase { std::numeric_limits<double>::infinity(), 44100.0 }, RateCase { 1.0, 1.0 }, RateCase { 100.0, 100.0 },
        RateCase { 195.0, 195.0 }, RateCase { 1000.0, 1000.0 }, RateCase { 16000.0, 16000.0 },
        RateCase { 22050.0, 22050.0 }, RateCase { 384000.0, 384000.0 }, RateCase { 1e12, 1536000.0 }));

// ---- unusable settings ----------------------------------------------------------------

struct BadField
{
    const char* name;
    // Pointer to the float field that will receive the unusable value.
    float MInstrumentSettings::*field;
};

class EffectChainWithUnusableSetting : public ::testing::TestWithParam<std::tuple<BadField, float>>
{
};

TEST_P(EffectChainWithUnusableSetting, StagesStayFiniteAndInRange)
{
    const auto [bad, value] = GetParam();
    auto chain = preparedChain(48000.0);
    MInstrumentSettings s = allOnSettings();
    // Only when the send is under test is the reverb switched off, so the send path is the one
    // that is used.
    s.reverbOn = bad.field == &MInstrumentSettings::reverbSend ? 0 : 1;
    s.reverbSend = 0.2f;
    chain->setParameters(s);
    fixtures::LcgNoise noise { noiseSeed };
    // 200 samples with usable settings, so stages hold values that a later unusable one may have
    // to leave in place.
    for (int n = 0; n < 200; ++n)
    {
        float l = noise.next(), r = noise.next();
        chain->processSample(l, r);
    }

    s.*bad.field = value;
    chain->setParameters(s);
    for (int n = 0; n < 1500; ++n)
    {
        float l = noise.next(), r = noise.next();
        chain->processSample(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << bad.name << " " << value << " at " << n;
        ASSERT_LT(std::fabs(l) + std::fabs(r), 100.0f) << bad.name << " " << value << " at " << n;
    }

    const auto reverb = chain->reverbSettings();
    for (const float v : { reverb.roomSize, reverb.damping, reverb.wetLevel, reverb.dryLevel, reverb.width })
    {
        EXPECT_GE(v, 0.0f) << bad.name;
        EXPECT_LE(v, 1.0f) << bad.name;
    }
    // Whatever the input, wet and dry still add up to 1.
    EXPECT_FLOAT_EQ(reverb.wetLevel + reverb.dryLevel, 1.0f);
    const MStereoDelay& d = chain->delayStage();
    EXPECT_GE(d.feedbackAmount(), 0.0f);
    // Feedback stays below 1, so the repeats die away.
    EXPECT_LT(d.feedbackAmount(), 1.0f);
    EXPECT_GE(d.timeLeft(), 0.0f);
    EXPECT_LE(d.timeLeft(), 8.0f);
    for (const MLinearRamp* ramp : { &chain->driveUnit(0).gainRampState(), &chain->driveUnit(1).mixRampState(),
             &chain->delayStage().mixRampState(), &chain->chorusStage().depthRampState(),
             &chain->chorusStage().mixRampState() })
    {
        EXPECT_GE(ramp->target, 0.0f) << bad.name;
        EXPECT_LE(ramp->target, 1.0f) << bad.name;
    }
    const float f = chain->chorusStage().leftOscillator().frequency;
    EXPECT_TRUE(std::isfinite(f) && f >= 0.0f) << bad.name;

    // A value that is not finite is ignored: the stage keeps the last usable one.
    if (!std::isfinite(value))
    {
        if (bad.field == &MInstrumentSettings::reverbSize)
        {
            EXPECT_EQ(reverb.roomSize, 0.7f);
        }
        if (bad.field == &MInstrumentSettings::reverbMix)
        {
            EXPECT_EQ(reverb.wetLevel, 0.35f);
        }
        if (bad.field == &MInstrumentSettings::delayTime)
        {
            EXPECT_EQ(d.timeLeft(), 0.01f);
        }
        if (bad.field == &MInstrumentSettings::delayFeedback)
        {
            EXPECT_EQ(d.feedbackAmount(), 0.5f);
        }
    }
}

// 14 fields, each combined with 5 values, give 70 cases.
const BadField badFields[] = {
    { "distortionDrive", &MInstrumentSettings::distortionDrive },
    { "distortionGain", &MInstrumentSettings::distortionGain },
    { "distortionMix", &MInstrumentSettings::distortionMix },
    { "delayTime", &MInstrumentSettings::delayTime },
    { "delayFeedback", &MInstrumentSettings::delayFeedback },
    { "delayMix", &MInstrumentSettings::delayMix },
    { "chorusFrequency", &MInstrumentSettings::chorusFrequency },
    { "chorusMod", &MInstrumentSettings::chorusMod },
    { "chorusMix", &MInstrumentSettings::chorusMix },
    { "reverbSize", &MInstrumentSettings::reverbSize },
    { "reverbDamping", &MInstrumentSettings::reverbDamping },
    { "reverbWidth", &MInstrumentSettings::reverbWidth },
    { "reverbMix", &MInstrumentSettings::reverbMix },
    { "reverbSend", &MInstrumentSettings::reverbSend },
};

INSTANTIATE_TEST_SUITE_P(EffectChain, EffectChainWithUnusableSetting,
    ::testing::Combine(::testing::ValuesIn(badFields), ::testing::Values(nanF, infF, -infF, 1e30f, -1e30f)),
    [](const auto& info)
    {
        const float v = std::get<1>(info.param);
        // Names the case after the field and the value, for example delayTime_NaN or
        // reverbSend_MinusHuge, using only letters and underscores as gtest names require.
        const char* kind = std::isnan(v)
            ? "NaN"
            : (std::isinf(v) ? (v > 0 ? "PlusInf" : "MinusInf") : (v > 0 ? "Huge" : "MinusHuge"));
        return std::string(std::get<0>(info.param).name) + "_" + kind;
    });

} // namespace
