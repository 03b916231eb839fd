/*
 * Pins the built-in impulse response to one exact form: 4352 samples in 32-byte-aligned storage,
 * every sample a whole multiple of 1/32768, its first twenty values, its extremes and single peak,
 * the signed peak of four later windows, and a tail of exact zeros after sample 4273.
 * responseSteps turns the samples into integer steps and flags any that fall between steps, and
 * largestMagnitudeIn finds a window's signed peak while checking that no sample of the opposite
 * sign shares its magnitude.
 */
#include "MImpulseResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Steps of 1/32768, checked to be whole steps.
std::vector<long> responseSteps()
{
    const auto ir = builtInImpulseResponse();
    std::vector<long> steps;
    for (float v : ir)
    {
        // A float times 32768 is exact in double, so a sample on the grid gives an integer with no
        // rounding: 0.5f gives 16384.
        const double k = static_cast<double>(v) * 32768.0;
        EXPECT_EQ(k, std::round(k)) << "not a whole step: " << v;
        steps.push_back(std::lround(k));
    }
    return steps;
}

long largestMagnitudeIn(const std::vector<long>& steps, std::size_t from, std::size_t to)
{
    long largest = 0;
    // Both bounds are inclusive, so to must be below the vector's size.
    for (std::size_t n = from; n <= to; ++n)
        if (std::labs(steps[n]) > std::labs(largest))
            largest = steps[n];
    // The largest magnitude must be unambiguous in sign.
    for (std::size_t n = from; n <= to; ++n)
    {
        // A window holding both 5 and -5 as its largest magnitude fails here, because the sign of
        // its peak would depend on scan order.
        const bool sameMagnitude = std::labs(steps[n]) == std::labs(largest);
        EXPECT_TRUE(!sameMagnitude || steps[n] == largest)
            << "both signs reach the largest magnitude in " << from << ".." << to;
    }
    return largest;
}

TEST(BuiltInImpulseResponse, HasItsStatedForm)
{
    ASSERT_EQ(builtInImpulseResponse().size(), 4352u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(builtInImpulseResponse().data()) % 32, 0u);
    const std::vector<long> k = responseSteps();
    ASSERT_EQ(k.size(), 4352u);

    const std::array<long, 20> opening = { -139, -210, -317, -506, -774, -1082, -1194, -892, -236, 758, 2630, 5831,
        10439, 16241, 22687, 28669, 32364, 32125, 28238, 22700 };
    for (std::size_t n = 0; n < opening.size(); ++n)
        EXPECT_EQ(k[n], opening[n]) << "sample " << n;

    EXPECT_EQ(*std::min_element(k.begin(), k.end()), -17531);
    EXPECT_EQ(*std::max_element(k.begin(), k.end()), 32364);
    EXPECT_EQ(largestMagnitudeIn(k, 0, 4351), 32364);
    const auto peak = std::max_element(k.begin(), k.end(), [](long a, long b) { return std::labs(a) < std::labs(b); });
    // Index 16 is where 32364 sits in the opening values, so the peak by magnitude is also the
    // positive maximum.
    EXPECT_EQ(peak - k.begin(), 16);
    EXPECT_EQ(std::count(k.begin(), k.end(), 32364), 1);

    EXPECT_EQ(largestMagnitudeIn(k, 256, 511), -5269);
    EXPECT_EQ(largestMagnitudeIn(k, 1024, 1279), 275);
    EXPECT_EQ(largestMagnitudeIn(k, 2048, 2303), 86);
    EXPECT_EQ(largestMagnitudeIn(k, 4096, 4351), -3);

    const auto ir = builtInImpulseResponse();
    // One step, 1/32768 or about 3.05e-5, is above the 1e-6 threshold, so the -1 step at 4273
    // still counts as audible.
    std::size_t lastAudible = 0;
    for (std::size_t n = 0; n < ir.size(); ++n)
        if (std::fabs(ir[n]) >= 1e-6f)
            lastAudible = n;
    EXPECT_EQ(lastAudible, 4273u);
    EXPECT_EQ(k[4273], -1);
    // Exact zeros, not merely values below the threshold.
    for (std::size_t n = 4274; n < 4352; ++n)
        ASSERT_EQ(ir[n], 0.0f) << n;
}

} // namespace
