// The SSE2 form of a run of modulated steps (voices/MModulatedSteps.h): four
// increments and two sums at a time, the last few one by one (every sample one
// by one on a CPU without SSE2).
#include "voices/MInterpolation.h"
#include "voices/MModulatedSteps.h"

#include <cfloat>
#include <cmath>

namespace voice_kernel
{
namespace
{

// Compiled twice so that the LFO multiply costs nothing where the LFO is off the pitch; the caller
// picks the form by whether lfo is null.
template<bool OnPitch> ModulatedRange stepsSse2(const ModulatedSteps& s)
{
    const float* bend = s.bend;
    const float* lfo = s.lfo;
    float* steps = s.steps;
    double* positions = s.positions;
    // Starting at the infinities means an empty run (n = 0) reports smallest infinity, largest
    // minus infinity and finite, with only positions[0] written.
    float smallest = INFINITY;
    float largest = -INFINITY;
    bool finite = true;
    double at = s.start;
    positions[0] = at;
    int32_t k = 0;
#if LUMO_INTERPOLATION_SSE2
    const __m128 glide = _mm_set1_ps(s.glide);
    const __m128 base = _mm_set1_ps(s.base);
    const __m128 highest = _mm_set1_ps(s.highest);
    const __m128 largestFinite = _mm_set1_ps(FLT_MAX);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128d zero = _mm_setzero_pd();
    __m128 low = _mm_set1_ps(INFINITY);
    __m128 high = _mm_set1_ps(-INFINITY);
    __m128 fine = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128d carry = _mm_set1_pd(at);
    for (; k + 4 <= s.n; k += 4)
    {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(bend + k), glide);
        if constexpr (OnPitch)
            a = _mm_mul_ps(a, _mm_loadu_ps(lfo + k));
        const __m128 next = _mm_mul_ps(base, a);
        // A lane's flag drops when |next| is above FLT_MAX or is NaN (the comparison fails on
        // NaN); it is tested before the clamp, which would hide both.
        fine = _mm_and_ps(fine, _mm_cmple_ps(_mm_and_ps(next, magnitude), largestFinite));
        // A NaN product becomes highest here, as it does in the one-by-one loop.
        const __m128 step = _mm_min_ps(next, highest); // next < highest ? next : highest
        _mm_storeu_ps(steps + k, step);
        low = _mm_min_ps(low, step);
        high = _mm_max_ps(high, step);
        // Two sums per vector, then the position before them.
        __m128d d0 = _mm_cvtps_pd(step);
        __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(step, step));
        // Pairwise sums turn [s0, s1] into [s0, s0 + s1]. With carry 10 and steps 1, 2, 3, 4 the
        // stored positions are 11, 13, 16, 20 and carry ends at 20.
        d0 = _mm_add_pd(d0, _mm_unpacklo_pd(zero, d0));
        d1 = _mm_add_pd(d1, _mm_unpacklo_pd(zero, d1));
        d0 = _mm_add_pd(d0, carry);
        // The high lane, the position after the pair, carries into the next pair and the next
        // vector.
        carry = _mm_unpackhi_pd(d0, d0);
        d1 = _mm_add_pd(d1, carry);
        carry = _mm_unpackhi_pd(d1, d1);
        _mm_storeu_pd(positions + k + 1, d0);
        _mm_storeu_pd(positions + k + 3, d1);
    }
    if (k > 0)
    {
        alignas(16) float lows[4], highs[4];
        _mm_store_ps(lows, low);
        _mm_store_ps(highs, high);
        for (int j = 0; j < 4; ++j)
        {
            smallest = std::fmin(smallest, lows[j]);
            largest = std::fmax(largest, highs[j]);
        }
        finite = _mm_movemask_ps(fine) == 0xF;
        // The one-by-one tail continues from the last vector position.
        at = _mm_cvtsd_f64(carry);
    }
#endif
    for (; k < s.n; ++k)
    {
        float a = bend[k] * s.glide;
        if constexpr (OnPitch)
            a = a * lfo[k];
        const float next = s.base * a;
        // This is the same test as the vector lanes' flag, so both parts agree on what counts as
        // finite.
        finite = finite && std::fabs(next) <= FLT_MAX;
        const float step = next < s.highest ? next : s.highest;
        steps[k] = step;
        smallest = std::fmin(smallest, step);
        largest = std::fmax(largest, step);
        at += static_cast<double>(step);
        positions[k + 1] = at;
    }
    return { smallest, largest, finite };
}

} // namespace

ModulatedRange modulatedStepsSse2(const ModulatedSteps& run)
{
    return run.lfo != nullptr ? stepsSse2<true>(run) : stepsSse2<false>(run);
}

} // namespace voice_kernel
