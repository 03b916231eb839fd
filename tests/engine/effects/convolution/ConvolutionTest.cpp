/*
 * Checks the three-stage ImprovConv and the single-block Convolver against a direct convolution
 * computed in double. testResponse makes decaying noise responses, and runInCalls feeds a signal
 * in calls of a fixed size, in place or into a separate buffer. expectMatchesDirect compares the
 * result using a tolerance scaled by the response's absolute sum. The direct references for the
 * parameterised ImprovConv runs are cached by response length in one static ReferenceCache.
 * Further tests cover impulse timing around 4096 and 8192 samples, clearing, dropping near-silent
 * tails, empty and null responses, reinitialisation, bit equality between call forms and SIMD
 * forms, allocation-free processing and the aligned Buffer.
 */
#include "AllocationCounter.h"
#include "Convolver.h"
#include "ConvolverBuffer.h"
#include "ForcedSimdForm.h"
#include "ImprovConv.h"
#include "MImpulseResponse.h"
#include "TestNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{

using fixtures::XorshiftNoise;

// Random response with a decaying envelope whose last sample is well above
// the trimming threshold.
std::vector<float> testResponse(std::size_t length, std::uint32_t seed)
{
    // The envelope falls from 1 toward 0.25 with a 2000-sample time constant; at k = 2000 it is
    // 0.25 + 0.75/e ≈ 0.526.
    std::vector<float> h = fixtures::xorshiftNoise(length, seed);
    for (std::size_t k = 0; k < length; ++k)
        h[k] *= static_cast<float>(0.25 + 0.75 * std::exp(-static_cast<double>(k) / 2000.0));
    // Guards the last-sample write for an empty response.
    if (length > 0)
        h[length - 1] = 0.125f;
    return h;
}

// Computes y[n] = Σ h[k]·x[n−k] with the taps limited to n + 1, so no index goes below zero. The
// output has x's length, like the streamed output it is compared with.
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        const std::size_t taps = std::min(h.size(), n + 1);
        for (std::size_t k = 0; k < taps; ++k)
            sum += static_cast<double>(h[k]) * static_cast<double>(x[n - k]);
        y[n] = sum;
    }
    return y;
}

// The absolute sum of the response scales the tolerance, since it bounds how much the output can
// exceed the input's peak.
double magnitudeSum(const std::vector<float>& h)
{
    double sum = 0.0;
    for (float v : h)
        sum += std::fabs(v);
    return sum;
}

// Runs `process(in, out, count)` over x in calls of `pattern` samples,
// in place or not.
template<typename Process>
std::vector<float> runInCalls(const std::vector<float>& x, std::size_t pattern, bool inPlace, Process process)
{
    // The -777 fill makes any sample the processing never writes stand out in the comparison.
    std::vector<float> out(x.size(), -777.0f);
    std::vector<float> work = x;
    for (std::size_t start = 0; start < x.size(); start += pattern)
    {
        // The last call takes what remains: 20692 samples in calls of 300 end with a call of 292.
        const std::size_t count = std::min(pattern, x.size() - start);
        if (inPlace)
            process(work.data() + start, work.data() + start, count);
        else
            process(x.data() + start, out.data() + start, count);
    }
    return inPlace ? work : out;
}

void expectMatchesDirect(const std::vector<float>& y, const std::vector<double>& reference, const std::vector<float>& h,
    const std::string& label)
{
    // For example, a response with absolute sum 500 allows 5e-3, while small responses still get
    // at least 1e-5.
    const double tolerance = 1e-5 * std::max(magnitudeSum(h), 1.0);
    double worst = 0.0;
    std::size_t worstAt = 0;
    for (std::size_t n = 0; n < y.size(); ++n)
    {
        const double error = std::fabs(static_cast<double>(y[n]) - reference[n]);
        // Written as !(error <= worst) so a NaN error is also recorded; a plain > would pass over
        // it.
        if (!(error <= worst))
        {
            worst = error;
            worstAt = n;
        }
    }
    EXPECT_LE(worst, tolerance) << label << ": worst error at sample " << worstAt;
}

// Signal long enough for the tail stage to run over several blocks.
std::size_t signalLengthFor(std::size_t responseLength)
{
    // For a 12000-sample response this is 12000 + 12500 = 24500 samples.
    return std::max<std::size_t>(responseLength, 8192) + 12500;
}

