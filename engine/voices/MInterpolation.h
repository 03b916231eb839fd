#pragma once
// Four-point interpolation of one channel between y1 and y2 at x in [0, 1),
// in single precision. Kinds: 0 linear ("Low"), 1 Catmull-Rom Hermite
// ("Mid"), 2 optimal 4-point 3rd-order polynomial for 2x-oversampled input,
// z-form ("High"); any other kind gives 0.
//
// Kind 2 does not pass through the frames: at x = 0 the caller reads the
// frame itself instead of interpolating.
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMO_INTERPOLATION_SSE2 1
#else
#define LUMO_INTERPOLATION_SSE2 0
#endif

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

#if LUMO_INTERPOLATION_SSE2
// interpolateSample of a fixed kind for four samples of one channel, lane by
// lane the same single-precision operations in the same order, so each lane
// is the float the scalar form gives.
template<int Kind> inline __m128 interpolateFour(__m128 x, __m128 y0, __m128 y1, __m128 y2, __m128 y3)
{
    if constexpr (Kind == 2)
    {
        const __m128 z = _mm_sub_ps(x, _mm_set1_ps(0.5f));
        const __m128 even1 = _mm_add_ps(y2, y1), odd1 = _mm_sub_ps(y2, y1);
        const __m128 even2 = _mm_add_ps(y3, y0), odd2 = _mm_sub_ps(y3, y0);
        const __m128 c0
            = _mm_add_ps(_mm_mul_ps(even1, _mm_set1_ps(0.45868972f)), _mm_mul_ps(even2, _mm_set1_ps(0.04131402f)));
        const __m128 c1
            = _mm_add_ps(_mm_mul_ps(odd1, _mm_set1_ps(0.48068026f)), _mm_mul_ps(odd2, _mm_set1_ps(0.17577925f)));
        const __m128 c2
            = _mm_add_ps(_mm_mul_ps(even1, _mm_set1_ps(-0.246185f)), _mm_mul_ps(even2, _mm_set1_ps(0.24614027f)));
        const __m128 c3
            = _mm_add_ps(_mm_mul_ps(odd1, _mm_set1_ps(-0.36030924f)), _mm_mul_ps(odd2, _mm_set1_ps(0.10174986f)));
        __m128 r = _mm_add_ps(_mm_mul_ps(c3, z), c2);
        r = _mm_add_ps(_mm_mul_ps(r, z), c1);
        return _mm_add_ps(_mm_mul_ps(r, z), c0);
    }
    else if constexpr (Kind == 1)
    {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(y2, y0));
        const __m128 c2 = _mm_sub_ps(
            _mm_add_ps(_mm_sub_ps(y0, _mm_mul_ps(_mm_set1_ps(2.5f), y1)), _mm_mul_ps(_mm_set1_ps(2.0f), y2)),
            _mm_mul_ps(half, y3));
        const __m128 c3
            = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(y3, y0)), _mm_mul_ps(_mm_set1_ps(1.5f), _mm_sub_ps(y1, y2)));
        __m128 r = _mm_add_ps(_mm_mul_ps(c3, x), c2);
        r = _mm_add_ps(_mm_mul_ps(r, x), c1);
        return _mm_add_ps(_mm_mul_ps(r, x), y1);
    }
    else
        return _mm_add_ps(y1, _mm_mul_ps(_mm_sub_ps(y2, y1), x));
}

// Lane by lane: frame where onFrame is set, interpolated elsewhere.
inline __m128 selectFour(__m128 onFrame, __m128 frame, __m128 interpolated)
{
    return _mm_or_ps(_mm_and_ps(onFrame, frame), _mm_andnot_ps(onFrame, interpolated));
}
#endif
