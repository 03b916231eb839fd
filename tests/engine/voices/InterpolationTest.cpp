/*
 * Checks interpolateSample, which takes a position x from 0 to 1 between y1 and y2, four frames
 * and a kind, against long double forms written out independently. Kind 0 is linear, kind 1 is
 * Catmull-Rom and kind 2 is the 2x-oversampled optimal polynomial. Any other kind must give 0. The
 * two tables below are crossed so that every frame set is tried at every position.
 */
#include "MInterpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Four consecutive frames; the position runs between y1 and y2.
struct Frames
{
    float y0, y1, y2, y3;
};

// Includes symmetric, all-zero, alternating and falling frames.
const Frames frameSets[] = {
    { 0.0f, 1.0f, 1.0f, 0.0f },
    { -0.5f, 0.25f, 0.75f, -1.0f },
    { 0.1f, 0.2f, 0.3f, 0.4f },
    { 1.0f, -1.0f, 1.0f, -1.0f },
    { 0.0f, 0.0f, 0.0f, 0.0f },
    { 0.9f, 0.3f, -0.7f, 0.2f },
};
// Positions stay below 1, with 0.999 just short of y2.
const float positions[] = { 0.0f, 0.125f, 0.25f, 0.5f, 0.7f, 0.999f };

// Catmull-Rom in its textbook basis form.
long double catmullRom(const Frames& f, long double x)
{
    return 0.5L
        * (2 * f.y1 + (-f.y0 + f.y2) * x + (2 * f.y0 - 5 * f.y1 + 4 * f.y2 - f.y3) * x * x
            + (-f.y0 + 3 * f.y1 - 3 * f.y2 + f.y3) * x * x * x);
}

// The 2x-oversampled optimal polynomial at full precision.
long double optimal2x(const Frames& f, long double x)
{
    // z centres the polynomial on the midpoint between y1 and y2, so z runs from -0.5 to 0.5.
    const long double z = x - 0.5L;
    // The even sums build the even coefficients c0 and c2, and the odd differences build c1 and
    // c3.
    const long double e1 = f.y2 + f.y1, o1 = f.y2 - f.y1, e2 = f.y3 + f.y0, o2 = f.y3 - f.y0;
    const long double c0 = e1 * 0.45868972L + e2 * 0.04131402L;
    const long double c1 = o1 * 0.48068026L + o2 * 0.17577925L;
    const long double c2 = e1 * -0.246185L + e2 * 0.24614027L;
    const long double c3 = o1 * -0.36030924L + o2 * 0.10174986L;
    return ((c3 * z + c2) * z + c1) * z + c0;
}

TEST(Interpolation, HighAtTheMiddleOfARaisedPair)
{
    // Symmetric frames at x = 0.5: only c0 remains, 2 x 0.45868972.
    EXPECT_EQ(interpolateSample(0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 2), 0.91737944f);
}

TEST(Interpolation, LowAndMidReturnTheFrameAtZero)
{
    for (const Frames& f : frameSets)
    {
        // Only kinds 0 and 1 must return y1 bit for bit at x = 0.
        EXPECT_EQ(interpolateSample(0.0f, f.y0, f.y1, f.y2, f.y3, 0), f.y1);
        EXPECT_EQ(interpolateSample(0.0f, f.y0, f.y1, f.y2, f.y3, 1), f.y1);
    }
}

TEST(Interpolation, EachKindAgainstAnIndependentForm)
{
    for (const Frames& f : frameSets)
        for (float x : positions)
        {
            SCOPED_TRACE(testing::Message() << f.y0 << " " << f.y1 << " " << f.y2 << " " << f.y3 << " at " << x);
            // The linear reference is computed in long double, so the 1e-6 tolerance covers only
            // the float rounding of the tested kind.
            EXPECT_NEAR(interpolateSample(x, f.y0, f.y1, f.y2, f.y3, 0),
                (double)(f.y1 * (1 - (long double)x) + f.y2 * (long double)x), 1e-6);
            // The cubic kinds take more float roundings than the linear one, hence 2e-6.
            EXPECT_NEAR(interpolateSample(x, f.y0, f.y1, f.y2, f.y3, 1), (double)catmullRom(f, x), 2e-6);
            EXPECT_NEAR(interpolateSample(x, f.y0, f.y1, f.y2, f.y3, 2), (double)optimal2x(f, x), 2e-6);
        }
}

TEST(Interpolation, MidFollowsStraightLinesAndHighKeepsConstants)
{
    for (float x : positions)
    {
        // Frames on the line 0.3 + 0.2 t at t = -1, 0, 1, 2.
        EXPECT_NEAR(interpolateSample(x, 0.1f, 0.3f, 0.5f, 0.7f, 1), 0.3 + 0.2 * x, 1e-6);
        // A straight line through all four frames gives the same result under linear and
        // Catmull-Rom.
        EXPECT_NEAR(interpolateSample(x, 0.1f, 0.3f, 0.5f, 0.7f, 0), 0.3 + 0.2 * x, 1e-6);
        // The optimal polynomial's published coefficients are rounded to eight
        // digits: a constant comes back within about 1e-5 of itself.
        EXPECT_NEAR(interpolateSample(x, 0.8f, 0.8f, 0.8f, 0.8f, 2), 0.8, 2e-5);
    }
}

TEST(Interpolation, UnknownKindsGiveSilence)
{
    // Values just past the last kind, negative values and far values all count as unknown.
    for (int kind : { 3, -1, 100 })
        EXPECT_EQ(interpolateSample(0.4f, 0.5f, 0.6f, 0.7f, 0.8f, kind), 0.0f) << kind;
}

} // namespace
