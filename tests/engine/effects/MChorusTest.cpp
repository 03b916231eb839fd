/*
 * Tests the chorus stage piece by piece and whole: the sine oscillator's stepping, wrapping and
 * frequency clamp, interpolated reads from a chorus line, the stage's defaults, fixed and swept
 * delays, cross feedback between the lines, sample-rate handling, clamping of settings and the
 * absence of allocation while processing. The helpers push constant input through a chorus to
 * advance its ramps, phases and lines before anything is measured.
 */
#include "MChorus.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

namespace
{

constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
constexpr float inff = std::numeric_limits<float>::infinity();

// Outputs are discarded; this only moves the stage's state forward.
void run(MChorus& c, int samples, float left = 0.0f, float right = 0.0f)
{
    for (int i = 0; i < samples; ++i)
    {
        float l = left, r = right;
        c.process(l, r);
    }
}

// A chorus with depth and mix settled at the given values.
std::unique_ptr<MChorus> settledChorus(float depth, float mix)
{
    auto c = std::make_unique<MChorus>();
    c->setDepth(depth);
    c->setMix(mix);
    // 441 samples is the ramp length at the default 44.1 kHz, so depth and mix have reached their
    // targets when the chorus is returned.
    run(*c, 441);
    return c;
}

// ---- oscillator -------------------------------------------------------------------

TEST(SineOscillator, ReturnsTheSineBeforeEachStepAndWrapsItsPhase)
{
    MSineOscillator o;
    EXPECT_FLOAT_EQ(o.period, 6.2831853f);
    // At 8 Hz sampling and 1 Hz each step is an eighth of the period, so the 40 steps wrap the
    // phase five times.
    o.setSampleRate(8.0);
    o.setFrequency(1.0f);
    for (int n = 0; n < 40; ++n)
    {
        // next returns the sine of the phase before it steps, so sample 0 expects sin 0 = 0.
        const long double expected = std::sin(2.0L * 3.141592653589793238L * n / 8.0L);
        ASSERT_NEAR(o.next(), static_cast<double>(expected), 2e-6) << n;
        ASSERT_GE(o.phase, 0.0f);
        ASSERT_LT(o.phase, o.period);
    }
}

TEST(SineOscillator, FrequencyIsHeldBelowNyquistAndNonFiniteIgnored)
{
    MSineOscillator o;
    o.setSampleRate(44100.0);
    struct Case
    {
        float requested, expected;
    };
    // The cases share one oscillator in order, so a non-finite request keeps the previous
    // frequency: NaN after -3 (held at 0) stays 0, and either infinity after 5 stays 5; 1e30 is
    // held at the 22050 Nyquist limit.
    for (const Case c : { Case { 0.7f, 0.7f }, Case { 1e30f, 22050.0f }, Case { -3.0f, 0.0f }, Case { nanf, 0.0f },
             Case { 5.0f, 5.0f }, Case { inff, 5.0f }, Case { -inff, 5.0f } })
    {
        o.setFrequency(c.requested);
        EXPECT_EQ(o.frequency, c.expected) << c.requested;
        EXPECT_LE(o.increment, o.period * 0.5f + 1e-6f);
    }
    // A huge frequency cannot hang the phase wrap.
    o.setFrequency(3e38f);
    for (int i = 0; i < 1000; ++i)
    {
        o.next();
        ASSERT_LT(o.phase, o.period);
    }
}

// ---- delay line reads -------------------------------------------------------------

TEST(ChorusReadDelay, InterpolatesLinearlyAndWrapsAtTheEnd)
{
    MChorusLine line;
    line.resize(512);
    for (int i = 0; i < 512; ++i)
        line.buffer[i] = static_cast<float>(i * i % 97) - 40.0f;
    struct Case
    {
        int32_t writePosition;
        float delay;
        float expected;
    };
    const auto b = [&](int i) { return line.buffer[i]; };
    // A read at delay d from write position w lands at w - d, wrapped into the line: w 100 with d
    // 10.25 lands at 89.75, three quarters of the way from slot 89 to slot 90; w 3 with d 300
    // lands at -297, which is slot 215; w 300 with d 600 lands at -300, which is slot 212.
    const Case cases[] = {
        { 10, 5.0f, b(5) }, // whole samples: no interpolation
        { 100, 10.25f, (b(90) - b(89)) * 0.75f + b(89) },
        { 0, 0.5f, (b(0) - b(511)) * 0.5f + b(511) }, // last slot interpolates towards slot 0
        { 3, 300.0f, b(215) }, // wraps behind the start
        { 300, 600.0f, b(212) }, // more than a line back: wraps
    };
    for (const Case c : cases)
    {
        line.writePosition = c.writePosition;
        EXPECT_FLOAT_EQ(MChorus::readDelay(line, c.delay), c.expected) << c.writePosition << " " << c.delay;
    }
    // A fraction below 2^-23 reads the sample itself, even beside a large step.
    line.buffer[0] = 0.0f;
    line.buffer[1] = 1e6f;
    line.writePosition = 1;
    // The position falls about 6e-8 past slot 0 towards the 1e6 in slot 1; interpolating would add
    // about 0.06, so an exact 0 shows that the fraction was dropped.
    EXPECT_EQ(MChorus::readDelay(line, 0.99999994f), 0.0f);
}

// ---- the stage --------------------------------------------------------------------

TEST(Chorus, ConstructedAt44100WithItsDefaultModulators)
{
    MChorus c;
    // 4410 samples is 0.1 s at the default 44.1 kHz.
    EXPECT_EQ(c.leftLine().length, 4410);
    EXPECT_EQ(c.rightLine().length, 4410);
    EXPECT_EQ(c.leftOscillator().frequency, 0.7f);
    EXPECT_EQ(c.rightOscillator().frequency, 0.9f);
    EXPECT_EQ(c.leftOscillator().phase, 0.0f);
    EXPECT_EQ(c.depthRampState().current, 0.5f);
    EXPECT_EQ(c.mixRampState().target, 0.5f);
    EXPECT_EQ(c.mixRampState().length, 441);
    EXPECT_FALSE(c.depthRampState().isRamping());
}

TEST(Chorus, MixZeroPassesTheInputWhileTheLinesKeepFilling)
{
    auto c = settledChorus(0.5f, 0.0f);
    for (int n = 0; n < 3000; ++n)
    {
        const float inL = std::sin(0.013f * n), inR = std::cos(0.007f * n);
        float l = inL, r = inR;
        c->process(l, r);
        // Bit-exact equality: at mix 0 the dry input passes through untouched.
        ASSERT_EQ(l, inL);
        ASSERT_EQ(r, inR);
    }
    // Raising the mix brings in the recent past at once.
    c->setMix(1.0f);
    float l = 0.0f, r = 0.0f;
    c->process(l, r);
    EXPECT_NE(l, 0.0f);
    EXPECT_NE(r, 0.0f);
}

TEST(Chorus, DepthZeroGivesConstantDelays)
{
    auto c = settledChorus(0.0f, 0.5f);
    for (int n = 0; n < 5000; ++n)
    {
        run(*c, 1);
        // With depth 0 the modulation term vanishes, leaving the fixed base delays of 100.002 and
        // 110.0015 samples.
        ASSERT_FLOAT_EQ(c->currentDelayLeft(), 100.002f);
        ASSERT_FLOAT_EQ(c->currentDelayRight(), 110.0015f);
    }
}

TEST(Chorus, ModulationSweepsWithinItsBounds)
{
    struct Case
    {
        float requestedDepth, depth;
    };
    // A requested depth of 4 is held at 1.
    for (const Case k : { Case { 0.25f, 0.25f }, Case { 0.5f, 0.5f }, Case { 1.0f, 1.0f }, Case { 4.0f, 1.0f } })
    {
        auto c = settledChorus(k.requestedDepth, 1.0f);
        c->setFrequencies(37.0f, 37.0f * 1.2f); // many sweeps in a short run
        float lowL = 1e9f, highL = 0.0f, lowR = 1e9f, highR = 0.0f;
        for (int n = 0; n < 20000; ++n)
        {
            run(*c, 1, 0.3f, -0.3f);
            lowL = std::min(lowL, c->currentDelayLeft());
            highL = std::max(highL, c->currentDelayLeft());
            lowR = std::min(lowR, c->currentDelayRight());
            highR = std::max(highR, c->currentDelayRight());
        }
        const float d = k.depth;
        // The modulation (sine + 1.01) x depth x 100 ranges from 0.01 x 100 x d = 1 x d to 2.01 x
        // 100 x d = 201 x d samples above the base delay.
        EXPECT_GE(lowL, 100.002f + 1.0f * d - 1e-3f) << d;
        EXPECT_LE(highL, 100.002f + 201.0f * d + 1e-3f) << d;
        EXPECT_GE(lowR, 110.0015f + 1.0f * d - 1e-3f) << d;
        EXPECT_LE(highR, 110.0015f + 201.0f * d + 1e-3f) << d;
        // And the sweep really covers the range.
        EXPECT_LT(lowL, 100.002f + 1.05f * d) << d;
        EXPECT_GT(highL, 100.002f + 200.9f * d) << d;
        EXPECT_GT(highR, 110.0015f + 200.9f * d) << d;
        // The longest sweep fits in the line.
        EXPECT_LT(highR, static_cast<float>(c->rightLine().length));
    }
}

TEST(Chorus, FrequencyZeroStopsTheSweep)
{
    auto c = settledChorus(1.0f, 0.5f);
    run(*c, 1234);
    c->setFrequencies(0.0f, 0.0f);
    // New frequencies take effect on the next process call, so one sample is run before the frozen
    // delays are recorded.
    run(*c, 1);
    const float left = c->currentDelayLeft(), right = c->currentDelayRight();
    for (int n = 0; n < 3000; ++n)
    {
        run(*c, 1);
        ASSERT_EQ(c->currentDelayLeft(), left);
        ASSERT_EQ(c->currentDelayRight(), right);
    }
}

TEST(Chorus, LeftImpulseReachesTheRightOutputThroughTheCrossFeedback)
{
    auto c = settledChorus(0.0f, 1.0f); // static delays of 100.002 and 110.0015 samples
    std::vector<float> left(600), right(600);
    for (size_t n = 0; n < left.size(); ++n)
    {
        float l = n == 0 ? 1.0f : 0.0f, r = 0.0f;
        c->process(l, r);
        left[n] = l;
        right[n] = r;
    }
    // Sums the half-open range from to to in double.
    const auto sum = [](const std::vector<float>& v, int from, int to)
    { return std::accumulate(v.begin() + from, v.begin() + to, 0.0); };
    // The left line returns the impulse about 100 samples later, split over two samples.
    EXPECT_EQ(sum(left, 0, 100), 0.0);
    // At a delay of 100.002 the read at sample 100 lands 0.002 of a sample past the impulse, so
    // 0.998 of it comes out there and 0.002 at sample 101.
    EXPECT_NEAR(sum(left, 100, 102), 1.0, 1e-6);
    EXPECT_NEAR(left[100], 0.998f, 1e-4f);
    // 0.45 of it enters the right line and comes out about 110 samples after that.
    EXPECT_EQ(sum(right, 0, 210), 0.0);
    EXPECT_NEAR(sum(right, 210, 213), 0.45, 1e-6);
    // And 0.45 of that comes back into the left line.
    EXPECT_EQ(sum(left, 102, 310), 0.0);
    EXPECT_NEAR(sum(left, 310, 314), 0.45 * 0.45, 1e-6);
}

TEST(Chorus, SetSampleRateSizesTheLinesAndResetsTheModulators)
{
    struct Case
    {
        float rate;
        int32_t length;
        float oscillatorRate;
    };
    // Rates that are zero, negative, NaN or infinite fall back to 44.1 kHz; at rate 5 a tenth of a
    // second would be half a sample, but the line is held at 512; 1e12 is held at 1.536 MHz, which
    // gives 153600.
    const Case cases[] = {
        { 44100.0f, 4410, 44100.0f }, { 48000.0f, 4800, 48000.0f }, { 16000.0f, 1600, 16000.0f },
        { 384000.0f, 38400, 384000.0f }, { 0.0f, 4410, 44100.0f }, // unusable rates: 44.1 kHz
        { -48000.0f, 4410, 44100.0f }, { nanf, 4410, 44100.0f }, { inff, 4410, 44100.0f },
        { 5.0f, 512, 5.0f }, // never shorter than the deepest sweep
        { 1e12f, 153600, 1536000.0f }, // held at the highest rate
    };
    for (const Case k : cases)
    {
        MChorus c;
        c.setFrequencies(3.0f, 3.6f);
        c.setDepth(1.0f);
        run(c, 10, 0.5f, 0.5f);
        c.setFrequencies(2.0f, 2.4f); // still pending: lands before the reset
        c.setSampleRate(k.rate);
        EXPECT_EQ(c.leftLine().length, k.length) << k.rate;
        EXPECT_EQ(c.rightLine().length, k.length) << k.rate;
        EXPECT_EQ(c.leftOscillator().sampleRate, k.oscillatorRate) << k.rate;
        // The reset restores the default frequencies 0.7 and 0.9, overriding the pending 2.0 and
        // 2.4.
        EXPECT_EQ(c.leftOscillator().frequency, 0.7f) << k.rate;
        EXPECT_EQ(c.rightOscillator().frequency, 0.9f) << k.rate;
        EXPECT_EQ(c.depthRampState().target, 1.0f); // ramps untouched
        // The lines are silent again and the stage runs bounded at full depth.
        float l = 0.0f, r = 0.0f;
        c.process(l, r);
        // Ten samples of 0.5 were written before the rate change, so silence here shows that the
        // lines were cleared.
        EXPECT_EQ(l, 0.0f);
        for (int n = 0; n < 4000; ++n)
        {
            float x = (n % 50) < 25 ? 1.0f : -1.0f, y = -x;
            c.process(x, y);
            ASSERT_TRUE(std::isfinite(x) && std::isfinite(y));
            ASSERT_LT(std::fabs(x) + std::fabs(y), 8.0f) << k.rate;
        }
    }
}

TEST(Chorus, DepthAndMixAreClampedAndNonFiniteIgnored)
{
    MChorus c;
    c.setDepth(0.3f);
    c.setMix(0.6f);
    c.setDepth(nanf);
    c.setMix(inff);
    run(c, 1);
    // NaN and infinity are ignored, so the earlier targets 0.3 and 0.6 remain; the targets are
    // read after one processed sample.
    EXPECT_EQ(c.depthRampState().target, 0.3f);
    EXPECT_EQ(c.mixRampState().target, 0.6f);
    c.setDepth(-2.0f);
    c.setMix(9.0f);
    run(c, 1);
    EXPECT_EQ(c.depthRampState().target, 0.0f);
    EXPECT_EQ(c.mixRampState().target, 1.0f);
}

TEST(Chorus, ProcessingAndSettersAllocateNothing)
{
    MChorus c;
    testing_support::AllocationCounter counter;
    for (int n = 0; n < 20000; ++n)
    {
        if (n % 500 == 0)
        {
            // n / 500 runs from 0 to 39, so the left frequency steps from 0 to 3.9 Hz over the
            // run.
            c.setFrequencies(0.1f * (n / 500), 0.12f * (n / 500));
            c.setDepth(0.7f);
            c.setMix(0.4f);
        }
        float l = std::sin(0.01f * n), r = 0.0f;
        c.process(l, r);
    }
    // The counter sees every allocation made while it lives, including any inside the setters.
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
