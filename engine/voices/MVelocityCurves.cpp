/*
 * Builds the three 128-entry velocity tables at compile time: a fixed list for Normal, a
 * quarter-circle curve for Weak and a straight line for Strong. velocityCurves binds to the
 * computed array, and velocityCurveValue folds any type and velocity into a valid entry.
 */
#include "voices/MVelocityCurves.h"

namespace
{

// Square root for the constant tables (inputs 0..1), by Newton's method from above.
constexpr double constantSqrt(double y)
{
    // Newton's method starts from at least 1, which is above the root for inputs 0..1. It falls
    // monotonically and stops once rounding no longer lowers it: 0.75 goes 1, 0.875, 0.8661 and
    // settles near 0.8660.
    if (y <= 0.0)
        return 0.0;
    double x = y < 1.0 ? 1.0 : y;
    for (int i = 0; i < 200; ++i)
    {
        const double next = 0.5 * (x + y / x);
        if (next >= x)
            break;
        x = next;
    }
    return x;
}

struct CurveTables
{
    float t[velocityCurveCount][velocityCurveSize];
};

// "Normal", velocities 0..127.
// clang-format off
constexpr float normalCurve[velocityCurveSize] = {
    0.01f, 0.0233334f, 0.0466667f, 0.0666667f, 0.09f, 0.11f, 0.13f, 0.15f,
    0.17f, 0.186667f, 0.203333f, 0.223333f, 0.24f, 0.256667f, 0.27f, 0.286667f,
    0.303333f, 0.316667f, 0.333333f, 0.346667f, 0.36f, 0.373333f, 0.386667f, 0.4f,
    0.413333f, 0.423333f, 0.436667f, 0.446667f, 0.46f, 0.47f, 0.483333f, 0.493333f,
    0.503333f, 0.513333f, 0.523333f, 0.533333f, 0.543333f, 0.553333f, 0.563333f, 0.57f,
    0.58f, 0.59f, 0.596667f, 0.606667f, 0.613333f, 0.623333f, 0.63f, 0.64f,
    0.646667f, 0.653333f, 0.66f, 0.67f, 0.676667f, 0.683333f, 0.69f, 0.696667f,
    0.703333f, 0.71f, 0.716667f, 0.723333f, 0.73f, 0.736667f, 0.74f, 0.746667f,
    0.753333f, 0.76f, 0.766667f, 0.77f, 0.776667f, 0.783333f, 0.786667f, 0.793333f,
    0.796667f, 0.803333f, 0.806667f, 0.813333f, 0.816667f, 0.823333f, 0.826667f, 0.833333f,
    0.836667f, 0.84f, 0.846667f, 0.85f, 0.853333f, 0.86f, 0.863333f, 0.866667f,
    0.873333f, 0.876667f, 0.88f, 0.883333f, 0.886667f, 0.893333f, 0.896667f, 0.9f,
    0.903333f, 0.906667f, 0.91f, 0.913333f, 0.916667f, 0.92f, 0.923333f, 0.93f,
    0.933333f, 0.936667f, 0.94f, 0.943333f, 0.946667f, 0.95f, 0.95f, 0.953333f,
    0.956667f, 0.96f, 0.963333f, 0.966667f, 0.97f, 0.973333f, 0.976667f, 0.98f,
    0.98f, 0.983333f, 0.986667f, 0.99f, 0.993333f, 0.996667f, 0.996667f, 1.0f,
};
// clang-format on

constexpr CurveTables makeCurves()
{
    CurveTables c {};
    for (int v = 0; v < velocityCurveSize; ++v)
    {
        c.t[0][v] = normalCurve[v];
        // "Weak": a quarter circle, flat at first and steep at the top.
        if (v == 0)
            c.t[1][v] = 0.0f;
        else
        {
            // r runs from 2/128 to 1, so velocity 127 reaches exactly 1 and velocity 63 gives 1 -
            // sqrt(0.75), about 0.134; velocity 0 is set to 0 on its own.
            const double r = (v + 1) / 128.0;
            c.t[1][v] = static_cast<float>(1.0 - constantSqrt(1.0 - r * r));
        }
        // "Strong": linear.
        c.t[2][v] = static_cast<float>(v) / 127.0f;
    }
    return c;
}

constexpr CurveTables curves = makeCurves();

} // namespace

const float (&velocityCurves)[velocityCurveCount][velocityCurveSize] = curves.t;

float velocityCurveValue(int32_t type, int32_t velocity)
{
    // Unknown types fall to Weak. Out-of-range velocities clamp, so -5 reads entry 0 and 200 reads
    // entry 127.
    const int table = type == 0 ? 0 : (type == 2 ? 2 : 1);
    const int v = velocity < 0 ? 0 : (velocity > 127 ? 127 : velocity);
    return velocityCurves[table][v];
}
