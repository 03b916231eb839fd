#pragma once
// AVX2 forms of the convolvers' inner loops, for processors that have it
// (base/MSimdForm.h). Each gives the same bits as its SSE2 form: element-wise
// loops round the same way at any width, and the dot product keeps the same
// sixteen partial sums and the same order of their reduction.
#include <cstdint>

namespace fftconvolver::avx2
{

// Whether this build has these forms at all.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
constexpr bool built = true;
#else
constexpr bool built = false;
#endif

void multiplyAccumulateSpectra(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
    const float* bIm, std::uint64_t n);
float dotProduct(const float* a, const float* b, std::uint64_t n);

} // namespace fftconvolver::avx2
