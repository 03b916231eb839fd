#pragma once
// Interface of the real-input transforms the convolvers use. A spectrum of a
// size-N signal is N/2 + 1 complex values held as separate real and imaginary
// arrays; the inverse undoes the forward transform including its scaling.
#include <cstdint>

namespace audiofft
{

class FFTAbstract
{
public:
    virtual ~FFTAbstract() = default;

    // Prepares tables and work memory for transforms of `size` real samples
    // (a power of two, at least 4; 0 releases everything). The only call that
    // allocates.
    virtual void init(std::uint64_t size) = 0;

    // Unscaled forward transform: re/im[k] = sum_j x[j] * e^(-2*pi*i*j*k/N),
    // k = 0..N/2.
    virtual void fft(const float* input, float* re, float* im) = 0;

    // Inverse of fft(); im[0] and im[N/2] are ignored.
    virtual void ifft(float* output, const float* re, const float* im) = 0;
};

} // namespace audiofft