class ReferenceCache
{
public:
    const std::vector<double>& get(const std::vector<float>& x, const std::vector<float>& h)
    {
        // Keyed by response length alone. This holds because every ImprovConv case uses the same
        // input seed, and both the response's seed and the signal length depend only on the
        // length.
        auto& slot = cache[h.size()];
        // An empty slot means not yet computed; real references are never empty, since signals are
        // at least 20692 samples long.
        if (slot.empty())
            slot = directConvolution(x, h);
        return slot;
    }

private:
    std::map<std::size_t, std::vector<double>> cache;
};

ReferenceCache& references()
{
    static ReferenceCache cache;
    return cache;
}

struct ConvolutionCase
{
    std::size_t responseLength;
    std::size_t pattern;
    bool inPlace;
};

std::vector<ConvolutionCase> improvConvCases()
{
    std::vector<ConvolutionCase> cases;
    // The lengths straddle 128, 4096 and 8192 by one sample. Patterns 7 and 300 run in place, and
    // 1 and 128 run into a separate buffer.
    for (std::size_t length : { 1u, 2u, 127u, 128u, 129u, 4096u, 4097u, 4274u, 8192u, 8193u, 12000u })
        for (std::size_t pattern : { 1u, 7u, 128u, 300u })
            cases.push_back({ length, pattern, pattern == 7 || pattern == 300 });
    return cases;
}

class ImprovConvMatchesDirect : public ::testing::TestWithParam<ConvolutionCase>
{
};

TEST_P(ImprovConvMatchesDirect, ForEveryCallPattern)
{
    const ConvolutionCase c = GetParam();
    const std::vector<float> h = testResponse(c.responseLength, 0x1000u + static_cast<std::uint32_t>(c.responseLength));
    const std::vector<float> x = fixtures::xorshiftNoise(signalLengthFor(c.responseLength), 0xabcdefu);
    const std::vector<double>& reference = references().get(x, h);

    fftconvolver::ImprovConv conv;
    ASSERT_TRUE(conv.init(h.data(), h.size()));
    const std::vector<float> y = runInCalls(x, c.pattern, c.inPlace,
        [&](const float* in, float* out, std::size_t n)
        {
            // Pattern 1 goes through the one-sample overload rather than the counted one.
            if (c.pattern == 1)
                conv.process(in, out);
            else
                conv.process(in, out, n);
        });
    expectMatchesDirect(y, reference, h, "length " + std::to_string(c.responseLength));
}

INSTANTIATE_TEST_SUITE_P(ResponseLengthsAndCallPatterns, ImprovConvMatchesDirect,
    ::testing::ValuesIn(improvConvCases()),
    [](const auto& info)
    {
        return "Length" + std::to_string(info.param.responseLength) + "Calls" + std::to_string(info.param.pattern)
            + (info.param.inPlace ? "InPlace" : "");
    });

struct ConvolverCase
{
    std::size_t blockSize;
    std::size_t responseLength;
    std::size_t pattern;
};

class ConvolverMatchesDirect : public ::testing::TestWithParam<ConvolverCase>
{
};

TEST_P(ConvolverMatchesDirect, ForBlockSizesAndCallPatterns)
{
    const ConvolverCase c = GetParam();
    const std::vector<float> h = testResponse(c.responseLength, 0x2000u + static_cast<std::uint32_t>(c.responseLength));
    const std::vector<float> x = fixtures::xorshiftNoise(3000, 0x777u);
    const std::vector<double> reference = directConvolution(x, h);

    fftconvolver::Convolver conv;
    ASSERT_TRUE(conv.init(c.blockSize, h.data(), h.size()));
    // Odd patterns run in place and even ones into a separate buffer.
    const std::vector<float> y = runInCalls(x, c.pattern, c.pattern % 2 == 1,
        [&](const float* in, float* out, std::size_t n) { conv.process(in, out, n); });
    expectMatchesDirect(y, reference, h, "block " + std::to_string(c.blockSize));
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ConvolverMatchesDirect,
    ::testing::Values(ConvolverCase { 1, 5, 1 }, ConvolverCase { 1, 40, 3 }, ConvolverCase { 2, 33, 7 },
        ConvolverCase { 3, 100, 5 }, ConvolverCase { 16, 1000, 1 }, ConvolverCase { 64, 64, 64 },
        ConvolverCase { 128, 700, 300 }, ConvolverCase { 128, 2500, 129 }, ConvolverCase { 1024, 2100, 7 },
        ConvolverCase { 4096, 1500, 1000 }),
    [](const auto& info)
    {
        return "Block" + std::to_string(info.param.blockSize) + "Length" + std::to_string(info.param.responseLength)
            + "Calls" + std::to_string(info.param.pattern);
    });

