/*
 * Checks audiofft::R4Fft against long-double DFT sums for power-of-two sizes 4 to 8192, then
 * checks its round trip, allocation-free repeated init and transforms, size switching, size 2 and
 * the rejected sizes 0 and 12. The bit-for-bit part runs the same signals and spectra through
 * R4Fft and baseline::RealFft for sizes 2 to 65536 and compares float bit patterns. It does this
 * once with SSE2 forced and once with AVX2 where the processor has it. ForcedSimdForm holds a form
 * only for one test's scope.
 */
#include "R4Fft.h"
#include "AllocationCounter.h"
#include "R4FftBaseline.h"
#include "ForcedSimdForm.h"
#include "TestNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using fixtures::XorshiftNoise;

// e^(2*pi*i*m/N) for m = 0..N-1, in long double.
struct Twiddles
{
    // The tests index these tables by (j*k) % n, which is exact because e^(2*pi*i*m/n) repeats
    // every n.
    explicit Twiddles(std::size_t n)
        : cosTable(n)
        , sinTable(n)
    {
        const long double pi = 3.141592653589793238462643383279502884L;
        for (std::size_t m = 0; m < n; ++m)
        {
            cosTable[m] = std::cos(2.0L * pi * static_cast<long double>(m) / static_cast<long double>(n));
            sinTable[m] = std::sin(2.0L * pi * static_cast<long double>(m) / static_cast<long double>(n));
        }
    }
    std::vector<long double> cosTable, sinTable;
};

// Twelve sizes, 4 up to 8192.
std::vector<std::size_t> powerOfTwoSizes()
{
    std::vector<std::size_t> sizes;
    for (std::size_t n = 4; n <= 8192; n *= 2)
        sizes.push_back(n);
    return sizes;
}

class R4FftSizes : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(R4FftSizes, ForwardMatchesLongDoubleDft)
{
    const std::size_t n = GetParam();
    const Twiddles tw(n);
    XorshiftNoise noise { static_cast<std::uint32_t>(0x9e3779b9u ^ n) };
    std::vector<float> x(n);
    long double magnitudeSum = 0;
    for (float& v : x)
    {
        v = noise.next();
        magnitudeSum += std::fabs(v);
    }
    audiofft::R4Fft fft;
    fft.init(n);
    // Filled with 99 so that a bin the transform leaves unwritten shows up as a mismatch.
    std::vector<float> re(n / 2 + 1, 99.0f), im(n / 2 + 1, 99.0f);
    fft.fft(x.data(), re.data(), im.data());

    // Each bin sums n terms whose magnitudes total sum |x[j]|, so the tolerance scales with that
    // sum.
    const double tolerance = 1e-6 * static_cast<double>(magnitudeSum);
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        long double sumRe = 0, sumIm = 0;
        for (std::size_t j = 0; j < n; ++j)
        {
            // The sine is subtracted because the transform reports X[k] with e^(-2*pi*i*jk/n).
            const std::size_t m = (j * k) % n;
            sumRe += x[j] * tw.cosTable[m];
            sumIm -= x[j] * tw.sinTable[m];
        }
        ASSERT_NEAR(re[k], static_cast<double>(sumRe), tolerance) << "size " << n << " bin " << k;
        ASSERT_NEAR(im[k], static_cast<double>(sumIm), tolerance) << "size " << n << " bin " << k;
    }
    // The DC and Nyquist bins of a real signal have imaginary parts of exactly zero.
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[n / 2], 0.0f);
}

