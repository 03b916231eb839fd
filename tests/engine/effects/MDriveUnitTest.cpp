/*
 * Tests MDriveUnit's parts and its whole drive path against references computed independently in
 * long double, so float rounding or design errors in the unit show up as mismatches. The
 * waveshaper table is checked against the root of `curve`, the one-pole low-pass against its
 * magnitude response, and the tone network against the analog amplifier formula through the
 * bilinear transform. Settings tests pin down clamping, fallback rates and the 441-step ramps.
 * Tone settings are requested with designToneFilter and read back only after applyPendingSettings.
 * Finally ReferenceDrive replays the oversampled path sample by sample and the float output must
 * follow it.
 */
#include "MDriveUnit.h"
#include "AllocationCounter.h"
#include "EffectTestSupport.h"
#include "MOnePoleFilter.h"
#include "MWaveshaperTable.h"
#include "TestNoise.h"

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

// ---- independent references -------------------------------------------------------

// Left side of the waveshaper's equation.
long double curve(long double y)
{
    // Each table entry y for grid value v solves curve(y) = v. The derivative 1 +
    // (0.02/0.026)·cosh(y/0.026) is always positive, so curve is strictly increasing and the root
    // is unique, which is what the bracketing test below relies on.
    return y + 0.02L * std::sinh(y / 0.026L);
}

// Analog tone network of the amplifier stage at drive `drive`, s = j w.
cld analogTone(long double drive, cld s)
{
    // Drive-controlled resistance: drive 1 gives 4.7 kOhm and drive 0 gives 1.0047 MOhm, so the
    // mid-band gain 1 + rf/r runs from about 2.0 to about 213.8.
    const long double r = (1.0L - drive) * 1e6L + 4700.0L;
    const long double c1 = 47e-9L, c2 = 10e-12L, rf = 1e6L;
    const long double a1 = c1 * r + c2 * rf;
    // b1 exceeds a1 by c1·rf, so the numerator lifts the middle band while both polynomials equal
    // 1 at s = 0, giving unity gain at DC.
    const long double b1 = c1 * rf + a1;
    const long double p = c2 * c1 * r * rf;
    return (1.0L + b1 * s + p * s * s) / (1.0L + a1 * s + p * s * s);
}

cld digitalTone(const MDriveUnit::ToneCoefficients& c, long double w)
{
    // Evaluates the biquad on the unit circle at angle w, with the float coefficients widened so
    // evaluation adds no error comparable to their own rounding.
    const cld zi = std::polar(1.0L, -w); // z^-1
    return (static_cast<long double>(c.b0) + static_cast<long double>(c.b1) * zi
               + static_cast<long double>(c.b2) * zi * zi)
        / (static_cast<long double>(c.a0) + static_cast<long double>(c.a1) * zi
            + static_cast<long double>(c.a2) * zi * zi);
}

using effect_tests::poleRadius;

// Cubic in z = x - 0.5, centred halfway between y1 and y2 and built from even and odd sums of the
// four neighbours; the between-grid test requires MDriveUnit::shape to agree with it within 2e-7.
long double interpolateOptimalLd(long double x, long double y0, long double y1, long double y2, long double y3)
{
    const long double z = x - 0.5L;
    const long double e1 = y2 + y1, o1 = y2 - y1, e2 = y3 + y0, o2 = y3 - y0;
    const long double c0 = e1 * 0.45868972L + e2 * 0.04131402L;
    const long double c1 = o1 * 0.48068026L + o2 * 0.17577925L;
    const long double c2 = e1 * -0.246185L + e2 * 0.24614027L;
    const long double c3 = o1 * -0.36030924L + o2 * 0.10174986L;
    return ((c3 * z + c2) * z + c1) * z + c0;
}

// The drive path in long double, from a unit's designed filters, for a fresh unit
// whose gain and mix ramps run from 0 to 1 over 441 steps.
class ReferenceDrive
{
public:
    // Copies the unit's current tone coefficients and low-pass filter, so the unit must already
    // have its drive applied before construction.
    explicit ReferenceDrive(const MDriveUnit& unit)
        : c(unit.toneCoefficients())
        , lp(unit.lowPassState())
    {
    }

