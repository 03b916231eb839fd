/*
 * Checks the three 128-entry velocity tables and the lookup that reads them. Table 1 follows 1 −
 * sqrt(1 − r²) with r = (v + 1) / 128 for v ≥ 1 and rises strictly, table 2 is v / 127, and table
 * 0 must hold listed values and never fall. The lookup maps types 0, 1 and 2 to their own tables,
 * sends any other type to table 1, and clamps velocity into 0..127.
 */
#include "MVelocityCurves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(VelocityCurves, WeakCurveIsAQuarterCircle)
{
    EXPECT_EQ(velocityCurves[1][0], 0.0f);
    EXPECT_EQ(velocityCurves[1][127], 1.0f);
    EXPECT_NEAR(velocityCurves[1][1], 0.000122, 5e-7);
    EXPECT_NEAR(velocityCurves[1][63], 0.133975, 5e-7);
    EXPECT_NEAR(velocityCurves[1][126], 0.875244, 5e-7);
    for (int v = 1; v < 128; ++v)
    {
        // For v = 63, r = 0.5 and 1 − sqrt(0.75) ≈ 0.133975, the value checked above; entry 0 is
        // an exact 0, not the formula's ≈ 0.0000305.
        const long double r = (v + 1) / 128.0L;
        EXPECT_FLOAT_EQ(velocityCurves[1][v], static_cast<float>(1 - std::sqrt(1 - r * r))) << v;
        EXPECT_GT(velocityCurves[1][v], velocityCurves[1][v - 1]) << v;
    }
}

TEST(VelocityCurves, StrongCurveIsLinear)
{
    EXPECT_EQ(velocityCurves[2][0], 0.0f);
    EXPECT_EQ(velocityCurves[2][127], 1.0f);
    for (int v = 0; v < 128; ++v)
        EXPECT_FLOAT_EQ(velocityCurves[2][v], static_cast<float>(v / 127.0L)) << v;
}

TEST(VelocityCurves, NormalCurveHoldsTheListedValues)
{
    struct Entry
    {
        int velocity;
        float value;
    };
    const Entry listed[] = { { 0, 0.01f }, { 1, 0.0233334f }, { 15, 0.286667f }, { 16, 0.303333f }, { 39, 0.57f },
        { 63, 0.746667f }, { 64, 0.753333f }, { 100, 0.916667f }, { 109, 0.95f }, { 110, 0.95f }, { 111, 0.953333f },
        { 120, 0.98f }, { 125, 0.996667f }, { 126, 0.996667f }, { 127, 1.0f } };
    for (const Entry& e : listed)
        EXPECT_EQ(velocityCurves[0][e.velocity], e.value) << e.velocity;
    for (int v = 1; v < 128; ++v)
        EXPECT_GE(velocityCurves[0][v], velocityCurves[0][v - 1]) << v;
}

TEST(VelocityCurves, TypeSelectsTheTableAndVelocityStaysInside)
{
    struct Case
    {
        int type;
        int table;
    };
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 1 }, { -1, 1 }, { 99, 1 } };
    for (const Case& c : cases)
        for (int v : { 0, 1, 64, 127 })
            EXPECT_EQ(velocityCurveValue(c.type, v), velocityCurves[c.table][v]) << c.type << " " << v;
    // Velocities above 127 read entry 127 and negative ones read entry 0, which is why 0.01, table
    // 0's first value, is expected.
    EXPECT_EQ(velocityCurveValue(2, 200), 1.0f);
    EXPECT_EQ(velocityCurveValue(0, 128), 1.0f);
    EXPECT_EQ(velocityCurveValue(0, -5), 0.01f);
}

} // namespace
