#pragma once
// The two forms of the real FFT's passes (SSE2 and AVX2), as R4Fft calls them.
#include <cstdint>

namespace audiofft::kernels
{

// What one transform size needs: the published routine's tables and the
// bit-reversal permutation of the n/2 complex positions (an involution).
struct Tables
{
    int n = 0;
    const double* twiddles = nullptr; // n/4 entries
    const double* cosines = nullptr; // n/4 entries
    const std::uint32_t* permutation = nullptr; // n/2 entries
    double* work = nullptr; // n entries
};

// Sizes from 8 on.
void forwardSse2(const Tables& t, const float* input, float* re, float* im);
void inverseSse2(const Tables& t, float* output, const float* re, const float* im);

// Sizes from 16 on, on processors with AVX2 only.
void forwardAvx2(const Tables& t, const float* input, float* re, float* im);
void inverseAvx2(const Tables& t, float* output, const float* re, const float* im);
constexpr int smallestAvx2Size = 16;

} // namespace audiofft::kernels