    long double process(long double x)
    {
        const auto& t = waveshaperTable();
        // Linear up-sampling from the previous input to x over 8 steps: from 0 to 0.8 the steps
        // are 0.1, 0.2 ... 0.8.
        const long double d = (x - previous) / 8.0L;
        long double last = 0.0L;
        for (int k = 1; k <= 8; ++k)
        {
            // The gain ramp advances once per oversampled step, so its 441 steps finish after 56
            // input samples (55 × 8 = 440).
            ++gainSteps;
            const long double g = std::min(gainSteps, 441) / 441.0L;
            // The ramped gain is scaled by 1.5 before the tone filter.
            const long double u = (g * 1.5L) * (previous + d * k);
            const long double y = (c.b0 * u + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2) / c.a0;
            x2 = x1;
            x1 = u;
            y2 = y1;
            y1 = y;
            // Clamping to ±4.5 maps y onto table positions 500..9500 (y = 0.1 gives 5100), so the
            // four-point read i-1..i+2 never leaves the table.
            const long double r = std::clamp(y, -4.5L, 4.5L) * 1000.0L + 5000.0L;
            const int i = static_cast<int>(std::floor(r));
            const long double f = r - i;
            // An exact grid point, such as y = 4.5 giving i = 9500, reads the entry directly
            // instead of interpolating.
            const long double w = f == 0.0L ? t[i] : interpolateOptimalLd(f, t[i - 1], t[i], t[i + 1], t[i + 2]);
            // One-pole low-pass on every oversampled step; only the last step's output is kept as
            // the decimated sample.
            last = lp.b0 * w + lp.b1 * lpx1 - lp.a1 * lpy1;
            lpx1 = w;
            lpy1 = last;
        }
        previous = x;
        // Unlike gain, the mix ramp advances once per input sample, so it needs all 441 samples.
        ++mixSteps;
        const long double m = std::min(mixSteps, 441) / 441.0L;
        // Crossfade between dry input and wet signal, where the wet signal is scaled by the
        // make-up gain and 0.38.
        return (1.0L - m) * x + m * last * MDriveUnit::wetMakeUpGain * 0.38L;
    }

private:
    MDriveUnit::ToneCoefficients c;
    MOnePoleFilter lp;
    // Input and output history of the tone biquad and of the low-pass, plus the last input sample
    // used as the start of the next interpolation.
    long double previous = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, lpx1 = 0, lpy1 = 0;
    int gainSteps = 0, mixSteps = 0;
};

constexpr uint32_t noiseSeed = 12345u;

// Feeds zeros so ramps advance without putting signal into the filters.
void settle(MDriveUnit& unit, int samples)
{
    for (int i = 0; i < samples; ++i)
    {
        float x = 0.0f;
        unit.processDrive(x);
    }
}

// ---- waveshaper table -------------------------------------------------------------

TEST(WaveshaperTable, HoldsTheStatedValues)
{
    const auto& t = waveshaperTable();
    // Entry 5000 is the root for v = 0, so it is exactly zero; index i stands for v = (i - 5000) /
    // 1000, covering -5 to 5.
    EXPECT_EQ(t[5000], 0.0f);
    EXPECT_FLOAT_EQ(t[10000], 0.16073039f);
    EXPECT_FLOAT_EQ(t[0], -0.16073039f);
    EXPECT_FLOAT_EQ(t[9500], 0.15791181f);
    EXPECT_FLOAT_EQ(t[500], -0.15791181f);
    EXPECT_FLOAT_EQ(t[6000], 0.11651680f);
    EXPECT_FLOAT_EQ(t[5100], 0.04509914f);
    EXPECT_FLOAT_EQ(t[5001], 5.6519802e-4f);
    // The make-up gain is the float nearest to the reciprocal of the end value.
    EXPECT_EQ(MDriveUnit::wetMakeUpGain, static_cast<float>(1.0L / static_cast<long double>(t[10000])));
}

TEST(WaveshaperTable, EveryEntryIsTheCorrectlyRoundedRoot)
{
    const auto& t = waveshaperTable();
    for (int i = 0; i < waveshaperTableSize; ++i)
    {
        // Grid value for this entry, e.g. entry 6000 is v = 1.
        const long double v = (i - 5000) / 1000.0L;
        const float y = t[i];
        // The true root lies within half an ulp of y: between the midpoints to its neighbours.
        const long double below = (static_cast<long double>(y) + std::nextafter(y, -1.0f)) / 2.0L;
        const long double above = (static_cast<long double>(y) + std::nextafter(y, 1.0f)) / 2.0L;
        ASSERT_LE(curve(below), v) << "entry " << i;
        ASSERT_GE(curve(above), v) << "entry " << i;
    }
}