// Many random sparse responses (a few taps anywhere, near-silent padding),
// block sizes and irregular call patterns against a direct convolution over
// the non-zero taps.
TEST(Convolution, RandomResponsesBlockSizesAndCallPatterns)
{
    XorshiftNoise random { 0x5eed1234u };
    // Scales (next() + 1) / 2 by limit; the final % limit keeps the index below limit even when
    // the scaled value reaches it.
    auto below = [&](std::size_t limit)
    { return static_cast<std::size_t>((random.next() + 1.0f) * 0.5f * static_cast<float>(limit)) % limit; };
    for (int trial = 0; trial < 120; ++trial)
    {
        // Even trials use ImprovConv; odd trials use Convolver with a block of 2^0 to 2^12, i.e. 1
        // to 4096.
        const bool threeStage = trial % 2 == 0;
        const std::uint64_t blockSize = std::uint64_t { 1 } << below(13);
        std::vector<float> h(1 + below(threeStage ? 20000 : 3000), 0.0f);
        // The last sample is always a tap; repeated draws of an index simply overwrite it.
        std::vector<std::size_t> taps = { h.size() - 1 };
        for (std::size_t i = below(10); i > 0; --i)
            taps.push_back(below(h.size()));
        for (std::size_t k : taps)
            h[k] = random.next();
        const std::size_t padding = below(100);
        // Every third trial pads with 9e-7, below the 1e-6 level the reference leaves out.
        h.insert(h.end(), padding, trial % 3 == 0 ? 9e-7f : 0.0f);

        const std::vector<float> x = fixtures::xorshiftNoise(1 + below(threeStage ? 24000 : 6000), 0x900u + trial);
        std::vector<std::size_t> pattern;
        for (std::size_t i = 1 + below(6); i > 0; --i)
            pattern.push_back(1 + below(trial % 4 == 0 ? 9000 : 300));

        fftconvolver::Convolver single;
        fftconvolver::ImprovConv three;
        if (threeStage)
            three.init(h.data(), h.size());
        else
            ASSERT_TRUE(single.init(blockSize, h.data(), h.size()));
        std::vector<float> y = x;
        for (std::size_t start = 0, call = 0; start < y.size(); ++call)
        {
            const std::size_t n = std::min(pattern[call % pattern.size()], y.size() - start);
            if (threeStage && n == 1)
                three.process(&y[start], &y[start]);
            else if (threeStage)
                three.process(&y[start], &y[start], n);
            else
                single.process(&y[start], &y[start], n);
            start += n;
        }

        double magnitude = 1.0;
        std::vector<std::size_t> nonZero;
        for (std::size_t k = 0; k < h.size(); ++k)
        {
            // Taps below 1e-6 are left out of the reference, so the padding must not change the
            // output beyond the tolerance.
            if (std::fabs(h[k]) >= 1e-6f)
            {
                nonZero.push_back(k);
                magnitude += std::fabs(h[k]);
            }
        }
        for (std::size_t n = 0; n < y.size(); ++n)
        {
            double expected = 0.0;
            for (std::size_t k : nonZero)
                if (k <= n)
                    expected += static_cast<double>(h[k]) * x[n - k];
            ASSERT_NEAR(y[n], expected, 1e-5 * magnitude)
                << "trial " << trial << (threeStage ? " three-stage" : " single, block ") << blockSize << ", length "
                << h.size() << ", sample " << n;
        }
    }
}

// Output for a unit impulse at `at` within `total` samples, one sample per call.
std::vector<float> impulseAnswer(fftconvolver::ImprovConv& conv, std::size_t at, std::size_t total)
{
    std::vector<float> y(total);
    for (std::size_t n = 0; n < total; ++n)
    {
        float s = n == at ? 1.0f : 0.0f;
        // One sample per call, in place.
        conv.process(&s, &s);
        y[n] = s;
    }
    return y;
}

