/*
 * Tests the stereo delay and the biquad used on its wet path. magnitude and poleRadius judge a
 * designed biquad from its coefficients alone, independently of its process method. preparedDelay
 * applies the settings and then calls prepare, so audio starts with the mix already on its target.
 * The setting tests check how times, feedback and mix are clamped or ignored, reading each value
 * back after one process call. The audio tests trace impulses through the lines, the 12 kHz
 * low-pass and 150 Hz high-pass, the feedback path, clear and prepare, and a last test counts heap
 * allocations while processing and changing settings.
 */
#include "MStereoDelay.h"
#include "AllocationCounter.h"
#include "EffectTestSupport.h"
#include "MBiquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using cld = std::complex<long double>;
constexpr long double pi = 3.141592653589793238462643383279502884L;

// Evaluates H = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) at z = e^{iw} in long double; w
// is in radians per sample, so 0 is DC and pi is Nyquist.
long double magnitude(const MBiquad& f, long double w)
{
    const cld zi = std::polar(1.0L, -w);
    const cld num = static_cast<long double>(f.b0) + static_cast<long double>(f.b1) * zi
        + static_cast<long double>(f.b2) * zi * zi;
    const cld den = 1.0L + static_cast<long double>(f.a1) * zi + static_cast<long double>(f.a2) * zi * zi;
    return std::abs(num / den);
}

// Passes 1 as the leading denominator coefficient to the shared helper; the tests require the
// result below 1.
long double poleRadius(const MBiquad& f)
{
    return effect_tests::poleRadius(1.0L, f.a1, f.a2);
}

// The Q is computed in float and then widened, so it is 1/sqrt(2) rounded to float, about 0.7071.
const double butterworthQ = static_cast<double>(1.0f / std::sqrt(2.0f));

// A delay ready to run at `rate` with settled mix, as the chain leaves it.
std::unique_ptr<MStereoDelay> preparedDelay(double rate, float left, float right, float feedback, float mix)
{
    auto d = std::make_unique<MStereoDelay>();
    d->setLeftTime(left, static_cast<float>(rate));
    d->setRightTime(right, static_cast<float>(rate));
    d->setFeedback(feedback);
    d->setMix(mix);
    d->prepare(rate); // the mix ramp lands on its target here
    return d;
}

// ---- biquad -----------------------------------------------------------------------

TEST(Biquad, CookbookLowAndHighPassHaveTheirCornersAndQ)
{
    struct Case
    {
        int32_t type;
        double f, fs;
    };
    // Each corner is checked at a common rate and at a very high one; 150 Hz at 384 kHz is only w
    // ≈ 0.00245 rad, a demanding case for the coefficients.
    const Case cases[] = { { MBiquad::lowPass, 12000.0, 44100.0 }, { MBiquad::lowPass, 12000.0, 192000.0 },
        { MBiquad::highPass, 150.0, 44100.0 }, { MBiquad::highPass, 150.0, 384000.0 } };
    for (const Case c : cases)
    {
        MBiquad f;
        f.design(c.type, c.f, c.fs, butterworthQ);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.frequency, static_cast<float>(c.f));
        // At the corner the cookbook filters have the gain q (1/sqrt 2 here).
        EXPECT_NEAR(magnitude(f, 2.0L * pi * c.f / c.fs), 1.0L / std::sqrt(2.0L), 2e-4L) << c.f << " @ " << c.fs;
        if (c.type == MBiquad::lowPass)
        {
            EXPECT_NEAR(magnitude(f, 0.0L), 1.0L, 1e-5L);
            EXPECT_NEAR(magnitude(f, pi), 0.0L, 1e-5L);
        }
        else
        {
            EXPECT_NEAR(magnitude(f, 0.0L), 0.0L, 1e-5L);
            EXPECT_NEAR(magnitude(f, pi), 1.0L, 1e-5L);
        }
        EXPECT_LT(poleRadius(f), 1.0L);
    }
}