TEST_P(R4FftSizes, InverseMatchesLongDoubleInverseDft)
{
    const std::size_t n = GetParam();
    const std::size_t half = n / 2;
    const Twiddles tw(n);
    XorshiftNoise noise { static_cast<std::uint32_t>(0x51ed2701u ^ n) };
    std::vector<float> re(half + 1), im(half + 1);
    long double magnitudeSum = 0;
    for (std::size_t k = 0; k <= half; ++k)
    {
        re[k] = noise.next();
        im[k] = noise.next();
        magnitudeSum += std::fabs(re[k]) + std::fabs(im[k]);
    }
    // The imaginary parts of the first and last bins must be ignored.
    const float ignoredFirst = im[0];
    const float ignoredLast = im[half];
    audiofft::R4Fft fft;
    fft.init(n);
    std::vector<float> out(n, 99.0f);
    fft.ifft(out.data(), re.data(), im.data());

    // The inverse divides by n and counts the middle bins twice, so the magnitude-based bound is
    // scaled by 2/n.
    const double tolerance = 1e-6 * static_cast<double>(magnitudeSum) * 2.0 / static_cast<double>(n);
    for (std::size_t j = 0; j < n; ++j)
    {
        // x[j] = (re[0] + (-1)^j re[half] + 2 * sum for 0 < k < half of (re[k] cos - im[k] sin)) /
        // n. The sign (-1)^j is e^(i*pi*j) at the Nyquist bin.
        long double sum = re[0] + ((j % 2 == 0) ? re[half] : -re[half]);
        for (std::size_t k = 1; k < half; ++k)
        {
            const std::size_t m = (j * k) % n;
            sum += 2.0L * (re[k] * tw.cosTable[m] - im[k] * tw.sinTable[m]);
        }
        sum /= static_cast<long double>(n);
        ASSERT_NEAR(out[j], static_cast<double>(sum), tolerance) << "size " << n << " sample " << j;
    }

    std::vector<float> again(n);
    // Only the two ignored imaginary parts change, so every output sample must come back the same.
    im[0] = ignoredFirst + 12.5f;
    im[half] = ignoredLast - 7.0f;
    fft.ifft(again.data(), re.data(), im.data());
    EXPECT_EQ(again, out);
}

TEST_P(R4FftSizes, RoundTripReturnsTheInput)
{
    const std::size_t n = GetParam();
    XorshiftNoise noise { static_cast<std::uint32_t>(0x2545f491u ^ n) };
    std::vector<float> x(n);
    for (float& v : x)
        v = noise.next();
    audiofft::R4Fft fft;
    // The transform is called through an audiofft::FFTAbstract reference rather than through the
    // R4Fft object.
    audiofft::FFTAbstract& transform = fft;
    transform.init(n);
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1), back(n);
    transform.fft(x.data(), re.data(), im.data());
    transform.ifft(back.data(), re.data(), im.data());
    for (std::size_t j = 0; j < n; ++j)
        ASSERT_NEAR(back[j], x[j], 2e-6) << "size " << n << " sample " << j;
}

// Names each instance by its size, such as 256Points.
INSTANTIATE_TEST_SUITE_P(AllSizes, R4FftSizes, ::testing::ValuesIn(powerOfTwoSizes()),
    [](const auto& info) { return std::to_string(info.param) + "Points"; });