TEST(ImprovConv, AnImpulseAnswersAtItsOwnSample)
{
    const auto ir = builtInImpulseResponse();
    ASSERT_EQ(ir.size(), builtInImpulseResponseLength);
    const std::vector<float> h(ir.begin(), ir.end());
    // Impulse positions sit at and around 128 and 4096, so the response is checked across those
    // boundaries.
    for (std::size_t at : { 0u, 1u, 127u, 128u, 1000u, 4095u, 4096u, 4200u })
    {
        fftconvolver::ImprovConv conv;
        conv.init(h.data(), h.size());
        // Enough samples for the whole response after the impulse plus 300 samples of silence.
        const std::vector<float> y = impulseAnswer(conv, at, at + h.size() + 300);
        for (std::size_t n = 0; n < at; ++n)
            ASSERT_EQ(y[n], 0.0f) << "impulse at " << at << ", output before it at " << n;
        // The whole response, the part from 4,096 on included, from the impulse's own sample.
        for (std::size_t k = 0; k + at < y.size(); ++k)
        {
            const float expected = k < h.size() ? h[k] : 0.0f;
            ASSERT_NEAR(y[at + k], expected, 1e-6) << "impulse at " << at << ", response sample " << k;
        }
    }
}

// Output of the built-in response over noise, in calls of `pattern` samples
// (1: the one-sample call).
std::vector<float> builtInOutput(std::size_t pattern)
{
    const auto ir = builtInImpulseResponse();
    fftconvolver::ImprovConv conv;
    conv.init(ir.data(), ir.size());
    // 3 × 4096 + 555 samples span several whole 4096 blocks and a partial one.
    const std::vector<float> x = fixtures::xorshiftNoise(3 * 4096 + 555, 0x91u);
    return runInCalls(x, pattern, false,
        [&](const float* in, float* out, std::size_t n)
        {
            if (pattern == 1)
                conv.process(in, out);
            else
                conv.process(in, out, n);
        });
}

// The one-sample call is a shortcut of the general one: the same bits as
// calls that never bring a whole block. And the AVX2 and SSE2 forms of the
// inner loops give the same bits.
TEST(ImprovConv, OneSampleCallsAndBothVectorFormsGiveTheSameBits)
{
    // Calls of 7 never bring a whole block, and their output is the reference; EXPECT_EQ compares
    // the vectors bit for bit.
    const std::vector<float> general = builtInOutput(7);
    EXPECT_EQ(builtInOutput(1), general);
    {
        const testing_support::ForcedSimdForm forced(MSimdForm::sse2);
        ASSERT_EQ(forced.inUse, MSimdForm::sse2);
        EXPECT_EQ(builtInOutput(1), general);
        EXPECT_EQ(builtInOutput(7), general);
    }
    // The AVX2 form is compared only where the machine supports it.
    if (simdFormSupported(MSimdForm::avx2))
    {
        const testing_support::ForcedSimdForm forced(MSimdForm::avx2);
        EXPECT_EQ(builtInOutput(1), general);
    }
}

// A response silent over the head's share: the head stage is empty and the
// middle stage transforms its blocks itself.
TEST(ImprovConv, MiddleStageWorksBehindASilentHead)
{
    // The only taps are at 4096, 4100 and 5999, so everything before 4096 is zero.
    std::vector<float> h(6000, 0.0f);
    h[4096] = 0.5f;
    h[4100] = -0.25f;
    h[5999] = 0.125f;
    for (std::size_t pattern : { 1u, 7u, 300u })
    {
        fftconvolver::ImprovConv conv;
        conv.init(h.data(), h.size());
        const std::vector<float> x = fixtures::xorshiftNoise(14000, 0x95u);
        const std::vector<float> y = runInCalls(x, pattern, false,
            [&](const float* in, float* out, std::size_t n)
            {
                if (pattern == 1)
                    conv.process(in, out);
                else
                    conv.process(in, out, n);
            });
        expectMatchesDirect(y, directConvolution(x, h), h, "silent head, calls of " + std::to_string(pattern));
    }
}

TEST(ImprovConv, TailStageAnswersExactly8192SamplesLater)
{
    // Only the tail stage holds anything: the response is silent before 8,192.
    std::vector<float> h(12000, 0.0f);
    h[8192] = 0.5f;
    h[8200] = -0.25f;
    h[11999] = 0.125f;
    for (std::size_t at : { 0u, 300u, 4095u, 5000u })
    {
        fftconvolver::ImprovConv conv;
        conv.init(h.data(), h.size());
        const std::vector<float> y = impulseAnswer(conv, at, at + 12100);
        // Nothing but transform round-off before the delay is up.
        for (std::size_t n = 0; n < at + 8192; ++n)
            ASSERT_NEAR(y[n], 0.0f, 1e-6) << "impulse at " << at << ", sample " << n;
        // The sample right after the first tap must be near zero, so the tail neither smears nor
        // shifts the tap.
        EXPECT_NEAR(y[at + 8192], 0.5f, 1e-6) << at;
        EXPECT_NEAR(y[at + 8193], 0.0f, 1e-6) << at;
        EXPECT_NEAR(y[at + 8200], -0.25f, 1e-6) << at;
        EXPECT_NEAR(y[at + 11999], 0.125f, 1e-6) << at;
        EXPECT_NEAR(y[at + 12000], 0.0f, 1e-6) << at;
    }
}