TEST(Biquad, DesignKeepsTheStateAndRejectsNonsense)
{
    MBiquad f;
    EXPECT_EQ(f.type, MBiquad::highPass); // constructed as a high-pass with nothing designed
    EXPECT_EQ(f.b0, 0.0f);
    f.design(MBiquad::lowPass, 1000.0, 48000.0, butterworthQ);
    f.process(1.0f);
    // Redesigning changes only the coefficients: y1 and x1 left by the earlier process call
    // survive, so a corner can move while audio runs without resetting the filter.
    const float y1 = f.y1;
    f.design(MBiquad::lowPass, 2000.0, 48000.0, butterworthQ);
    EXPECT_EQ(f.y1, y1);
    EXPECT_EQ(f.x1, 1.0f);
    const float b0 = f.b0;
    // A NaN frequency, a zero Q and the unknown type 7 are each rejected, so b0 keeps the value
    // from the 2 kHz design.
    f.design(MBiquad::lowPass, std::numeric_limits<double>::quiet_NaN(), 48000.0, butterworthQ);
    f.design(MBiquad::lowPass, 1000.0, 48000.0, 0.0);
    f.design(7, 1000.0, 48000.0, butterworthQ);
    EXPECT_EQ(f.b0, b0);
}

// ---- delay: settings --------------------------------------------------------------

TEST(StereoDelay, TimesBecomeWholeSampleLengths)
{
    MStereoDelay d;
    struct Case
    {
        float seconds, rate;
        int32_t expectedLength;
    };
    // Length is seconds × rate, truncated: 0.25 × 44100 = 11025. The line holds 1536000 samples,
    // so 8 s at 384 kHz (3072000) is held there. A NaN or zero rate falls back to 44100, giving
    // 0.3 × 44100 = 13230.
    const Case cases[] = {
        { 0.25f, 44100.0f, 11025 },
        { 0.5f, 48000.0f, 24000 },
        { 8.0f, 44100.0f, 352800 }, // exactly 8 s is accepted
        { 8.0f, 192000.0f, 1536000 }, // fills the line
        { 8.0f, 384000.0f, 1536000 }, // would pass the line: held at its capacity
        { 0.0f, 44100.0f, 0 },
        { -1.0f, 44100.0f, 0 }, // negative counts as 0
        { 0.3f, std::numeric_limits<float>::quiet_NaN(), 13230 }, // unusable rate: 44.1 kHz
        { 0.3f, 0.0f, 13230 },
    };
    for (const Case c : cases)
    {
        d.setLeftTime(c.seconds, c.rate);
        d.setRightTime(c.seconds, c.rate);
        d.process(0.0f, 0.0f);
        EXPECT_EQ(d.lengthLeft(), c.expectedLength) << c.seconds << " s @ " << c.rate;
        EXPECT_EQ(d.lengthRight(), c.expectedLength) << c.seconds << " s @ " << c.rate;
    }
}

