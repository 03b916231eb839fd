#pragma once
// Non-redundant half of the spectrum of one real block: `size` complex values
// as separate real and imaginary arrays.
#include "effects/convolution/ConvolverBuffer.h"

#include <cstdint>

namespace fftconvolver
{

class ComplexBlock
{
public:
    ComplexBlock() = default;
    explicit ComplexBlock(std::uint64_t n) { resize(n); }

    // Sets the size and zeroes both parts.
    void resize(std::uint64_t n)
    {
        size = n;
        re.resize(n);
        im.resize(n);
    }

    void setZero()
    {
        re.setZero();
        im.setZero();
    }

    void clear()
    {
        size = 0;
        re.clear();
        im.clear();
    }

    std::uint64_t size = 0;
    Buffer<float> re;
    Buffer<float> im;
};

} // namespace fftconvolver