TEST(ImprovConv, ClearStateSilencesEveryStageAndKeepsTheResponse)
{
    const std::vector<float> h = testResponse(12000, 0x31u);
    fftconvolver::ImprovConv conv;
    conv.init(h.data(), h.size());
    // Stop part-way through a small block and a large block.
    std::vector<float> x = fixtures::xorshiftNoise(10000 + 77, 0x32u);
    conv.process(x.data(), x.data(), x.size());
    {
        testing_support::AllocationCounter counter;
        // clearState is checked for heap allocations as well.
        conv.clearState();
        EXPECT_EQ(counter.count(), 0u);
    }
    // 12000 + 3 × 4096 = 24288 zeros, longer than the response plus three 4096 blocks, so any old
    // input still stored would come out.
    std::vector<float> silence(12000 + 3 * 4096, 0.0f);
    conv.process(silence.data(), silence.data(), silence.size());
    for (std::size_t n = 0; n < silence.size(); ++n)
        ASSERT_EQ(silence[n], 0.0f) << "old input came back at sample " << n;

    // Still convolving with the same response, from a fresh start.
    const std::vector<float> fresh = fixtures::xorshiftNoise(signalLengthFor(h.size()), 0x33u);
    const std::vector<float> y
        = runInCalls(fresh, 300, false, [&](const float* in, float* out, std::size_t n) { conv.process(in, out, n); });
    expectMatchesDirect(y, directConvolution(fresh, h), h, "after clearState");
}

TEST(Convolver, ClearStateSilences)
{
    const std::vector<float> h = testResponse(1000, 0x41u);
    fftconvolver::Convolver conv;
    conv.init(64, h.data(), h.size());
    std::vector<float> x = fixtures::xorshiftNoise(333, 0x42u);
    conv.process(x.data(), x.data(), x.size());
    conv.clearState();
    std::vector<float> silence(1200, 0.0f);
    conv.process(silence.data(), silence.data(), silence.size());
    for (float v : silence)
        ASSERT_EQ(v, 0.0f);
}

TEST(ImprovConv, TrailingNearSilenceIsDropped)
{
    // The same response with 78 trailing samples below 1e-6 gives exactly the same output.
    std::vector<float> h = testResponse(4274, 0x51u);
    std::vector<float> padded = h;
    // 78 values below 1e-6; the outputs are compared for exact equality.
    for (int i = 0; i < 78; ++i)
        padded.push_back(i % 2 == 0 ? 9.9e-7f : -5e-7f);
    fftconvolver::ImprovConv a, b;
    a.init(h.data(), h.size());
    b.init(padded.data(), padded.size());
    std::vector<float> x = fixtures::xorshiftNoise(9000, 0x52u);
    std::vector<float> ya(x.size()), yb(x.size());
    a.process(x.data(), ya.data(), x.size());
    b.process(x.data(), yb.data(), x.size());
    EXPECT_EQ(ya, yb);
}

TEST(ImprovConv, EmptyAndSilentResponsesOutputSilence)
{
    // Every value is 5e-7, below the 1e-6 level, so lengths 0, 1 and 5000 all leave nothing; y
    // starts at 1.0 so unwritten samples show up.
    const std::vector<float> silent(5000, 5e-7f);
    const std::vector<float> x = fixtures::xorshiftNoise(9000, 0x61u);
    for (std::size_t length : { 0u, 1u, 5000u })
    {
        fftconvolver::ImprovConv conv;
        EXPECT_TRUE(conv.init(silent.data(), length));
        std::vector<float> y(x.size(), 1.0f);
        conv.process(x.data(), y.data(), x.size());
        float one = 1.0f;
        conv.process(&one, &one);
        EXPECT_EQ(one, 0.0f);
        for (float v : y)
            ASSERT_EQ(v, 0.0f) << length;
    }
    fftconvolver::ImprovConv nothing;
    // A null pointer with length 100 is accepted and gives silence.
    EXPECT_TRUE(nothing.init(nullptr, 100));
    float s = 0.5f;
    nothing.process(&s, &s);
    EXPECT_EQ(s, 0.0f);
    // A convolver that was never initialised is silent too.
    fftconvolver::ImprovConv fresh;
    s = 0.5f;
    fresh.process(&s, &s);
    EXPECT_EQ(s, 0.0f);
}