TEST(StereoDelay, TimesAbove8SecondsOrNotFiniteAreIgnored)
{
    MStereoDelay d;
    d.setLeftTime(0.25f, 44100.0f);
    d.process(0.0f, 0.0f);
    // Times just past 8 s and non-finite times leave both the length and the stored time
    // unchanged, unlike negative times, which are clamped to 0.
    for (const float bad : { 8.0001f, 12.0f, std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        d.setLeftTime(bad, 44100.0f);
        d.process(0.0f, 0.0f);
        EXPECT_EQ(d.lengthLeft(), 11025) << bad;
        EXPECT_EQ(d.timeLeft(), 0.25f) << bad;
    }
}

TEST(StereoDelay, FeedbackStaysBelowOneAndMixWithin0To1)
{
    MStereoDelay d;
    struct Case
    {
        float requested, expected;
    };
    // Feedback above 0.99 is held at 0.99, and negatives and NaN give 0. +infinity is ignored,
    // keeping the 0.2 set just before. Mix is clamped to [0, 1] with NaN giving 0, and is read
    // back as the mix ramp's target.
    for (const Case c : { Case { 0.5f, 0.5f }, Case { 1.0f, 0.99f }, Case { 7.0f, 0.99f }, Case { -0.3f, 0.0f },
             Case { std::numeric_limits<float>::quiet_NaN(), 0.0f }, Case { 0.2f, 0.2f },
             Case { std::numeric_limits<float>::infinity(), 0.2f } })
    {
        d.setFeedback(c.requested);
        d.process(0.0f, 0.0f);
        EXPECT_EQ(d.feedbackAmount(), c.expected) << c.requested;
    }
    for (const Case c : { Case { 0.3f, 0.3f }, Case { 2.0f, 1.0f }, Case { -1.0f, 0.0f },
             Case { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
    {
        d.setMix(c.requested);
        d.process(0.0f, 0.0f);
        EXPECT_EQ(d.mixRampState().target, c.expected) << c.requested;
    }
}

// ---- delay: audio -----------------------------------------------------------------

TEST(StereoDelay, ImpulseReturnsAfterTheLineLengthThenDecaysByTheFeedback)
{
    auto d = preparedDelay(44100.0, 0.25f, 0.1f, 0.5f, 1.0f);
    // 0.25 s at 44.1 kHz; the buffers hold three echoes plus 100 samples.
    const int length = 11025;
    std::vector<float> left(3 * length + 100), right(left.size());
    for (size_t n = 0; n < left.size(); ++n)
    {
        d->process(n == 0 ? 1.0f : 0.0f, 0.0f);
        left[n] = d->outputLeft();
        right[n] = d->outputRight();
    }
    for (int n = 0; n < length; ++n)
        ASSERT_EQ(left[n], 0.0f) << n; // nothing before the delay: the mix is all wet
    EXPECT_NE(left[length], 0.0f);
    // Each later echo is the first one scaled by the feedback (the filters' tails have died away).
    for (int j = 0; j < 60; ++j)
    {
        // The second echo is 0.5 and the third 0.25 = 0.5² times the first, compared over the
        // first 60 samples of each.
        EXPECT_NEAR(left[2 * length + j], 0.5f * left[length + j], 1e-6f) << j;
        EXPECT_NEAR(left[3 * length + j], 0.25f * left[length + j], 1e-6f) << j;
    }
    // The right line runs on its own: nothing went into it.
    for (float r : right)
        ASSERT_EQ(r, 0.0f);
}

TEST(StereoDelay, LinesOfDifferentLengthsRunIndependently)
{
    auto d = preparedDelay(44100.0, 0.01f, 0.02f, 0.0f, 1.0f); // 441 and 882 samples
    int firstLeft = -1, firstRight = -1;
    for (int n = 0; n < 2000; ++n)
    {
        d->process(n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f);
        if (firstLeft < 0 && d->outputLeft() != 0.0f)
            firstLeft = n;
        if (firstRight < 0 && d->outputRight() != 0.0f)
            firstRight = n;
    }
    // The impulse went in at n = 0, so the first nonzero output lands exactly at the line length,
    // 0.01 × 44100 = 441 and 0.02 × 44100 = 882.
    EXPECT_EQ(firstLeft, 441);
    EXPECT_EQ(firstRight, 882);
}

TEST(StereoDelay, LengthZeroOrOneDelaysByOneSample)
{
    for (const float seconds : { 0.0f, 1.0f / 44100.0f })
    {
        auto d = preparedDelay(44100.0, seconds, seconds, 0.0f, 1.0f);
        d->process(1.0f, 1.0f);
        // Nothing comes out on the call that takes the impulse, so even a zero time gives no
        // direct path through the line.
        EXPECT_EQ(d->outputLeft(), 0.0f);
        d->process(0.0f, 0.0f);
        EXPECT_NE(d->outputLeft(), 0.0f) << seconds;
    }
}

TEST(StereoDelay, MixZeroPassesTheInputAndMixOneOnlyTheFilteredEcho)
{
    auto dry = preparedDelay(44100.0, 0.01f, 0.01f, 0.7f, 0.0f);
    for (int n = 0; n < 3000; ++n)
    {
        const float in = static_cast<float>(std::sin(0.01 * n));
        dry->process(in, -in);
        // The comparison is exact: with mix 0 the output is the input bit for bit, even with
        // feedback 0.7 running in the lines.
        ASSERT_EQ(dry->outputLeft(), in);
        ASSERT_EQ(dry->outputRight(), -in);
    }
    // All wet: the echo of an impulse is the impulse response of the 12 kHz low-pass
    // followed by the 150 Hz high-pass, independently computed here.
    auto wet = preparedDelay(44100.0, 0.01f, 0.01f, 0.0f, 1.0f);
    MBiquad lp, hp;
    lp.design(MBiquad::lowPass, 12000.0, 44100.0, butterworthQ);
    hp.design(MBiquad::highPass, 150.0, 44100.0, butterworthQ);
    for (int n = 0; n < 1000; ++n)
    {
        wet->process(n == 0 ? 1.0f : 0.0f, 0.0f);
        // The reference starts fresh filters at n = 441, low-pass then high-pass, and the delay's
        // output must match it bit for bit.
        const float expected = n < 441 ? 0.0f : hp.process(lp.process(n == 441 ? 1.0f : 0.0f));
        ASSERT_EQ(wet->outputLeft(), expected) << n;
    }
}

TEST(StereoDelay, DcContributesNothingOnceTheHighPassSettles)
{
    auto d = preparedDelay(44100.0, 0.005f, 0.005f, 0.6f, 1.0f);
    float last = 1.0f;
    for (int n = 0; n < 44100; ++n)
    {
        d->process(1.0f, 1.0f);
        last = d->outputLeft();
    }
    // After one second of constant input the left output is near zero, even with feedback 0.6
    // recirculating the signal.
    EXPECT_LT(std::fabs(last), 1e-4f);
}

TEST(StereoDelay, FullFeedbackIsHeldBelowOneSoEchoesDecay)
{
    auto d = preparedDelay(44100.0, 0.001f, 0.001f, 1.0f, 1.0f); // 44 samples, feedback 0.99
    // Peak of each echo of an impulse, over 400 echoes.
    std::vector<float> peaks;
    float peak = 0.0f;
    for (int n = 0; n < 44 * 400; ++n)
    {
        d->process(n == 0 ? 1.0f : 0.0f, 0.0f);
        peak = std::max(peak, std::fabs(d->outputLeft()));
        // n % 44 == 43 closes a 44-sample window, one echo period of 0.001 × 44100 truncated, so
        // each stored peak belongs to one echo.
        if (n % 44 == 43)
        {
            peaks.push_back(peak);
            peak = 0.0f;
        }
    }
    EXPECT_LT(peaks.back(), peaks[2] * 0.05f); // 0.99^400 is about 0.018
    // The echoes are still nonzero, so full feedback was lowered to 0.99, not to 0.
    EXPECT_GT(peaks.back(), 0.0f);
}

TEST(StereoDelay, ClearSilencesTheLinesAndRewindsThePositions)
{
    // 300 samples into a 441-sample line: the line holds them, the wet filters have seen nothing yet.
    auto d = preparedDelay(44100.0, 0.01f, 0.01f, 0.5f, 1.0f);
    for (int n = 0; n < 300; ++n)
        d->process(1.0f, -1.0f);
    // The outputs read 0 right after clear, before any process call.
    d->clear();
    EXPECT_EQ(d->outputLeft(), 0.0f);
    EXPECT_EQ(d->outputRight(), 0.0f);
    // An impulse now returns exactly one line length later, and nothing else comes back.
    for (int n = 0; n < 2000; ++n)
    {
        d->process(n == 0 ? 1.0f : 0.0f, 0.0f);
        if (n < 441)
        {
            ASSERT_EQ(d->outputLeft(), 0.0f) << n;
        }
        else if (n == 441)
        {
            EXPECT_NE(d->outputLeft(), 0.0f);
        }
        // The right channel gets no input after clear, so any nonzero value here would be the -1
        // samples written before it.
        ASSERT_EQ(d->outputRight(), 0.0f) << n;
    }
}

// Prepare zeroes only what the lines have run over since they were last
// zeroed; whatever a line held must be gone however its length moved since.
TEST(StereoDelay, PrepareSilencesEverySampleTheLinesHeldWhateverTheirLengthsDid)
{
    struct Step
    {
        float seconds;
        int samples;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> history; // both lines, fed with a loud signal
        double rate;
        float seconds; // read back after prepare at this rate
    };
    // Each history leaves loud samples somewhere in the lines: after growing, after shrinking, in
    // a longer line at a higher rate (0.5 s at 96 kHz is 48000 samples), around a time of zero, or
    // in a long line only partly written. The right line uses 0.9 times the time, so the two
    // lengths differ.
    const std::vector<Case> cases {
        { "grown", { { 0.01f, 1000 }, { 0.5f, 30000 } }, 44100.0, 0.5f },
        { "grown then shrunk", { { 0.5f, 30000 }, { 0.01f, 1000 } }, 44100.0, 0.5f },
        { "longer line at a higher rate", { { 0.5f, 30000 } }, 96000.0, 0.5f },
        { "time zero", { { 0.0f, 100 }, { 0.3f, 20000 }, { 0.0f, 100 } }, 44100.0, 0.3f },
        { "a long line played for less than its length", { { 8.0f, 700 } }, 44100.0, 8.0f },
        { "a line never wrapped, then shortened", { { 0.5f, 900 }, { 0.01f, 10 } }, 44100.0, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto d = preparedDelay(44100.0, 0.1f, 0.1f, 0.5f, 1.0f);
        for (const auto& step : c.history)
        {
            d->setLeftTime(step.seconds, 44100.0f);
            d->setRightTime(step.seconds * 0.9f, 44100.0f);
            for (int n = 0; n < step.samples; ++n)
                d->process(0.9f, -0.7f);
        }
        d->prepare(c.rate);
        d->setLeftTime(c.seconds, static_cast<float>(c.rate));
        d->setRightTime(c.seconds, static_cast<float>(c.rate));
        // One whole new line length plus 10 samples, e.g. 0.5 × 44100 + 10 = 22060, so every
        // stored slot comes out once.
        const int span = static_cast<int>(c.seconds * c.rate) + 10;
        for (int n = 0; n < span; ++n)
        {
            d->process(0.0f, 0.0f);
            ASSERT_EQ(d->outputLeft(), 0.0f) << n;
            ASSERT_EQ(d->outputRight(), 0.0f) << n;
        }
    }
}

TEST(StereoDelay, PrepareTakesOverTheNewRateAtOnce)
{
    auto d = preparedDelay(44100.0, 0.25f, 0.5f, 0.0f, 0.4f);
    EXPECT_EQ(d->lengthLeft(), 11025);
    d->prepare(96000.0);
    // The times in seconds are kept and the lengths recomputed at the new rate: 0.25 × 96000 =
    // 24000 and 0.5 × 96000 = 48000.
    EXPECT_EQ(d->lengthLeft(), 24000);
    EXPECT_EQ(d->lengthRight(), 48000);
    EXPECT_EQ(d->mixRampState().length, 960); // 10 ms
    EXPECT_EQ(d->mixRampState().current, 0.4f);
    EXPECT_EQ(d->lowPassFilter(0).frequency, 12000.0f);
    EXPECT_EQ(d->highPassFilter(1).frequency, 150.0f);
    // Below 100 Hz the mix ramp has no steps: mix changes apply at once.
    d->prepare(50.0);
    // 10 ms at 50 Hz is 0.5 sample, which truncates to a length of 0.
    EXPECT_EQ(d->mixRampState().length, 0);
    d->setMix(0.9f);
    d->process(0.0f, 0.0f);
    EXPECT_EQ(d->mixRampState().current, 0.9f);
}

TEST(StereoDelay, LowPassCornerAtLowRatesIsDesignedBelowNyquist)
{
    struct Case
    {
        double rate;
        float lowPassCorner;
    };
    // The low-pass corner is the smaller of 12000 Hz and 0.45 × rate: 16000 gives 7200, 22050
    // gives 9922.5, 100 gives 45, and at 32000 the 14400 it would give loses to 12000.
    const Case cases[] = { { 16000.0, 7200.0f }, { 22050.0, 9922.5f }, { 24000.0, 10800.0f }, { 32000.0, 12000.0f },
        { 44100.0, 12000.0f }, { 384000.0, 12000.0f }, { 100.0, 45.0f } };
    MStereoDelay d; // prepare may come any number of times
    for (const Case c : cases)
    {
        d.prepare(c.rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_FLOAT_EQ(d.lowPassFilter(ch).frequency, c.lowPassCorner) << c.rate;
            EXPECT_LT(poleRadius(d.lowPassFilter(ch)), 1.0L) << c.rate;
            EXPECT_LT(poleRadius(d.highPassFilter(ch)), 1.0L) << c.rate;
        }
    }
}

TEST(StereoDelay, ProcessingAndSettersAllocateNothing)
{
    auto d = preparedDelay(48000.0, 0.3f, 0.2f, 0.5f, 0.5f);
    // The counter starts after preparedDelay, so only allocations inside the loop are counted. In
    // that loop the left time steps from 0 to 0.019 s every 1000 samples.
    testing_support::AllocationCounter counter;
    for (int n = 0; n < 20000; ++n)
    {
        if (n % 1000 == 0)
        {
            d->setLeftTime(0.001f * (n / 1000), 48000.0f);
            d->setFeedback(0.3f);
            d->setMix(0.6f);
        }
        d->process(std::sin(0.01f * n), 0.0f);
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
