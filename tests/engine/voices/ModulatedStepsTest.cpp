// Modulated steps in each vector form against the voice's one-by-one steps:
// every increment is the step's own product, the smallest and largest are the
// run's, a product that is not finite is reported, and wherever the sums are
// vouched exact every position has the bits of the one-by-one additions (and
// among the runs refused are runs whose vector sums differ from them).
#include "MEngineConstants.h"
#include "MModulatedSteps.h"
#include "MPositionSteps.h"
#include "MSimdForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace voice_kernel;

namespace
{

// The cap on every step, and also the cap passed in each ModulatedSteps run.
constexpr float kHighest = 65536.0f;

// The voice's own step: the product, at most the highest ratio.
float stepOf(float bend, float glide, const float* lfo, float base)
{
    // Each product is formed as bend × glide, then × LFO, then × base. Steps are compared bit for
    // bit, so this order must stay as it is.
    float a = bend * glide;
    if (lfo != nullptr)
        a = a * *lfo;
    const float next = base * a;
    // An infinite product also comes back as kHighest.
    return next < kHighest ? next : kHighest;
}

ModulatedRange runIn(MSimdForm form, const ModulatedSteps& s)
{
    // Any form other than avx2 runs the SSE2 kernel.
    return form == MSimdForm::avx2 ? modulatedStepsAvx2(s) : modulatedStepsSse2(s);
}

std::vector<MSimdForm> formsHere()
{
    // Only forms that this CPU supports are tested.
    std::vector<MSimdForm> forms;
    for (MSimdForm f : { MSimdForm::sse2, MSimdForm::avx2 })
        if (simdFormSupported(f))
            forms.push_back(f);
    return forms;
}

TEST(ModulatedSteps, RandomRunsMatchTheOneByOneStepsInEveryForm)
{
    for (MSimdForm form : formsHere())
    {
        SCOPED_TRACE(simdFormName(form));
        // The seed is created again for each form, so every form sees the same runs.
        std::mt19937_64 rng(77);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int vouched = 0, refusedWithDifference = 0;
        for (int trial = 0; trial < 8000; ++trial)
        {
            // Every length up to a chunk (the vector bodies and their tails), with
            // and without the LFO on the pitch, starts from 0 to 2^40 frames.
            const int32_t n = 1 + trial % engine_limits::kVoiceChunkSamples;
            const bool onPitch = trial % 3 != 0;
            // Each buffer has one slot past its last write, filled with -1 to catch writes past
            // the run. positions holds n + 1 values (the start through the end) and then that
            // slot.
            std::vector<float> bend(n), lfo(n), steps(n + 1, -1.0f);
            std::vector<double> positions(n + 2, -1.0);
            for (int32_t k = 0; k < n; ++k)
            {
                // Bend lies in 0.9 to 1.1, and the LFO ratio in 2^-0.5 to 2^0.5.
                bend[k] = 0.9f + 0.2f * unit(rng);
                lfo[k] = std::exp2(unit(rng) - 0.5f);
            }
            // base = (1 to 2) × 2^(-3 to 4).
            const float base = std::ldexp(1.0f + unit(rng), -3 + trial % 8);
            // The whole part of the start goes up to 2^40, with a fraction as fine as 2^-19.
            const double start = std::floor(std::ldexp(static_cast<double>(unit(rng)), trial % 41))
                + static_cast<double>(unit(rng)) * std::ldexp(1.0, -(trial % 20));
            // The glide ratio is 1.5 in one trial out of five.
            const float glide = trial % 5 == 0 ? 1.5f : 1.0f;
            const ModulatedSteps run { bend.data(), onPitch ? lfo.data() : nullptr, glide, base, kHighest, start, n,
                steps.data(), positions.data() };
            const ModulatedRange range = runIn(form, run);

            ASSERT_TRUE(range.finite);
            float smallest = INFINITY, largest = -INFINITY;
            double summed = start;
            bool differs = false;
            // positions[k] is the position before step k, summed by one double addition per step.
            for (int32_t k = 0; k < n; ++k)
            {
                const float expected = stepOf(bend[k], glide, onPitch ? &lfo[k] : nullptr, base);
                ASSERT_EQ(steps[k], expected) << trial << " " << k;
                smallest = std::min(smallest, expected);
                largest = std::max(largest, expected);
                differs = differs || positions[k] != summed;
                summed += static_cast<double>(expected);
            }
            differs = differs || positions[n] != summed;
            EXPECT_EQ(steps[n], -1.0f) << "wrote past the run";
            EXPECT_EQ(positions[n + 1], -1.0) << "wrote past the run";
            ASSERT_EQ(range.smallest, smallest);
            ASSERT_EQ(range.largest, largest);
            // sumsExact is given the start, the smallest step and the bound largest × n on the
            // total. When it vouches for the run, every position must match the additions bit for
            // bit.
            if (sumsExact(start, range.smallest, static_cast<double>(range.largest) * n))
            {
                ++vouched;
                ASSERT_FALSE(differs) << "trial " << trial << ", start " << start;
            }
            else if (differs)
                ++refusedWithDifference;
        }
        // At least half of the runs must be vouched for, and some refused runs must really differ,
        // so the guard is neither empty nor loose.
        EXPECT_GT(vouched, 4000);
        EXPECT_GT(refusedWithDifference, 0);
    }
}

TEST(ModulatedSteps, AProductThatIsNotFiniteIsReportedWhereverItFalls)
{
    // Times the LFO value of 4, this overflows to infinity.
    const float big = FLT_MAX / 2;
    struct Case
    {
        const char* what;
        float bend;
        float lfo;
        bool finite;
    };
    // The last case goes over the cap but stays finite: 1e6 × base 2 is clamped to kHighest.
    const Case cases[] = {
        { "overflow", big, 4.0f, false },
        { "NaN", NAN, 1.0f, false },
        { "infinite LFO ratio", 1.0f, INFINITY, false },
        { "above the highest ratio, finite", 1.0e6f, 1.0f, true },
    };
    for (MSimdForm form : formsHere())
        for (const Case& c : cases)
            for (int32_t n : { 1, 5, 8, 13, 64, engine_limits::kVoiceChunkSamples })
                for (int32_t at : { 0, n / 2, n - 1 })
                {
                    SCOPED_TRACE(
                        testing::Message() << simdFormName(form) << ", " << c.what << " at " << at << " of " << n);
                    std::vector<float> bend(n, 1.0f), lfo(n, 1.0f), steps(n);
                    std::vector<double> positions(n + 1);
                    bend[at] = c.bend;
                    lfo[at] = c.lfo;
                    const ModulatedSteps run { bend.data(), lfo.data(), 1.0f, 2.0f, kHighest, 10.0, n, steps.data(),
                        positions.data() };
                    const ModulatedRange range = runIn(form, run);
                    EXPECT_EQ(range.finite, c.finite);
                    if (c.finite)
                    {
                        EXPECT_EQ(steps[at], kHighest);
                        EXPECT_EQ(range.largest, kHighest);
                    }
                }
}

} // namespace
