// Every effect stage at odd sample rates: nothing hangs, crashes, reads outside its
// buffers or runs away, and the filters' poles stay inside the unit circle.
#include "EffectTestSupport.h"
#include "MChorus.h"
#include "MDriveUnit.h"
#include "MStereoDelay.h"
#include "TestNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>

namespace
{

using effect_tests::poleRadius;

constexpr uint32_t noiseSeed = 987654321u;

class EffectStagesAtOddRates : public ::testing::TestWithParam<double>
{
};

TEST_P(EffectStagesAtOddRates, StayFiniteBoundedAndStable)
{
    const double rate = GetParam();
    const float rateF = static_cast<float>(rate);

    MDriveUnit drive;
    auto delay = std::make_unique<MStereoDelay>();
    MChorus chorus;

    // Preparation, as the chain does it, then every setting at its most demanding.
    drive.prepare(rate);
    delay->prepare(rate);
    chorus.setSampleRate(rateF);
    drive.designToneFilter(1.0f, rate);
    drive.setGain(1.0f);
    drive.setMix(1.0f);
    delay->setLeftTime(0.3f, rateF);
    delay->setRightTime(8.0f, rateF);
    delay->setFeedback(1.0f);
    delay->setMix(1.0f);
    chorus.setFrequencies(5.0f, 6.0f);
    chorus.setDepth(1.0f);
    chorus.setMix(1.0f);

    fixtures::LcgNoise noise { noiseSeed };
    float largestDrive = 0.0f, largestDelay = 0.0f, largestChorus = 0.0f;
    for (int n = 0; n < 6000; ++n)
    {
        const float in = n < 3000 ? noise.next() : 0.0f;
        float x = in;
        drive.processDrive(x);
        ASSERT_TRUE(std::isfinite(x)) << n;
        if (n >= 441) // once the mix has ramped to all wet
            largestDrive = std::max(largestDrive, std::fabs(x));

        delay->process(in, -in);
        ASSERT_TRUE(std::isfinite(delay->outputLeft()) && std::isfinite(delay->outputRight())) << n;
        largestDelay = std::max({ largestDelay, std::fabs(delay->outputLeft()), std::fabs(delay->outputRight()) });

        float l = in, r = -in;
        chorus.process(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << n;
        largestChorus = std::max({ largestChorus, std::fabs(l), std::fabs(r) });
    }
    EXPECT_LE(largestDrive, 0.3734f); // the clamp's limit, with the mix at 1
    EXPECT_LT(largestDelay, 250.0f); // feedback held at 0.99: at most 100x the input, filtered
    EXPECT_LT(largestChorus, 2.0f); // cross feedback 0.45: at most 1 / 0.55 of the input

    const auto t = drive.toneCoefficients();
    EXPECT_LT(poleRadius(t.a0, t.a1, t.a2), 1.0L);
    EXPECT_LT(poleRadius(1.0L, drive.lowPassState().a1, 0.0L), 1.0L);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_LT(poleRadius(1.0L, delay->lowPassFilter(ch).a1, delay->lowPassFilter(ch).a2), 1.0L);
        EXPECT_LT(poleRadius(1.0L, delay->highPassFilter(ch).a1, delay->highPassFilter(ch).a2), 1.0L);
    }
    EXPECT_GE(delay->lengthLeft(), 0);
    EXPECT_LE(delay->lengthRight(), MStereoDelay::capacity);
    EXPECT_GE(chorus.leftLine().length, 512);
    EXPECT_LE(chorus.leftLine().length, 153600);
}

INSTANTIATE_TEST_SUITE_P(Rates, EffectStagesAtOddRates,
    ::testing::Values(0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e-30, 0.5, 1.0, 50.0, 999.0, 8000.0, 16000.0, 22050.0, 24000.0,
        44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0, 1e12));

// At the usual rates the arithmetic is untouched: no corner is moved, nothing is clamped.
TEST(EffectStagesAtUsualRates, KeepTheirDesignsUnchanged)
{
    MStereoDelay delay; // prepare may come any number of times
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        delay.prepare(rate);
        EXPECT_EQ(delay.lowPassFilter(0).frequency, 12000.0f) << rate;
        EXPECT_EQ(delay.highPassFilter(0).frequency, 150.0f) << rate;
        EXPECT_EQ(delay.mixRampState().length, static_cast<int32_t>(std::floor(rate * 0.01))) << rate;
        MDriveUnit drive;
        drive.prepare(rate);
        EXPECT_EQ(drive.designSampleRate(), static_cast<float>(rate));
        MChorus chorus;
        chorus.setSampleRate(static_cast<float>(rate));
        EXPECT_EQ(chorus.leftLine().length, static_cast<int32_t>(rate * 0.1)) << rate;
    }
}

} // namespace