TEST(WaveshaperTable, IsOddSymmetricAndStrictlyIncreasing)
{
    const auto& t = waveshaperTable();
    for (int i = 0; i < waveshaperTableSize; ++i)
        ASSERT_EQ(t[i], -t[10000 - i]) << i;
    for (int i = 1; i < waveshaperTableSize; ++i)
        ASSERT_LT(t[i - 1], t[i]) << i;
}

TEST(WaveshaperLookup, NeverLeavesTheTableWhateverTheInput)
{
    const float* t = waveshaperTable().data();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float y;
        float expected;
    };
    // Values beyond ±4.5, infinities and NaN all land on the clamp ends t[9500] or t[500]; NaN is
    // expected at the lower end.
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 4.5f, t[9500] },
        { -4.5f, t[500] },
        { 4.50001f, t[9500] },
        { 1e30f, t[9500] },
        { inf, t[9500] },
        { -1e30f, t[500] },
        { -inf, t[500] },
        { nan, t[500] },
        { 0.1f, MDriveUnit::shape(t, 0.1f) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MDriveUnit::shape(t, c.y), c.expected) << c.y;

    // Between grid points: the 4-point optimal interpolation of the neighbours.
    for (const float y : { 0.0001234f, -0.3217f, 1.2345f, 4.4999f, -4.4999f, 2.0005f })
    {
        // Same index mapping as the drive path: y = 1.2345 gives r = 6234.5, i = 6234, fraction
        // 0.5.
        const float r = y * 1000.0f + 5000.0f;
        const int i = static_cast<int>(std::floor(r));
        const long double expected = interpolateOptimalLd(r - i, t[i - 1], t[i], t[i + 1], t[i + 2]);
        EXPECT_NEAR(MDriveUnit::shape(t, y), static_cast<double>(expected), 2e-7) << y;
    }
    // Bounded and monotonic across the whole clamp range.
    float previous = -1.0f;
    // The step 0.000731 keeps most samples between grid points; the 1e-7 slack allows tiny
    // interpolation wobble while still requiring a monotonic trend.
    for (float y = -5.0f; y <= 5.0f; y += 0.000731f)
    {
        const float w = MDriveUnit::shape(t, y);
        ASSERT_GE(w, t[500]);
        ASSERT_LE(w, t[9500]);
        ASSERT_GE(w, previous - 1e-7f) << y;
        previous = w;
    }
}

// ---- one-pole low-pass ------------------------------------------------------------

long double onePoleMagnitude(const MOnePoleFilter& f, long double w)
{
    // One-pole response (b0 + b1·z^-1) / (1 + a1·z^-1), with a0 taken as 1.
    const cld zi = std::polar(1.0L, -w);
    return std::abs((static_cast<long double>(f.b0) + static_cast<long double>(f.b1) * zi)
        / (1.0L + static_cast<long double>(f.a1) * zi));
}

TEST(OnePoleFilter, PrewarpedCornerUnityDcAndZeroAtNyquist)
{
    struct Case
    {
        float fc, fs;
    };
    // Corner-to-rate ratios of 1/16, 1/48 and 1/16; prewarping must put the -3 dB point exactly at
    // fc.
    for (const Case c : { Case { 22050.0f, 352800.0f }, Case { 1000.0f, 48000.0f }, Case { 48000.0f, 768000.0f } })
    {
        MOnePoleFilter f;
        f.design(c.fc, c.fs);
        // Equal feed-forward taps put the zero at z = -1, which gives the zero at Nyquist.
        EXPECT_EQ(f.b0, f.b1);
        EXPECT_NEAR(onePoleMagnitude(f, 0.0L), 1.0L, 1e-6L);
        EXPECT_NEAR(onePoleMagnitude(f, pi), 0.0L, 1e-6L);
        EXPECT_NEAR(onePoleMagnitude(f, 2.0L * pi * c.fc / c.fs), 1.0L / std::sqrt(2.0L), 1e-5L);
        EXPECT_LT(std::fabs(f.a1), 1.0f);
        // Designing clears the state.
        f.process(1.0f);
        f.design(c.fc, c.fs);
        EXPECT_EQ(f.x1, 0.0f);
        EXPECT_EQ(f.y1, 0.0f);
    }
}

