#include "effects/MWaveshaperTable.h"

#include <cmath>

namespace
{

// Root of y + 0.02 sinh(y / 0.026) = v for v >= 0, in long double. The left side grows
// strictly (slope at least 1), so Newton's method from below converges monotonically
// on this convex branch; the bracket keeps every iterate safe.
long double solveCurve(long double v, long double start)
{
    long double lo = 0.0L;
    long double hi = v; // the left side is at least y, so the root is at most v
    long double y = start < lo || start > hi ? 0.0L : start;
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        const long double s = y / 0.026L;
        const long double f = y + 0.02L * std::sinh(s) - v;
        if (f == 0.0L)
            return y;
        if (f < 0.0L)
            lo = y;
        else
            hi = y;
        const long double slope = 1.0L + (0.02L / 0.026L) * std::cosh(s);
        long double nextY = y - f / slope;
        if (!(nextY > lo && nextY < hi))
            nextY = 0.5L * (lo + hi);
        if (nextY == y)
            return y;
        y = nextY;
    }
    return y;
}

std::array<float, waveshaperTableSize> buildTable()
{
    std::array<float, waveshaperTableSize> t {};
    long double y = 0.0L;
    t[waveshaperTableCentre] = 0.0f;
    for (int i = waveshaperTableCentre + 1; i < waveshaperTableSize; ++i)
    {
        const long double v = static_cast<long double>(i - waveshaperTableCentre) / 1000.0L;
        y = solveCurve(v, y);
        t[i] = static_cast<float>(y);
        t[2 * waveshaperTableCentre - i] = -t[i];
    }
    return t;
}

} // namespace

const std::array<float, waveshaperTableSize>& waveshaperTable()
{
    static const std::array<float, waveshaperTableSize> table = buildTable();
    return table;
}
