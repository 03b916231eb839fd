/*
 * Checks MFilter's second-order sections: the coefficient design for each filter type, the
 * per-sample difference equation, the hand-over of coefficient sets between threads, and
 * mainFilterCutoffHz, which maps a knob value to a corner frequency held below Nyquist.
 * computeCoefficients fills b0, b1, b2, a1 and a2, with a0 normalised to 1. design and publish
 * hand a set to a filter, and process takes up the published set before it filters, after which
 * current reports that set. Expected responses are computed independently in long double from the
 * stored floats.
 */
#include "MFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace
{

using cplx = std::complex<long double>;
constexpr long double pi = 3.14159265358979323846264338327950288L;

// Response of the stored (float) section at angular frequency w, evaluated
// independently of the design in long double.
cplx response(const MFilterCoefficients& c, long double w)
{
    // Evaluates H at z = e^{jw}: z1 is z^-1 = e^{-jw} and z2 is its square.
    const cplx z1 = std::polar(1.0L, -w);
    const cplx z2 = z1 * z1;
    return (cplx(c.b0) + cplx(c.b1) * z1 + cplx(c.b2) * z2) / (cplx(1.0L) + cplx(c.a1) * z1 + cplx(c.a2) * z2);
}

long double magnitude(const MFilterCoefficients& c, long double w)
{
    return std::abs(response(c, w));
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; a failed
// design is reported and the default set is returned.
MFilterCoefficients designed(int32_t type, double f, double fs, double q, double gain)
{
    MFilterCoefficients c;
    EXPECT_TRUE(MFilter::computeCoefficients(type, f, fs, q, gain, c));
    return c;
}

// Both poles strictly inside the unit circle (the stability triangle of a
// second-order denominator 1 + a1 z^-1 + a2 z^-2).
bool stable(const MFilterCoefficients& c)
{
    // For example, a2 = 0.5 allows |a1| up to 1.5.
    return std::fabs(c.a2) < 1.0f && std::fabs(c.a1) < 1.0f + c.a2;
}

TEST(Filter, ResponsesOfEveryTypeAtDcCentreAndNyquist)
{
    const double fs = 44100, f = 1000;
    // About 0.1425 radians per sample for 1 kHz at 44.1 kHz.
    const long double w0 = 2 * pi * f / fs;
    struct Case
    {
        int32_t type;
        double q, gainDb;
        long double dc, centre, nyquist;
    };
    // g6 is the full 6 dB as an amplitude and a6 is its square root, which is half the gain in dB
    // and the level a shelf reaches at its corner; gm9 and am9 are the same for -9 dB.
    const long double g6 = std::pow(10.0L, 6.0L / 20), a6 = std::pow(10.0L, 6.0L / 40);
    const long double gm9 = std::pow(10.0L, -9.0L / 20), am9 = std::pow(10.0L, -9.0L / 40);
    // At the centre, low-pass and high-pass give Q (0.5 for Q 0.5, 2 for Q 2), the skirt band-pass
    // gives Q, the peak band-pass gives 1, the notch gives 0, peaking gives the full gain, and the
    // shelves give half the gain in dB.
    const Case cases[] = {
        { MFilter::lowPass, 1.0, 0, 1, 1, 0 },
        { MFilter::lowPass, 0.5, 0, 1, 0.5, 0 },
        { MFilter::highPass, 1.0, 0, 0, 1, 1 },
        { MFilter::highPass, 2.0, 0, 0, 2, 1 },
        { MFilter::bandPassSkirt, 2.0, 0, 0, 2, 0 },
        { MFilter::bandPassPeak, 2.0, 0, 0, 1, 0 },
        { MFilter::notch, 1.0, 0, 1, 0, 1 },
        { MFilter::allPass, 1.0, 0, 1, 1, 1 },
        { MFilter::peaking, 1.0, 6, 1, g6, 1 },
        { MFilter::peaking, 1.0, -9, 1, gm9, 1 },
        { MFilter::lowShelf, 0.7, 6, g6, a6, 1 },
        { MFilter::lowShelf, 0.7, -9, gm9, am9, 1 },
        { MFilter::highShelf, 0.7, 6, 1, a6, g6 },
        { MFilter::highShelf, 0.7, -9, 1, am9, gm9 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " q " << c.q << " gain " << c.gainDb);
        const MFilterCoefficients k = designed(c.type, f, fs, c.q, c.gainDb);
        EXPECT_NEAR((double)magnitude(k, 0), (double)c.dc, 2e-4);
        EXPECT_NEAR((double)magnitude(k, w0), (double)c.centre, 2e-4);
        EXPECT_NEAR((double)magnitude(k, pi), (double)c.nyquist, 2e-4);
        EXPECT_TRUE(stable(k));
    }
    // The all-pass is flat everywhere and turns the phase by half a cycle at the centre.
    const MFilterCoefficients ap = designed(MFilter::allPass, f, fs, 1.0, 0);
    for (long double w : { 0.01L, 0.3L, 1.0L, 2.5L })
        EXPECT_NEAR((double)magnitude(ap, w), 1.0, 1e-5);
    // fabs accepts a phase of either +π or -π at the centre.
    EXPECT_NEAR(std::fabs((double)std::arg(response(ap, w0))), (double)pi, 1e-4);
}

TEST(Filter, LowAndHighPassMatchTheirAnalogPrototypes)
{
    // The cookbook sections are bilinear transforms of 1 / (s^2 + s/Q + 1) and
    // s^2 / (s^2 + s/Q + 1) with the corner prewarped: the digital response at
    // w is the analog one at tan(w/2) / tan(w0/2).
    for (double fs : { 44100.0, 96000.0 })
        for (double f0 : { 200.0, 2000.0, 15000.0 })
            for (double q : { 0.5, 1.0 / std::sqrt(2.0), 1.0, 4.0 })
            {
                const MFilterCoefficients lp = designed(MFilter::lowPass, f0, fs, q, 0);
                const MFilterCoefficients hp = designed(MFilter::highPass, f0, fs, q, 0);
                const long double w0 = 2 * pi * f0 / fs;
                for (int i = 1; i < 64; ++i)
                {
                    // 63 points strictly between 0 and Nyquist; at w = π the term tan(w/2) would
                    // be infinite.
                    const long double w = pi * i / 64;
                    const cplx s(0, std::tan(w / 2) / std::tan(w0 / 2));
                    const cplx den = s * s + s / (long double)q + 1.0L;
                    const long double lpExact = std::abs(1.0L / den), hpExact = std::abs(s * s / den);
                    SCOPED_TRACE(testing::Message() << fs << " " << f0 << " " << q << " w " << (double)w);
                    // Levels below 1e-4, which is -80 dB, are skipped because the comparison is in
                    // dB, where very small levels magnify rounding.
                    if (lpExact > 1e-4L)
                    {
                        EXPECT_NEAR(20 * std::log10((double)magnitude(lp, w)), 20 * std::log10((double)lpExact), 0.01);
                    }
                    if (hpExact > 1e-4L)
                    {
                        EXPECT_NEAR(20 * std::log10((double)magnitude(hp, w)), 20 * std::log10((double)hpExact), 0.01);
                    }
                }
            }
}

TEST(Filter, PeakAndShelfTermsAreRoundedToSinglePrecisionBeforeNormalising)
{
    // The test rebuilds each cookbook term in long double, rounds it to float, divides by the
    // float a0, and requires exact equality with the design. It also counts coefficients that
    // would differ if the division came before the rounding, to show the two orders can be told
    // apart.
    int differsFromDoubleNormalising = 0;
    for (int32_t type : { MFilter::peaking, MFilter::lowShelf, MFilter::highShelf })
        for (double f : { 100.0, 440.0, 1234.5, 5000.0, 12000.0 })
            for (double gain : { -12.0, -3.0, 2.5, 9.0 })
            {
                // The angle as the design forms it (double); the rest at higher precision.
                const long double w0 = 2.0 * 3.14159265358979323846 * f / 48000, q = 0.8L;
                const long double cw = std::cos(w0), sw = std::sin(w0), alpha = sw / (2 * q);
                // A is the square root of the linear gain (gain/40); s is the shelf term
                // 2*sqrt(A)*alpha, written as sqrt(A)*sin(w0)/q.
                const long double A = std::pow(10.0L, gain / 40), s = std::sqrt(A) * sw / q;
                long double t[6]; // b0 b1 b2 a0 a1 a2
                if (type == MFilter::peaking)
                {
                    const long double u[6]
                        = { 1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A };
                    std::copy(u, u + 6, t);
                }
                else
                {
                    // sign picks the low-shelf (+1) or the high-shelf (-1) formulas from one
                    // expression.
                    const long double sign = type == MFilter::lowShelf ? 1 : -1;
                    const long double u[6]
                        = { A * ((A + 1) - sign * (A - 1) * cw + s), sign * 2 * A * ((A - 1) - sign * (A + 1) * cw),
                              A * ((A + 1) - sign * (A - 1) * cw - s), (A + 1) + sign * (A - 1) * cw + s,
                              -sign * 2 * ((A - 1) + sign * (A + 1) * cw), (A + 1) + sign * (A - 1) * cw - s };
                    std::copy(u, u + 6, t);
                }
                const MFilterCoefficients c = designed(type, f, 48000, 0.8, gain);
                const float stored[5] = { c.b0, c.b1, c.b2, c.a1, c.a2 };
                // Maps each stored coefficient to its term in t, skipping a0 at t[3].
                const int term[5] = { 0, 1, 2, 4, 5 };
                const float a0 = static_cast<float>(t[3]);
                for (int i = 0; i < 5; ++i)
                {
                    EXPECT_EQ(stored[i], static_cast<float>(t[term[i]]) / a0)
                        << "type " << type << " f " << f << " gain " << gain << " coefficient " << i;
                    if (stored[i] != static_cast<float>(t[term[i]] / t[3]))
                        ++differsFromDoubleNormalising;
                }
            }
    // The rounding rule is visible: some coefficients differ from a normalisation at full precision.
    EXPECT_GT(differsFromDoubleNormalising, 0);
}

TEST(Filter, UnknownTypesAndUnusableDesignsKeepThePreviousSection)
{
    MFilter filter;
    ASSERT_TRUE(filter.design(MFilter::lowPass, 1000, 44100, 1, 0));
    // process takes up the designed set, so current can be compared with it.
    filter.process(0.0f);
    const MFilterCoefficients lp = filter.current();
    EXPECT_EQ(lp, designed(MFilter::lowPass, 1000, 44100, 1, 0));
    struct Bad
    {
        int32_t type;
        double f, fs, q;
    };
    // Type numbers that are not known, a zero sample rate, a zero Q, and a NaN or infinite corner.
    // Each must return false and, even after a process call, leave current equal to the earlier
    // low-pass.
    const Bad bad[] = {
        { 9, 1000, 44100, 1 },
        { -1, 1000, 44100, 1 },
        { 1000, 1000, 44100, 1 },
        { MFilter::lowPass, 1000, 0, 1 },
        { MFilter::lowPass, 1000, 44100, 0 },
        { MFilter::highPass, std::nan(""), 44100, 1 },
        { MFilter::peaking, INFINITY, 44100, 1 },
    };
    for (const Bad& b : bad)
    {
        EXPECT_FALSE(filter.design(b.type, b.f, b.fs, b.q, 0)) << b.type;
        filter.process(0.0f);
        EXPECT_EQ(filter.current(), lp);
    }
}

TEST(Filter, ProcessRunsTheDifferenceEquationAndDesignsKeepTheState)
{
    MFilter filter;
    filter.design(MFilter::lowPass, 3000, 44100, 0.9, 0);
    // The reference recurrence uses the published set; the a-terms are subtracted, as the
    // denominator 1 + a1 z^-1 + a2 z^-2 requires.
    MFilterCoefficients c = filter.published();
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    uint32_t noise = 12345;
    for (int n = 0; n < 4000; ++n)
    {
        if (n == 2000)
        {
            // A redesign mid-stream changes the coefficients, not the state.
            const float sx1 = filter.x1, sx2 = filter.x2, sy1 = filter.y1, sy2 = filter.y2;
            filter.design(MFilter::highPass, 500, 44100, 0.7, 0);
            EXPECT_EQ(filter.x1, sx1);
            EXPECT_EQ(filter.x2, sx2);
            EXPECT_EQ(filter.y1, sy1);
            EXPECT_EQ(filter.y2, sy2);
            c = filter.published();
        }
        // A linear congruential step gives repeatable noise; read as signed and divided by 2^31,
        // it spans [-1, 1).
        noise = noise * 1664525u + 1013904223u;
        const float x = static_cast<float>(static_cast<int32_t>(noise)) / 2147483648.0f;
        const long double y = c.b0 * (long double)x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // ASSERT stops at the first sample that strays and reports its index.
        ASSERT_NEAR(filter.process(x), (double)y, 1e-4) << n;
    }
}

TEST(Filter, SteadyStateSineFollowsTheResponse)
{
    MFilter filter;
    filter.design(MFilter::lowPass, 1000, 44100, 1, 0);
    // 3 kHz goes through a 1 kHz low-pass. After half a second, once the transient has died away,
    // the peak must match the magnitude of the response at that frequency.
    const long double w = 2 * pi * 3000 / 44100;
    float peak = 0;
    for (int n = 0; n < 44100; ++n)
    {
        const float y = filter.process(static_cast<float>(std::sin(w * n)));
        if (n > 22050)
            peak = std::max(peak, std::fabs(y));
    }
    EXPECT_NEAR(peak, (double)magnitude(filter.current(), w), 1e-3);
}

TEST(MainFilterCutoff, KnobToHertz)
{
    for (double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE(fs);
        // The knob is linear over a 19980 Hz span from 20 Hz: 0.5 gives 20 + 9990 = 10010.
        EXPECT_EQ(mainFilterCutoffHz(0.0f, fs), 20.0);
        EXPECT_EQ(mainFilterCutoffHz(1.0f, fs), 20000.0);
        EXPECT_EQ(mainFilterCutoffHz(0.5f, fs), 10010.0);
        // Knob positions in thousandths give the whole Hz of their decimal value.
        for (int i = 0; i <= 1000; ++i)
            EXPECT_EQ(mainFilterCutoffHz(i / 1000.0f, fs), i * 19980 / 1000 + 20) << i;
    }
    // Below the knob's range (and NaN) the lowest corner; above it the formula
    // until the hold below Nyquist (0.46 x the rate, whole Hz).
    EXPECT_EQ(mainFilterCutoffHz(-0.5f, 44100), 20.0);
    EXPECT_EQ(mainFilterCutoffHz(std::nanf(""), 44100), 20.0);
    // Knob 7 is held at 0.46 x 44100 = 20286 Hz.
    EXPECT_EQ(mainFilterCutoffHz(7.0f, 44100), 20286.0);
    EXPECT_EQ(mainFilterCutoffHz(INFINITY, 44100), 20286.0);
}

TEST(MainFilterCutoff, AboveTheKnobRangeTheFormulaStandsUntilTheHold)
{
    struct Case
    {
        float cutoff;
        double fs;
        double hz;
    };
    // 1.5 gives 20 + 1.5 x 19980 = 29990. At 48 kHz, 1.25 would give 24995 but is held at 0.46 x
    // 48000 = 22080; at 96 kHz the hold is 44160.
    const Case cases[] = {
        { 1.5f, 96000, 29990 }, // the formula's value: room enough below Nyquist
        { 1.5f, 192000, 29990 },
        { 1.25f, 88200, 24995 },
        { 1.25f, 48000, 22080 }, // held
        { 3.0f, 96000, 44160 }, // held
        { 1e30f, 96000, 44160 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cutoff << " at " << c.fs);
        EXPECT_EQ(mainFilterCutoffHz(c.cutoff, c.fs), c.hz);
        EXPECT_LT(mainFilterCutoffHz(c.cutoff, c.fs), c.fs / 2);
    }
}

TEST(MainFilterCutoff, HeldBelowNyquistAtLowSampleRates)
{
    struct Case
    {
        double fs;
        double top;
    };
    // Each top value is 0.46 times the rate, for example 22050 gives 10143. Knob 0.1 gives 20 +
    // 1998 = 2018, which lies below every hold here.
    const Case cases[] = { { 8000, 3680 }, { 16000, 7360 }, { 22050, 10143 }, { 32000, 14720 }, { 40000, 18400 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fs);
        EXPECT_EQ(mainFilterCutoffHz(1.0f, c.fs), c.top);
        EXPECT_LT(mainFilterCutoffHz(1.0f, c.fs), c.fs / 2);
        // Below the limit the values stand.
        EXPECT_EQ(mainFilterCutoffHz(0.0f, c.fs), 20.0);
        EXPECT_EQ(mainFilterCutoffHz(0.1f, c.fs), 2018.0);
    }
}

// Sum of squares of an impulse response over a window.
long double energy(const std::vector<float>& v, size_t from, size_t to)
{
    long double e = 0;
    for (size_t i = from; i < to; ++i)
        e += (long double)v[i] * v[i];
    return e;
}

std::vector<float> impulseResponse(const MFilterCoefficients& c, int n)
{
    MFilter filter;
    // The first process call takes up the published set before it filters the impulse.
    filter.publish(c);
    std::vector<float> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = filter.process(i == 0 ? 1.0f : 0.0f);
    return out;
}

TEST(MainFilterCutoff, EveryCutoffGivesAStableFilterAtEverySampleRate)
{
    for (double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0 })
        for (int32_t type : { MFilter::lowPass, MFilter::highPass })
            for (int i = 0; i <= 100; ++i)
            {
                const float cutoff = i / 100.0f;
                SCOPED_TRACE(testing::Message() << "fs " << fs << " type " << type << " cutoff " << cutoff);
                const MFilterCoefficients c = designed(type, mainFilterCutoffHz(cutoff, fs), fs, 1.0, 0);
                ASSERT_TRUE(stable(c));
                // Pole radius sqrt(a2): a clear margin from the unit circle.
                EXPECT_LT(c.a2, 0.9999f);
                if (i % 5 == 0)
                {
                    // The impulse response dies away (the slowest, 20 Hz at 96 kHz, by about 80 dB).
                    const std::vector<float> h = impulseResponse(c, 16384);
                    // The last 2048 of 16384 samples must hold less than a millionth (60 dB) of
                    // the energy in the first 2048.
                    EXPECT_LT(energy(h, 14336, 16384), 1e-6L * energy(h, 0, 2048));
                }
                // At the top knob value, the gain at the corner must be 1, which matches Q = 1.
                if (cutoff == 1.0f)
                {
                    EXPECT_NEAR((double)magnitude(c, 2 * pi * mainFilterCutoffHz(1.0f, fs) / fs), 1.0, 1e-3);
                }
            }
}

TEST(MainFilterCutoff, WithoutTheHoldTheTopCutoffWouldBeUnstable)
{
    // 20000 Hz at 32 kHz lies beyond Nyquist: the section blows up.
    const MFilterCoefficients c = designed(MFilter::lowPass, 20000, 32000, 1.0, 0);
    EXPECT_FALSE(stable(c));
    // (The section clears itself once its state overflows, so look at the whole run.)
    const std::vector<float> h = impulseResponse(c, 2000);
    float largest = 0.0f;
    for (float v : h)
        largest = std::max(largest, std::fabs(v));
    EXPECT_GT(largest, 1e6f);
}

// Three writers keep publishing sets a and b in turn, while an observer reads published and the
// audio loop reads current. Each read must equal a, b or the default set, never fields mixed from
// two sets.
TEST(FilterPublication, AudioThreadOnlyEverSeesWholeSets)
{
    MFilterCoefficients a, b;
    ASSERT_TRUE(MFilter::computeCoefficients(MFilter::lowPass, 1000, 44100, 1, 0, a));
    ASSERT_TRUE(MFilter::computeCoefficients(MFilter::highShelf, 5000, 44100, 0.7, 6, b));
    const MFilterCoefficients initial;
    MFilter filter;
    // The writers keep publishing until the audio side has picked up enough
    // changes (or a generous cap is reached), so the check below does not
    // depend on how the threads happen to be scheduled.
    std::atomic<bool> stop { false };
    std::atomic<int> writersDone { 0 };

    // startWithA flips the order, so that different writers publish different sets at the same
    // moment.
    auto writer = [&](bool startWithA)
    {
        for (long i = 0; !stop.load(); ++i)
            filter.publish(((i & 1) == 0) == startWithA ? a : b);
        writersDone.fetch_add(1);
    };
    std::thread w1(writer, true);
    std::thread w2(writer, false);
    std::thread w3(writer, true);
    std::thread observer(
        [&]
        {
            while (writersDone.load() < 3)
            {
                const MFilterCoefficients p = filter.published();
                ASSERT_TRUE(p == a || p == b || p == initial);
            }
        });

    long pickedUpChanges = 0;
    MFilterCoefficients last = filter.current();
    float x = 0.25f;
    constexpr long maxSamples = 20000000;
    // Stops after 100 changes have been picked up, or after 20 million samples at most.
    for (long n = 0; n < maxSamples && pickedUpChanges < 100; ++n)
    {
        x = -x;
        filter.process(x);
        const MFilterCoefficients& c = filter.current();
        ASSERT_TRUE(c == a || c == b || c == initial);
        if (!(c == last))
        {
            ++pickedUpChanges;
            last = c;
        }
        // Keep the state bounded whatever the sets do.
        if (!std::isfinite(filter.y1) || std::fabs(filter.y1) > 1e3f)
            filter.y1 = filter.y2 = 0;
    }
    // Once the writers have stopped, one more process call must take up the last published set.
    stop.store(true);
    w1.join();
    w2.join();
    w3.join();
    observer.join();
    filter.process(0.0f);
    EXPECT_EQ(filter.current(), filter.published());
    EXPECT_GT(pickedUpChanges, 0);
    // A design on the audio thread itself takes effect at the next sample.
    filter.publish(initial);
    filter.process(0.0f);
    EXPECT_EQ(filter.current(), initial);
}

} // namespace