TEST(OnePoleFilter, CornerAtOrAboveNyquistIsDesignedBelowIt)
{
    for (const float fc : { 22050.0f, 30000.0f, 1e9f })
    {
        MOnePoleFilter f;
        f.design(fc, 44100.0f);
        ASSERT_TRUE(std::isfinite(f.b0) && std::isfinite(f.a1)) << fc;
        EXPECT_LT(std::fabs(f.a1), 0.9f) << fc; // pole well inside the unit circle
        // A corner at or above Nyquist is expected to land at 0.45 of the rate, e.g. 19845 Hz at
        // 44.1 kHz.
        EXPECT_NEAR(onePoleMagnitude(f, 2.0L * pi * 0.45L), 1.0L / std::sqrt(2.0L), 1e-5L);
    }
    MOnePoleFilter f;
    f.design(1000.0f, 48000.0f);
    const MOnePoleFilter before = f;
    // A zero, negative or NaN corner leaves the previous design untouched.
    for (const float fc : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        f.design(fc, 48000.0f);
        EXPECT_EQ(f.b0, before.b0);
        EXPECT_EQ(f.a1, before.a1);
    }
}

// ---- tone network -----------------------------------------------------------------

MDriveUnit::ToneCoefficients designedFor(float drive, double rate)
{
    MDriveUnit unit;
    // Each call advances the drive ramp one step, so 441 calls complete it and the coefficients
    // belong to the target drive itself.
    for (int i = 0; i < 441; ++i)
        unit.designToneFilter(drive, rate);
    unit.applyPendingSettings();
    return unit.toneCoefficients();
}

TEST(ToneNetwork, MatchesTheAmplifierStageThroughTheBilinearTransform)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const float drive : { 0.0f, 0.5f, 0.9f, 1.0f })
        {
            const auto c = designedFor(drive, rate);
            // The tone filter runs at 8 times the rate; k is the bilinear constant, and evaluating
            // the analog side at k·tan(w/2) removes frequency warping, leaving only the design
            // error to compare.
            const long double fsOver = 8.0L * rate, k = 2.0L * fsOver;
            long double peak = 0.0L;
            for (long double f = 20.0L; f < 20000.0L; f *= 1.1L)
            {
                const long double w = 2.0L * pi * f / fsOver;
                const cld digital = digitalTone(c, w);
                const cld analog = analogTone(drive, cld(0.0L, k * std::tan(w / 2.0L)));
                EXPECT_NEAR(std::abs(digital) / std::abs(analog), 1.0L, 2e-3L) << drive << " @ " << rate << " f " << f;
                peak = std::max(peak, std::abs(digital));
            }
            // Mid-band gain about 1 + 1 MOhm / R.
            const long double r = (1.0L - drive) * 1e6L + 4700.0L;
            // Loose check of the mid-band peak: drive 0.5 gives r = 504700 and an expected peak
            // near 2.98.
            EXPECT_NEAR(peak / (1.0L + 1e6L / r), 1.0L, 0.06L) << drive;
            // Unity gain at DC, up to the rounding of the float coefficients (which do not
            // cancel exactly: the sums of both sides are 4 before rounding).
            const long double rounding = (std::fabs(c.a0) + std::fabs(c.a1) + std::fabs(c.a2) + std::fabs(c.b0)
                                             + std::fabs(c.b1) + std::fabs(c.b2))
                * std::ldexp(1.0L, -24) / 4.0L;
            EXPECT_NEAR(std::abs(digitalTone(c, 0.0L)), 1.0L, 1.1L * rounding + 1e-9L) << "DC, drive " << drive;
        }
    }
}

