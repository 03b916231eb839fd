// The AVX2 form of a run of modulated steps (voices/MModulatedSteps.h): eight
// increments and their sums at a time, the last few in the SSE2 form.
//
// Only this file (and the voice chunk's) is compiled for AVX2. It includes no
// header with inline code of its own, and keeps its helpers in an unnamed
// namespace, so no AVX2 copy of a shared function can stand in for another
// file's at link time.
#include "voices/MModulatedSteps.h"

#include <cfloat>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

namespace voice_kernel
{
namespace
{

// Running sums of four: x0, x0 + x1, x0 + x1 + x2, x0 + x1 + x2 + x3.
inline __m256d runningSums(__m256d x)
{
    x = _mm256_add_pd(x, _mm256_blend_pd(_mm256_permute4x64_pd(x, _MM_SHUFFLE(2, 1, 0, 0)), _mm256_setzero_pd(), 0x1));
    return _mm256_add_pd(x, _mm256_permute2f128_pd(x, x, 0x08));
}

inline float lowest(__m256 v)
{
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_min_ss(m, _mm_shuffle_ps(m, m, 1)));
}

inline float highestOf(__m256 v)
{
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_max_ss(m, _mm_shuffle_ps(m, m, 1)));
}

template<bool OnPitch> ModulatedRange stepsAvx2(const ModulatedSteps& s)
{
    const __m256 glide = _mm256_set1_ps(s.glide);
    const __m256 base = _mm256_set1_ps(s.base);
    const __m256 highest = _mm256_set1_ps(s.highest);
    const __m256 largestFinite = _mm256_set1_ps(FLT_MAX);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 low = _mm256_set1_ps(__builtin_inff());
    __m256 high = _mm256_set1_ps(-__builtin_inff());
    __m256 fine = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    __m256d carry = _mm256_set1_pd(s.start);
    s.positions[0] = s.start;
    int32_t k = 0;
    for (; k + 8 <= s.n; k += 8)
    {
        __m256 a = _mm256_mul_ps(_mm256_loadu_ps(s.bend + k), glide);
        if constexpr (OnPitch)
            a = _mm256_mul_ps(a, _mm256_loadu_ps(s.lfo + k));
        const __m256 next = _mm256_mul_ps(base, a);
        fine = _mm256_and_ps(fine, _mm256_cmp_ps(_mm256_and_ps(next, magnitude), largestFinite, _CMP_LE_OQ));
        const __m256 step = _mm256_min_ps(next, highest); // next < highest ? next : highest
        _mm256_storeu_ps(s.steps + k, step);
        low = _mm256_min_ps(low, step);
        high = _mm256_max_ps(high, step);
        // The eight running sums, then the position before them.
        const __m256d d0 = runningSums(_mm256_cvtps_pd(_mm256_castps256_ps128(step)));
        __m256d d1 = runningSums(_mm256_cvtps_pd(_mm256_extractf128_ps(step, 1)));
        d1 = _mm256_add_pd(d1, _mm256_permute4x64_pd(d0, _MM_SHUFFLE(3, 3, 3, 3)));
        _mm256_storeu_pd(s.positions + k + 1, _mm256_add_pd(d0, carry));
        _mm256_storeu_pd(s.positions + k + 5, _mm256_add_pd(d1, carry));
        carry = _mm256_add_pd(carry, _mm256_permute4x64_pd(d1, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    ModulatedRange range { __builtin_inff(), -__builtin_inff(), true };
    if (k > 0)
        range = { lowest(low), highestOf(high), _mm256_movemask_ps(fine) == 0xFF };
    if (k < s.n)
    {
        const ModulatedSteps rest { s.bend + k, OnPitch ? s.lfo + k : nullptr, s.glide, s.base, s.highest,
            s.positions[k], s.n - k, s.steps + k, s.positions + k };
        const ModulatedRange last = modulatedStepsSse2(rest);
        range.smallest = last.smallest < range.smallest ? last.smallest : range.smallest;
        range.largest = last.largest > range.largest ? last.largest : range.largest;
        range.finite = range.finite && last.finite;
    }
    return range;
}

} // namespace

ModulatedRange modulatedStepsAvx2(const ModulatedSteps& run)
{
    return run.lfo != nullptr ? stepsAvx2<true>(run) : stepsAvx2<false>(run);
}

} // namespace voice_kernel

#else // no AVX2 form on this architecture: the form is never chosen

namespace voice_kernel
{
ModulatedRange modulatedStepsAvx2(const ModulatedSteps& run)
{
    return modulatedStepsSse2(run);
}
} // namespace voice_kernel

#endif
