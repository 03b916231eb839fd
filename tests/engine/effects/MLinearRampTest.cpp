/*
 * Checks the linear ramp through its public fields. setTarget starts a ramp of `length` steps from
 * the current value, and next moves one step and lands bit-exactly on the target. Repeating the
 * same target leaves a running ramp alone, while a new target restarts the full length. setLength
 * ends a running ramp on its target, and length 0 applies targets at once. rampAt builds an
 * at-rest ramp by writing current and target directly before setting the length.
 */
#include "MLinearRamp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Writes current and target before setLength so the ramp starts at rest on `value` and no ramp is
// running when the length is set.
MLinearRamp rampAt(float value, int32_t length)
{
    MLinearRamp r;
    r.current = r.target = value;
    r.setLength(length);
    return r;
}

struct LandingCase
{
    float from;
    float to;
    int32_t length;
};

class LinearRampLanding : public ::testing::TestWithParam<LandingCase>
{
};

TEST_P(LinearRampLanding, MovesLinearlyAndLandsExactlyOnTheLastStep)
{
    const LandingCase c = GetParam();
    MLinearRamp r = rampAt(c.from, c.length);
    r.setTarget(c.to);
    // The span is kept in long double so the ideal values form a reference free of float
    // round-off; for 0.3 to -0.7 over 441 steps, step 1 is ideally 0.3 - 1/441 ≈ 0.29773.
    const long double span = static_cast<long double>(c.to) - c.from;
    for (int32_t k = 1; k < c.length; ++k)
    {
        const float v = r.next();
        const long double ideal = c.from + span * k / c.length;
        // The tolerance grows with the magnitudes involved: for 5.0 to 5.5 it is 1e-5 × 11.5 =
        // 1.15e-4.
        EXPECT_NEAR(v, static_cast<double>(ideal), 1e-5 * (1.0 + std::fabs(c.to) + std::fabs(c.from))) << "step " << k;
        // Only the last step may equal the target, so a ramp that reaches it sooner fails here
        // even if every value is within tolerance.
        EXPECT_NE(v, c.to) << "landed early at step " << k;
        EXPECT_TRUE(r.isRamping());
    }
    EXPECT_EQ(r.next(), c.to); // bit-exact on the target
    EXPECT_EQ(r.stepsLeft, 0);
    EXPECT_EQ(r.current, r.target);
    // At rest: returns the target and changes nothing.
    EXPECT_EQ(r.next(), c.to);
    EXPECT_EQ(r.current, c.to);
    EXPECT_EQ(r.stepsLeft, 0);
}

// The cases cover rising, falling, a target that is not a round float, and very short ramps;
// length 2 has one intermediate step, -2 + 5 × 1/2 = 0.5.
INSTANTIATE_TEST_SUITE_P(Cases, LinearRampLanding,
    ::testing::Values(LandingCase { 0.0f, 1.0f, 441 }, LandingCase { 0.3f, -0.7f, 441 },
        LandingCase { 1.0f, 0.1f, 441 }, LandingCase { 0.0f, 0.123456f, 441 }, LandingCase { 5.0f, 5.5f, 7 },
        LandingCase { -2.0f, 3.0f, 2 }));

TEST(LinearRamp, SingleStepRampJumpsOnFirstNext)
{
    MLinearRamp r = rampAt(0.0f, 1);
    r.setTarget(0.7f);
    EXPECT_EQ(r.current, 0.0f);
    EXPECT_EQ(r.next(), 0.7f);
}

TEST(LinearRamp, SameTargetAgainDoesNotRestart)
{
    MLinearRamp r = rampAt(0.0f, 441);
    r.setTarget(1.0f);
    for (int i = 0; i < 100; ++i)
        r.next();
    const float before = r.current;
    r.setTarget(1.0f);
    // 100 of 441 steps have been used, so 341 are left, and the repeated target does not reset
    // that count.
    EXPECT_EQ(r.stepsLeft, 341);
    EXPECT_EQ(r.current, before);
    int steps = 0;
    while (r.isRamping())
    {
        r.next();
        ++steps;
    }
    EXPECT_EQ(steps, 341); // 441 in total, as if never touched
    EXPECT_EQ(r.current, 1.0f);
}

TEST(LinearRamp, NewTargetRestartsFullLengthFromCurrentValue)
{
    MLinearRamp r = rampAt(0.0f, 441);
    r.setTarget(1.0f);
    for (int i = 0; i < 100; ++i)
        r.next();
    const float from = r.current;
    // After 100 of 441 equal steps from 0 toward 1 the value is 100/441 ≈ 0.2268.
    EXPECT_NEAR(from, 100.0 / 441.0, 1e-5);
    r.setTarget(-1.0f);
    EXPECT_EQ(r.stepsLeft, 441);
    const float first = r.next();
    EXPECT_NEAR(first, from + (-1.0 - from) / 441.0, 1e-6);
    int steps = 1;
    while (r.isRamping())
    {
        r.next();
        ++steps;
    }
    // The count starts at 1 for the `first` step taken before the loop, so 441 means the restarted
    // ramp used its full length.
    EXPECT_EQ(steps, 441);
    EXPECT_EQ(r.current, -1.0f);
}

TEST(LinearRamp, SetLengthEndsARunningRampOnItsTarget)
{
    MLinearRamp r = rampAt(0.0f, 441);
    r.setTarget(2.0f);
    r.next();
    r.next();
    r.setLength(100);
    EXPECT_EQ(r.current, 2.0f);
    EXPECT_EQ(r.stepsLeft, 0);
    EXPECT_EQ(r.length, 100);
    EXPECT_EQ(r.next(), 2.0f);
    // The new length applies to the next ramp.
    r.setTarget(3.0f);
    EXPECT_EQ(r.stepsLeft, 100);
}

TEST(LinearRamp, LengthZeroAppliesTargetsAtOnce)
{
    MLinearRamp r = rampAt(0.25f, 0);
    r.setTarget(0.75f);
    EXPECT_EQ(r.current, 0.75f);
    EXPECT_EQ(r.stepsLeft, 0);
    EXPECT_EQ(r.next(), 0.75f);
}

TEST(LinearRamp, DefaultIsAllZeroAndAtRest)
{
    MLinearRamp r;
    EXPECT_EQ(r.current, 0.0f);
    EXPECT_EQ(r.target, 0.0f);
    EXPECT_EQ(r.stepsLeft, 0);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.next(), 0.0f);
}

} // namespace