TEST(ToneNetwork, StaysStableForEveryDriveAndRate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Includes zero, negative, NaN, infinite, tiny and huge rates; with drive running from -0.1 to
    // 1.1 every design must keep both poles inside the unit circle.
    const double rates[] = { 0.0, -44100.0, nan, std::numeric_limits<double>::infinity(), 1e-6, 0.5, 1.0, 100.0, 999.0,
        8000.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 375604.0,
        384000.0, 400000.0, 768000.0, 1536000.0, 1e12 };
    for (const double rate : rates)
    {
        MDriveUnit unit;
        for (int step = -10; step <= 110; ++step)
        {
            unit.designToneFilter(step / 100.0f, rate); // below 0 and above 1 are clamped
            unit.applyPendingSettings();
            const auto c = unit.toneCoefficients();
            ASSERT_TRUE(std::isfinite(c.a0) && std::isfinite(c.a1) && std::isfinite(c.a2)) << rate;
            ASSERT_LT(poleRadius(c.a0, c.a1, c.a2), 1.0L) << "drive " << step / 100.0 << " rate " << rate;
        }
        // Whatever rate was requested, the design rate stays within 1 Hz to 384 kHz.
        const float sr = unit.designSampleRate();
        EXPECT_GE(sr, 1.0f) << rate;
        EXPECT_LE(sr, 384000.0f) << rate;
    }
}

TEST(ToneNetwork, UnusableRatesFallBackTo44100AndHighRatesAreHeldAt384k)
{
    struct Case
    {
        double rate;
        float expected;
    };
    const Case cases[] = { { 0.0, 44100.0f }, { -1.0, 44100.0f },
        { std::numeric_limits<double>::quiet_NaN(), 44100.0f }, { std::numeric_limits<double>::infinity(), 44100.0f },
        { 96000.0, 96000.0f }, { 384000.0, 384000.0f }, { 768000.0, 384000.0f }, { 0.25, 1.0f } };
    for (const Case c : cases)
    {
        MDriveUnit unit;
        unit.designToneFilter(0.3f, c.rate);
        unit.applyPendingSettings();
        EXPECT_EQ(unit.designSampleRate(), c.expected) << c.rate;
    }
}

TEST(ToneNetwork, DriveBeyondRangeIsClampedAndNonFiniteDriveIgnored)
{
    const auto one = designedFor(1.0f, 44100.0);
    const auto above = designedFor(1.7f, 44100.0);
    // Drive 1.7 clamps to 1 and -3 clamps to 0, so their designs match exactly.
    EXPECT_EQ(above.a0, one.a0);
    EXPECT_EQ(above.a2, one.a2);
    EXPECT_EQ(above.b0, one.b0);
    EXPECT_EQ(designedFor(-3.0f, 44100.0).b0, designedFor(0.0f, 44100.0).b0);

    MDriveUnit unit;
    const auto before = unit.toneCoefficients();
    const int32_t stepsBefore = unit.driveRampState().stepsLeft;
    // Non-finite drive is dropped before it reaches the ramp, so the step count is unchanged too.
    unit.designToneFilter(std::numeric_limits<float>::quiet_NaN(), 44100.0);
    unit.designToneFilter(std::numeric_limits<float>::infinity(), 44100.0);
    unit.applyPendingSettings();
    EXPECT_EQ(unit.toneCoefficients().a0, before.a0);
    EXPECT_EQ(unit.driveRampState().stepsLeft, stepsBefore); // not even a ramp step
}