TEST(ImprovConv, ReinitialisationReplacesTheResponseAndItsState)
{
    const std::vector<float> first = testResponse(9000, 0x71u);
    // The second response is a one-sample delay with gain 0.5; any state kept from the first
    // response would add to these outputs.
    const std::vector<float> second = { 0.0f, 0.5f };
    fftconvolver::ImprovConv conv;
    conv.init(first.data(), first.size());
    std::vector<float> x = fixtures::xorshiftNoise(5000, 0x72u);
    conv.process(x.data(), x.data(), x.size());
    conv.init(second.data(), second.size());
    std::vector<float> y = fixtures::xorshiftNoise(500, 0x73u);
    const std::vector<float> input = y;
    conv.process(y.data(), y.data(), y.size());
    EXPECT_NEAR(y[0], 0.0f, 1e-6);
    for (std::size_t n = 1; n < y.size(); ++n)
        ASSERT_NEAR(y[n], 0.5f * input[n - 1], 1e-6) << n;
}

TEST(Convolver, RejectsBlockSizeZero)
{
    const float h[3] = { 1.0f, 0.5f, 0.25f };
    fftconvolver::Convolver conv;
    EXPECT_TRUE(conv.init(4, h, 3));
    // After a failed init the convolver is empty, not still set up with the earlier 4-sample
    // block, and it outputs silence.
    EXPECT_FALSE(conv.init(0, h, 3));
    EXPECT_TRUE(conv.isEmpty());
    float s = 1.0f;
    conv.process(&s, &s, 1);
    EXPECT_EQ(s, 0.0f);
}

TEST(Convolution, ProcessingAllocatesNothing)
{
    // The count needs replaceable allocation operators, so without them the test is skipped rather
    // than failed.
    if (!testing_support::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation operators cannot be replaced in this build";
    const std::vector<float> h = testResponse(12000, 0x81u);
    fftconvolver::ImprovConv conv;
    conv.init(h.data(), h.size());
    fftconvolver::Convolver single;
    // Only the first 3000 samples of h are used for the single-block convolver.
    single.init(128, h.data(), 3000);
    std::vector<float> x = fixtures::xorshiftNoise(20000, 0x82u);

    // The counter starts after both inits, so only processing and clearing are counted.
    testing_support::AllocationCounter counter;
    // One sample at a time, then uneven calls, then whole blocks.
    for (std::size_t n = 0; n < 9000; ++n)
        conv.process(&x[n], &x[n]);
    conv.process(x.data(), x.data(), 301);
    conv.process(x.data(), x.data(), 8192);
    single.process(x.data(), x.data(), 7);
    single.process(x.data(), x.data(), 1000);
    single.clearState();
    conv.clearState();
    EXPECT_EQ(counter.count(), 0u);
}

TEST(ConvolverBuffer, ResizeZeroesAndSwapExchangesStorage)
{
    fftconvolver::Buffer<float> a(8);
    for (std::uint64_t i = 0; i < 8; ++i)
        a[i] = static_cast<float>(i + 1);
    const float* storage = a.getData();
    // Resizing to the same size zeroes the contents in place and keeps the storage.
    a.resize(8); // same size: cleared, not reallocated
    EXPECT_EQ(a.getData(), storage);
    for (std::uint64_t i = 0; i < 8; ++i)
        EXPECT_EQ(a[i], 0.0f);
    // The storage is 32-byte aligned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.getData()) % 32, 0u);

    a[3] = 4.0f;
    fftconvolver::Buffer<float> b(2);
    // Swap exchanges the storage pointers: b now holds a's 8 values at a's old address.
    a.swap(b);
    EXPECT_EQ(a.getSize(), 2u);
    EXPECT_EQ(b.getSize(), 8u);
    EXPECT_EQ(b.getData(), storage);
    EXPECT_EQ(b[3], 4.0f);

    b.resize(0);
    EXPECT_TRUE(b.isEmpty());
    // Resizing to 0 leaves the buffer empty with a null data pointer.
    EXPECT_EQ(b.getData(), nullptr);
    a.clear();
    EXPECT_EQ(a.getSize(), 0u);
}

} // namespace
