/*
 * Splits the convolvers' inner loops between portable code and AVX2. The multiply-accumulate and
 * the dot product use the AVX2 forms when the build has them and activeSimdForm() picks AVX2, and
 * otherwise run here in scalar or SSE2 code. The element-wise adds are always scalar. The if
 * constexpr around each dispatch removes the AVX2 call from builds that lack it.
 */
#include "effects/convolution/ComplexBlockArithmetic.h"

#include "effects/convolution/ComplexBlockArithmeticAvx2.h"
#include "base/MSimdForm.h"

#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMO_CONV_SSE 1
#endif

namespace fftconvolver
{

namespace
{

bool useAvx2()
{
    // Both tests are needed: built says the code exists in this binary, and the run-time form
    // chooses whether to use it.
    return avx2::built && activeSimdForm() == MSimdForm::avx2;
}

} // namespace

void multiplyAccumulateSpectra(
    float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe, const float* bIm, std::uint64_t n)
{
    if constexpr (avx2::built)
    {
        if (useAvx2())
        {
            avx2::multiplyAccumulateSpectra(accRe, accIm, aRe, aIm, bRe, bIm, n);
            return;
        }
    }
    // Complex product per element: (ar + i ai)(br + i bi) = (ar br - ai bi) + i(ar bi + ai br).
    // For example, a = 1 + 2i and b = 3 + 4i add -5 + 10i to acc.
    const std::size_t count = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < count; ++k)
    {
        const float re = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        const float im = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        accRe[k] += re;
        accIm[k] += im;
    }
}

void multiplyAccumulateSpectra(ComplexBlock& acc, const ComplexBlock& a, const ComplexBlock& b)
{
    // The length comes from acc.size alone, so a and b must hold at least that many values.
    multiplyAccumulateSpectra(
        acc.re.getData(), acc.im.getData(), a.re.getData(), a.im.getData(), b.re.getData(), b.im.getData(), acc.size);
}

void addArrays(float* out, const float* a, const float* b, std::uint64_t n)
{
    const std::size_t count = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < count; ++k)
        out[k] = a[k] + b[k];
}

void addAlternating(float* out, const float* a, const float* b, std::uint64_t n)
{
    const std::size_t count = static_cast<std::size_t>(n);
    std::size_t k = 0;
    // Even indices add and odd ones subtract. For n = 5, k takes 0 and 2 here, and index 4 is
    // added after the loop.
    for (; k + 1 < count; k += 2)
    {
        out[k] = a[k] + b[k];
        out[k + 1] = a[k + 1] - b[k + 1];
    }
    if (k < count)
        out[k] = a[k] + b[k];
}

float dotProduct(const float* a, const float* b, std::uint64_t n)
{
    if constexpr (avx2::built)
    {
        // Below 16 elements both forms do only the four-wide and scalar loops, so this path gives
        // the same sum.
        if (n >= 16 && useAvx2())
            return avx2::dotProduct(a, b, n);
    }
    const std::size_t count = static_cast<std::size_t>(n);
    std::size_t k = 0;
#if LUMO_CONV_SSE
    // Four independent vector sums keep the adds from waiting on each other.
    __m128 s0 = _mm_setzero_ps();
    __m128 s1 = _mm_setzero_ps();
    __m128 s2 = _mm_setzero_ps();
    __m128 s3 = _mm_setzero_ps();
    for (; k + 16 <= count; k += 16)
    {
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + k), _mm_loadu_ps(b + k)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(a + k + 4), _mm_loadu_ps(b + k + 4)));
        s2 = _mm_add_ps(s2, _mm_mul_ps(_mm_loadu_ps(a + k + 8), _mm_loadu_ps(b + k + 8)));
        s3 = _mm_add_ps(s3, _mm_mul_ps(_mm_loadu_ps(a + k + 12), _mm_loadu_ps(b + k + 12)));
    }
    // Leftover groups of four go into s0 alone. For n = 23 there is one 16-element pass, one
    // four-element pass at k = 16, and three scalar terms.
    for (; k + 4 <= count; k += 4)
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(a + k), _mm_loadu_ps(b + k)));
    const __m128 s = _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, s);
    // The lanes are always reduced in this order, and the AVX2 form keeps it so its bits match.
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    // Without SSE2 the sum runs in sequence, and its rounding may differ from the vector forms.
    float sum = 0.0f;
#endif
    for (; k < count; ++k)
        sum += a[k] * b[k];
    return sum;
}

} // namespace fftconvolver