TEST(R4Fft, TransformsAndRepeatedInitAllocateNothing)
{
    if (!testing_support::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation operators cannot be replaced in this build";
    audiofft::R4Fft fft;
    fft.init(256);
    std::vector<float> x(256, 0.25f), re(129), im(129), back(256);
    testing_support::AllocationCounter counter;
    // The first init runs before the counter exists; only this repeated init of the same size and
    // the two transforms are counted.
    fft.init(256);
    fft.fft(x.data(), re.data(), im.data());
    fft.ifft(back.data(), re.data(), im.data());
    EXPECT_EQ(counter.count(), 0u);
    // 256 samples of 0.25 sum to exactly 64.
    EXPECT_FLOAT_EQ(re[0], 64.0f);
    EXPECT_NEAR(back[17], 0.25f, 1e-7);
}

TEST(R4Fft, SwitchesBetweenSizes)
{
    audiofft::R4Fft fft;
    // Going large, small, middle, small makes each init replace tables built for a different size.
    for (std::size_t n : { 8192u, 4u, 256u, 8u })
    {
        fft.init(n);
        std::vector<float> x(n, 0.0f), re(n / 2 + 1), im(n / 2 + 1);
        x[1] = 1.0f; // delayed impulse: X[k] = e^(-2*pi*i*k/N)
        fft.fft(x.data(), re.data(), im.data());
        for (std::size_t k = 1; k < n / 2; ++k)
        {
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
            // Comparing against the cos and sin of a negative angle checks the sign convention as
            // well as the magnitude.
            ASSERT_NEAR(re[k], std::cos(angle), 1e-6) << n;
            ASSERT_NEAR(im[k], std::sin(angle), 1e-6) << n;
        }
    }
}

TEST(R4Fft, SizeTwoAndReleasedTables)
{
    audiofft::R4Fft fft;
    fft.init(2);
    const float x[2] = { 3.0f, 1.0f };
    float re[2], im[2], back[2];
    fft.fft(x, re, im);
    // Size 2 is a single sum and difference: {3, 1} gives 4 and 2 exactly, and the inverse returns
    // {3, 1} exactly.
    EXPECT_EQ(re[0], 4.0f);
    EXPECT_EQ(re[1], 2.0f);
    fft.ifft(back, re, im);
    EXPECT_EQ(back[0], 3.0f);
    EXPECT_EQ(back[1], 1.0f);

    // Without tables a transform leaves the arrays alone instead of running off them.
    fft.init(0);
    EXPECT_EQ(fft.getSize(), 0u);
    // 12 is not a power of two, and the size stays 0 as after init(0).
    fft.init(12);
    EXPECT_EQ(fft.getSize(), 0u);
    float untouched[2] = { 5.0f, 6.0f };
    // untouched serves as both re and im; the check is that it keeps its values.
    fft.fft(x, untouched, untouched);
    EXPECT_EQ(untouched[0], 5.0f);
}

// ---- bit for bit against the transform as it computed before -------------------------

enum class Signal
{
    noise,
    impulseAtZero,
    impulseLate,
    constant,
    alternating,
    cancelling, // pairs that sum to exact zeros in the butterflies
    tinyAndHuge, // float subnormals beside values near the float range
    signedZeros
};

std::vector<float> signalOf(Signal kind, std::size_t n, std::uint32_t seed)
{
    std::vector<float> x(n, 0.0f);
    XorshiftNoise noise { seed };
    for (std::size_t j = 0; j < n; ++j)
    {
        switch (kind)
        {
        case Signal::noise:
            x[j] = noise.next();
            break;
        case Signal::impulseAtZero:
            x[j] = j == 0 ? 1.0f : 0.0f;
            break;
        case Signal::impulseLate:
            // For n > 2 the impulse sits at n/2 + 1, just past the middle; for n = 2 it lands on
            // index 1.
            x[j] = j == n / 2 + (n > 2 ? 1 : 0) ? -0.75f : 0.0f;
            break;
        case Signal::constant:
            x[j] = 0.3f;
            break;
        case Signal::alternating:
            x[j] = j % 2 == 0 ? 1.0f : -1.0f;
            break;
        case Signal::cancelling:
            // Repeats 0.5, 0.5, -0.5, -0.5.
            x[j] = (j / 2) % 2 == 0 ? 0.5f : -0.5f;
            break;
        case Signal::tinyAndHuge:
            // Every third sample is a multiple of the smallest float subnormal; the others are
            // noise scaled up by 1e33 or down by 1e-30.
            x[j] = j % 3 == 0 ? std::numeric_limits<float>::denorm_min() * static_cast<float>(j + 1)
                : j % 3 == 1  ? 1e33f * noise.next()
                              : 1e-30f * noise.next();
            break;
        case Signal::signedZeros:
            // +0 where j % 5 == 0, -0 where j % 5 == 1, and elsewhere -0 except 1 where j % 7 ==
            // 0: j = 7 gives 1, while j = 35 gives +0.
            x[j] = j % 5 == 0 ? 0.0f : (j % 5 == 1 ? -0.0f : (j % 7 == 0 ? 1.0f : -0.0f));
            break;
        }
    }
    return x;
}

const char* signalName(Signal kind)
{
    // The order must follow the Signal enumerators, since the cast indexes this array.
    static const char* const names[] = { "noise", "impulse at 0", "late impulse", "constant", "alternating",
        "cancelling", "tiny and huge", "signed zeros" };
    return names[static_cast<int>(kind)];
}

// First index where the two arrays differ in their bits, or n.
std::size_t firstDifference(const float* a, const float* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (std::memcmp(a + i, b + i, sizeof(float)) != 0)
            return i;
    return n;
}

void expectSameBits(const std::vector<float>& ours, const std::vector<float>& reference, const std::string& what)
{
    const std::size_t i = firstDifference(ours.data(), reference.data(), ours.size());
    // gtest streams the message only when the check fails, so ours[i] is read only when i < size.
    EXPECT_EQ(i, ours.size()) << what << ": first different value at " << i << ": " << ours[i] << " against "
                              << reference[i];
}

// Forward transforms of signals and inverse transforms of spectra (random ones
// and those of the signals) for every size, against the baseline.
void checkBitsAgainstBaseline()
{
    // Goes beyond the accuracy tests' range, with a fresh R4Fft and a fresh baseline for each
    // size.
    for (std::size_t n = 2; n <= 65536; n *= 2)
    {
        audiofft::R4Fft fft;
        fft.init(n);
        baseline::RealFft reference(n);
        const std::size_t bins = n / 2 + 1;
        for (Signal kind : { Signal::noise, Signal::impulseAtZero, Signal::impulseLate, Signal::constant,
                 Signal::alternating, Signal::cancelling, Signal::tinyAndHuge, Signal::signedZeros })
        {
            const std::string what = std::to_string(n) + " points, " + signalName(kind);
            const std::vector<float> x = signalOf(kind, n, static_cast<std::uint32_t>(0x7f4a7c15u ^ n));
            std::vector<float> re(bins, 99.0f), im(bins, 99.0f), refRe(bins), refIm(bins);
            fft.fft(x.data(), re.data(), im.data());
            reference.fft(x.data(), refRe.data(), refIm.data());
            expectSameBits(re, refRe, what + ", forward, real parts");
            expectSameBits(im, refIm, what + ", forward, imaginary parts");

            std::vector<float> back(n, 99.0f), refBack(n);
            // Both inverses take the baseline's spectrum, so a forward mismatch does not carry
            // into this check.
            fft.ifft(back.data(), refRe.data(), refIm.data());
            reference.ifft(refBack.data(), refRe.data(), refIm.data());
            expectSameBits(back, refBack, what + ", inverse of its spectrum");

            // A spectrum that no real signal has, with every bin in use.
            const std::vector<float> specRe = signalOf(kind, bins, static_cast<std::uint32_t>(0x1234u + n));
            // Noise in every imaginary part, bins 0 and n/2 included, which both inverses ignore.
            const std::vector<float> specIm = signalOf(Signal::noise, bins, static_cast<std::uint32_t>(0x4321u + n));
            fft.ifft(back.data(), specRe.data(), specIm.data());
            reference.ifft(refBack.data(), specRe.data(), specIm.data());
            expectSameBits(back, refBack, what + ", inverse of an arbitrary spectrum");
        }
    }
}

using testing_support::ForcedSimdForm;

TEST(R4Fft, BitForBitAsBeforeWithSse2)
{
    const ForcedSimdForm forced(MSimdForm::sse2);
    // The form must have taken effect before the comparison means anything.
    ASSERT_EQ(forced.inUse, MSimdForm::sse2);
    checkBitsAgainstBaseline();
}

TEST(R4Fft, BitForBitAsBeforeWithAvx2)
{
    // ForcedSimdForm would fall back to SSE2 here, so the test is skipped instead.
    if (!simdFormSupported(MSimdForm::avx2))
        GTEST_SKIP() << "this processor has no AVX2";
    const ForcedSimdForm forced(MSimdForm::avx2);
    ASSERT_EQ(forced.inUse, MSimdForm::avx2);
    checkBitsAgainstBaseline();
}

// Where the processor has AVX2 it is what the transforms use unless forced,
// so the Windows build under wine runs that form too.
TEST(R4Fft, UsesAvx2WhereTheProcessorHasIt)
{
    EXPECT_EQ(activeSimdForm(),
        simdFormSupported(MSimdForm::avx2) ? MSimdForm::avx2 : MSimdForm::sse2);
    // Forcing SSE2 must change the active form; the destructor restores the processor's choice
    // when the test ends.
    const ForcedSimdForm forced(MSimdForm::sse2);
    EXPECT_EQ(activeSimdForm(), MSimdForm::sse2);
}

} // namespace
