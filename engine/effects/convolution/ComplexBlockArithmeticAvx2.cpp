// Only the functions here are compiled for AVX2 (by their target attribute).
#include "effects/convolution/ComplexBlockArithmeticAvx2.h"

#include <cstddef>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#define LUMO_AVX2 __attribute__((target("avx2")))

namespace fftconvolver::avx2
{

// Eight complex products per pass, each computed with the scalar formula, so every element rounds
// as the scalar loop does. The last n mod 8 elements are done one at a time.
LUMO_AVX2 void multiplyAccumulateSpectra(
    float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe, const float* bIm, std::uint64_t n)
{
    const std::size_t count = static_cast<std::size_t>(n);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const __m256 ar = _mm256_loadu_ps(aRe + k);
        const __m256 ai = _mm256_loadu_ps(aIm + k);
        const __m256 br = _mm256_loadu_ps(bRe + k);
        const __m256 bi = _mm256_loadu_ps(bIm + k);
        const __m256 re = _mm256_sub_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi));
        const __m256 im = _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br));
        _mm256_storeu_ps(accRe + k, _mm256_add_ps(_mm256_loadu_ps(accRe + k), re));
        _mm256_storeu_ps(accIm + k, _mm256_add_ps(_mm256_loadu_ps(accIm + k), im));
    }
    for (; k < count; ++k)
    {
        const float re = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        const float im = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        accRe[k] += re;
        accIm[k] += im;
    }
}

LUMO_AVX2 float dotProduct(const float* a, const float* b, std::uint64_t n)
{
    const std::size_t count = static_cast<std::size_t>(n);
    std::size_t k = 0;
    // Lanes 0-7 of s01 and s23 are the SSE2 form's s0, s1 and s2, s3.
    __m256 s01 = _mm256_setzero_ps();
    __m256 s23 = _mm256_setzero_ps();
    // The low lanes of s01 add a[k..k+3] products as the SSE2 s0 does, and its high lanes add
    // k+4..k+7 as s1 does. s23 does the same for s2 and s3.
    for (; k + 16 <= count; k += 16)
    {
        s01 = _mm256_add_ps(s01, _mm256_mul_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k)));
        s23 = _mm256_add_ps(s23, _mm256_mul_ps(_mm256_loadu_ps(a + k + 8), _mm256_loadu_ps(b + k + 8)));
    }
    // The four-element tail keeps adding into the low half of s01, just as the SSE2 form adds its
    // leftover groups into s0.
    __m128 s0 = _mm256_castps256_ps128(s01);
    for (; k + 4 <= count; k += 4)
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + k), _mm_loadu_ps(b + k)));
    const __m128 s1 = _mm256_extractf128_ps(s01, 1);
    const __m128 s2 = _mm256_castps256_ps128(s23);
    const __m128 s3 = _mm256_extractf128_ps(s23, 1);
    const __m128 s = _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3));
    // (l0 + l1) + (l2 + l3), without going through memory.
    const __m128 pairs = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
    float sum = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
    // The scalar remainder is added last, after the vector sums, in the same order as the SSE2
    // form.
    for (; k < count; ++k)
        sum += a[k] * b[k];
    return sum;
}

} // namespace fftconvolver::avx2

#endif
