// Closed-form read positions against the one-addition-per-sample sums they
// stand for: wherever the guard holds, every position has the bits of the sum;
// at its edge one unit more is refused; and the counts of positions below a
// bound match a count by the additions.
#include "MPositionSteps.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

using namespace voice_kernel;

namespace
{

// Position k by k additions.
double summed(double p, double d, int32_t k)
{
    for (int32_t j = 0; j < k; ++j)
        p += d;
    return p;
}

constexpr double kTwo53 = 9007199254740992.0;

TEST(PositionSteps, AtTheGuardsEdgeEveryPositionIsTheSumAndOneUnitMoreIsRefused)
{
    // p = P x 2^-20 and d = 3 x 2^-20 with P + n x 3 = 2^53: the last sum needs
    // all 53 bits. One unit of p more and it needs 54.
    struct Case
    {
        int32_t n;
        double unit;
    };
    const Case cases[] = { { 64, std::ldexp(1.0, -20) }, { 1, std::ldexp(1.0, -40) }, { 1024, 1.0 / 8.0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        const double d = 3.0 * c.unit;
        const double p = (kTwo53 - 3.0 * c.n) * c.unit;
        ASSERT_TRUE(closedFormHolds(p, d, c.n));
        for (int32_t k = 0; k <= c.n; ++k)
            ASSERT_EQ(closedFormPosition(p, d, k), summed(p, d, k)) << k;
        EXPECT_FALSE(closedFormHolds(p + c.unit, d, c.n));
        EXPECT_TRUE(closedFormHolds(p + c.unit, d, c.n - 1));
    }
}

TEST(PositionSteps, RefusesWhatItCannotVouchFor)
{
    struct Case
    {
        const char* what;
        double p, d;
        int32_t n;
    };
    const Case cases[] = {
        { "negative position", -1.0, 0.5, 4 },
        { "zero increment", 10.0, 0.0, 4 },
        { "negative increment", 10.0, -0.5, 4 },
        { "subnormal increment", 10.0, DBL_MIN / 4, 4 },
        { "subnormal position", DBL_MIN / 4, 0.5, 4 },
        { "NaN position", std::nan(""), 0.5, 4 },
        { "infinite increment", 10.0, INFINITY, 4 },
        { "position at 2^53", kTwo53, 1.0, 1 },
        { "more steps than one check covers", 0.0, 1.0, kClosedFormMaxSteps + 1 },
        { "negative count", 1.0, 1.0, -1 },
        // An increment far finer than the position's units: every sum rounds.
        { "fine increment on a far position", 1048576.0, 0.000648, 2 },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(closedFormHolds(c.p, c.d, c.n)) << c.what;
    EXPECT_NE(summed(1048576.0, 0.000648, 64), closedFormPosition(1048576.0, 0.000648, 64));
}

// Random positions and single-precision increments as voices meet them: where
// the guard holds every position is the sum and the counts below a bound match
// the sums.
TEST(PositionSteps, RandomRunsMatchTheSumsAndCountsMatchAStepByStepCount)
{
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int held = 0, refusedWithDifference = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        // Positions from 0 to 2^32 frames, increments 2^-12 .. 2^8 as floats,
        // starts with fractions from earlier steps of other increments.
        const double whole = std::floor(std::ldexp(unit(rng), static_cast<int>(unit(rng) * 33)));
        const double p = whole + static_cast<double>(static_cast<float>(unit(rng))) * std::ldexp(1.0, -(trial % 12));
        const double d = static_cast<double>(static_cast<float>(std::ldexp(1.0 + unit(rng), -12 + trial % 20)));
        const int32_t n = 1 + trial % 96;
        if (closedFormHolds(p, d, n))
        {
            ++held;
            for (int32_t k = 0; k <= n; ++k)
                ASSERT_EQ(closedFormPosition(p, d, k), summed(p, d, k)) << p << " " << d << " " << k;
            const double bound = p + unit(rng) * (n + 2) * d;
            int32_t below = 0;
            while (below <= n && summed(p, d, below) < bound)
                ++below;
            ASSERT_EQ(closedFormCountBelow(p, d, bound, n), below) << p << " " << d << " " << bound;
        }
        else
        {
            for (int32_t k = 0; k <= n; ++k)
                if (closedFormPosition(p, d, k) != summed(p, d, k))
                {
                    ++refusedWithDifference;
                    break;
                }
        }
    }
    // Most runs qualify, and among the refused are runs whose sums do round
    // away from the closed form.
    EXPECT_GT(held, 10000);
    EXPECT_GT(refusedWithDifference, 0);
}

} // namespace