TEST(ToneNetwork, RedesignsWhileTheDriveRampMovesThenIgnoresRateChanges)
{
    MDriveUnit unit;
    // Constructed for drive 0.9 at 44.1 kHz; the drive ramp is one step into its ramp.
    EXPECT_EQ(unit.driveRampState().target, 0.9f);
    // The constructor has already taken one of the 441 ramp steps toward 0.9.
    EXPECT_EQ(unit.driveRampState().stepsLeft, 440);
    EXPECT_EQ(unit.designSampleRate(), 44100.0f);
    EXPECT_EQ(unit.toneCoefficients().a0, designedFor(0.9f, 44100.0).a0);

    // While the ramp moves, every call redesigns and takes over its rate.
    for (int i = 0; i < 10; ++i)
        unit.designToneFilter(0.5f, 44100.0);
    unit.applyPendingSettings();
    // The new target 0.5 restarts the ramp at 441 steps and each of the 10 pending calls consumes
    // one, leaving 431; the call at 96 kHz then leaves 430, which the next 430 calls exhaust.
    EXPECT_EQ(unit.driveRampState().stepsLeft, 431); // calls pending together all count
    unit.designToneFilter(0.5f, 96000.0);
    unit.applyPendingSettings();
    EXPECT_EQ(unit.designSampleRate(), 96000.0f);

    // After the full ramp, the same drive changes nothing, even at another rate.
    for (int i = 0; i < 430; ++i)
        unit.designToneFilter(0.5f, 44100.0);
    unit.applyPendingSettings();
    EXPECT_FALSE(unit.driveRampState().isRamping());
    const auto settled = unit.toneCoefficients();
    EXPECT_EQ(unit.designSampleRate(), 44100.0f);
    // With the ramp finished and the drive unchanged, the new rate is not taken over.
    unit.designToneFilter(0.5f, 192000.0);
    unit.applyPendingSettings();
    EXPECT_EQ(unit.designSampleRate(), 44100.0f);
    EXPECT_EQ(unit.toneCoefficients().a0, settled.a0);
    EXPECT_EQ(unit.toneCoefficients().b2, settled.b2);

    // prepare takes over a new rate at once, for the same drive.
    unit.prepare(192000.0);
    EXPECT_EQ(unit.designSampleRate(), 192000.0f);
    const auto expected = designedFor(0.5f, 192000.0);
    EXPECT_EQ(unit.toneCoefficients().a0, expected.a0);
    EXPECT_EQ(unit.toneCoefficients().a1, expected.a1);
    EXPECT_EQ(unit.toneCoefficients().b0, expected.b0);
    // The low-pass corner sits at one sixteenth of the oversampled rate, i.e. the base rate's
    // Nyquist: 96 kHz for 192 kHz.
    EXPECT_NEAR(onePoleMagnitude(unit.lowPassState(), 2.0L * pi / 16.0L), 1.0L / std::sqrt(2.0L), 1e-5L);
}

// ---- the drive path ---------------------------------------------------------------

TEST(DrivePath, ConstructedStateMatchesAFreshDesign)
{
    MDriveUnit unit;
    // 352.8 kHz below is 8 × 44.1 kHz.
    EXPECT_EQ(unit.oversamplingFactor(), 8);
    // Low-pass at 22.05 kHz for 352.8 kHz.
    EXPECT_NEAR(onePoleMagnitude(unit.lowPassState(), 2.0L * pi * 22050.0L / 352800.0L), 1.0L / std::sqrt(2.0L), 1e-5L);
    // Gain and mix ramp from 0 to 1.
    EXPECT_EQ(unit.gainRampState().current, 0.0f);
    EXPECT_EQ(unit.gainRampState().target, 1.0f);
    EXPECT_EQ(unit.gainRampState().stepsLeft, 441);
    EXPECT_EQ(unit.mixRampState().stepsLeft, 441);
}

TEST(DrivePath, SilenceGivesSilence)
{
    // Silence stays exactly zero: entry 5000 is zero and read without interpolation, and filters
    // with zero state output zero.
    MDriveUnit unit;
    unit.designToneFilter(1.0f, 44100.0);
    unit.setGain(1.0f);
    unit.setMix(0.5f);
    for (int i = 0; i < 2000; ++i)
    {
        float x = 0.0f;
        unit.processDrive(x);
        ASSERT_EQ(x, 0.0f) << i;
    }
}

TEST(DrivePath, MixZeroReturnsTheInputExactly)
{
    MDriveUnit unit;
    unit.setMix(0.0f);
    fixtures::LcgNoise noise { noiseSeed };
    // After 441 samples the mix ramp has reached 0, leaving only the dry input.
    settle(unit, 441);
    EXPECT_FALSE(unit.mixRampState().isRamping());
    for (int i = 0; i < 2000; ++i)
    {
        const float in = noise.next() * 3.0f;
        float x = in;
        unit.processDrive(x);
        ASSERT_EQ(x, in) << i;
    }
}

TEST(DrivePath, LargeInputIsLimitedByTheClamp)
{
    MDriveUnit unit;
    unit.designToneFilter(1.0f, 44100.0);
    settle(unit, 441); // gain and mix at 1
    // Largest possible output: clamp-end entry t[9500] times the make-up gain (about 1/0.16073)
    // times 0.38, about 0.3734, with a tiny relative slack.
    const double bound = 0.15791181 * 6.2215986 * 0.38 * (1.0 + 1e-6);
    double largest = 0.0;
    for (int i = 0; i < 4000; ++i)
    {
        // Input flips between ±1000 every 37 samples to keep the filters driven hard.
        float x = (i / 37) % 2 ? 1000.0f : -1000.0f;
        unit.processDrive(x);
        ASSERT_LE(std::fabs(x), bound) << i;
        largest = std::max(largest, static_cast<double>(std::fabs(x)));
    }
    EXPECT_GT(largest, 0.37); // really driven into the clamp
}

