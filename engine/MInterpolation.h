#pragma once
// Four-point interpolation of one channel between y1 and y2 at x in [0, 1),
// in single precision. Kinds: 0 linear ("Low"), 1 Catmull-Rom Hermite
// ("Mid"), 2 optimal 4-point 3rd-order polynomial for 2x-oversampled input,
// z-form ("High"); any other kind gives 0.
//
// Kind 2 does not pass through the frames: at x = 0 the caller reads the
// frame itself instead of interpolating.
#include <cstdint>

inline float interpolateSample(float x, float y0, float y1, float y2, float y3, int32_t kind)
{
    switch (kind)
    {
    case 0:
        return y1 + (y2 - y1) * x;
    case 1:
    {
        const float c0 = y1;
        const float c1 = 0.5f * (y2 - y0);
        const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
        return ((c3 * x + c2) * x + c1) * x + c0;
    }
    case 2:
    {
        const float z = x - 0.5f;
        const float even1 = y2 + y1, odd1 = y2 - y1;
        const float even2 = y3 + y0, odd2 = y3 - y0;
        const float c0 = even1 * 0.45868972f + even2 * 0.04131402f;
        const float c1 = odd1 * 0.48068026f + odd2 * 0.17577925f;
        const float c2 = even1 * -0.246185f + even2 * 0.24614027f;
        const float c3 = odd1 * -0.36030924f + odd2 * 0.10174986f;
        return ((c3 * z + c2) * z + c1) * z + c0;
    }
    default:
        return 0.0f;
    }
}
