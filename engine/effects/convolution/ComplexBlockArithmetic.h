#pragma once
// Element-wise arithmetic over float arrays of equal length, for the
// convolvers' frequency- and time-domain inner loops.
#include "effects/convolution/ComplexBlock.h"

#include <cstdint>

namespace fftconvolver
{

// acc += a * b, complex, element by element.
void multiplyAccumulateSpectra(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
    const float* bIm, std::uint64_t n);
// Same over whole blocks; the accumulator's size gives the length.
void multiplyAccumulateSpectra(ComplexBlock& acc, const ComplexBlock& a, const ComplexBlock& b);

// out[k] = a[k] + b[k]; out may be a or b.
void addArrays(float* out, const float* a, const float* b, std::uint64_t n);

// out[k] = a[k] + (-1)^k * b[k]. Multiplying a spectrum of size N by (-1)^k
// rotates its signal by N/2 samples.
void addAlternating(float* out, const float* a, const float* b, std::uint64_t n);

// sum of a[k] * b[k].
float dotProduct(const float* a, const float* b, std::uint64_t n);

} // namespace fftconvolver