TEST(DrivePath, NonFiniteInputNeverReadsOutsideTheTable)
{
    MDriveUnit unit;
    settle(unit, 441);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float in : { inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f })
    {
        float x = in;
        unit.processDrive(x); // the sanitizer builds catch any stray read
        float after = 0.25f;
        // A finite sample after a non-finite one must not come out infinite.
        unit.processDrive(after);
        EXPECT_FALSE(std::isinf(after)) << in;
    }
}

TEST(DrivePath, GainRampCompletesWithin56SamplesAndMixRampIn441)
{
    MDriveUnit unit;
    for (int round = 0; round < 2; ++round)
    {
        if (round == 1)
        {
            unit.setGain(0.25f);
            unit.setMix(0.75f);
        }
        // 55 samples are 440 oversampled gain steps, leaving one; the 56th sample finishes the
        // ramp.
        settle(unit, 55);
        EXPECT_EQ(unit.gainRampState().stepsLeft, 1); // 440 of 441 steps
        settle(unit, 1);
        EXPECT_FALSE(unit.gainRampState().isRamping());
        EXPECT_EQ(unit.gainRampState().current, round == 0 ? 1.0f : 0.25f);
        // 56 + 384 = 440 samples have passed, so the per-sample mix ramp has exactly one step
        // left.
        settle(unit, 384);
        EXPECT_EQ(unit.mixRampState().stepsLeft, 1);
        settle(unit, 1);
        EXPECT_FALSE(unit.mixRampState().isRamping());
        EXPECT_EQ(unit.mixRampState().current, round == 0 ? 1.0f : 0.75f);
    }
}

TEST(DrivePath, FollowsTheLongDoubleModelIncludingTheUpSamplingRamp)
{
    // After the ramps settle on silence, a jump from 0 to `amp` (up-sampled as 1/8, 2/8 ...
    // 8/8 of it across the 8 steps), held, then a sine. The float path drifts from the
    // long-double model by at most about 5e-4 (its tone poles sit close to 1); holding the
    // input instead of interpolating it would move the output by 0.02 or more.
    struct Case
    {
        float drive, amp;
    };
    for (const Case c : { Case { 0.0f, 0.01f }, Case { 0.0f, 0.8f }, Case { 0.5f, 0.1f }, Case { 0.9f, 0.01f },
             Case { 0.9f, 0.8f }, Case { 1.0f, 0.1f } })
    {
        MDriveUnit unit;
        for (int i = 0; i < 441; ++i)
            unit.designToneFilter(c.drive, 44100.0);
        unit.applyPendingSettings();
        ReferenceDrive reference(unit);
        for (int i = 0; i < 1200; ++i)
        {
            // Silence until the ramps finish at 441, the step held for 39 samples, then a sine at
            // 0.05 radians per sample.
            const float in = i < 441 ? 0.0f : i < 480 ? c.amp : c.amp * static_cast<float>(std::sin(0.05 * i));
            float x = in;
            unit.processDrive(x);
            const long double expected = reference.process(in);
            // The tight 1e-5 check on the first sample of the jump shows the interpolation ramp
            // itself; later samples allow drift through the tone filter.
            if (i < 441)
                ASSERT_EQ(x, 0.0f);
            else if (i == 441)
                ASSERT_NEAR(x, static_cast<double>(expected), 1e-5) << "first sample of the jump, drive " << c.drive;
            else
                ASSERT_NEAR(x, static_cast<double>(expected), 1e-3) << "sample " << i << " drive " << c.drive;
        }
    }
}

TEST(DrivePath, ProcessingAndSettersAllocateNothing)
{
    MDriveUnit unit;
    fixtures::LcgNoise noise { noiseSeed };
    testing_support::AllocationCounter counter;
    // Setters run every 100 samples alongside processing, and the counter must stay at zero
    // throughout.
    for (int i = 0; i < 5000; ++i)
    {
        if (i % 100 == 0)
        {
            unit.designToneFilter(noise.next() * 0.5f + 0.5f, 48000.0);
            unit.setGain(noise.next());
            unit.setMix(noise.next());
        }
        float x = noise.next();
        unit.processDrive(x);
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
