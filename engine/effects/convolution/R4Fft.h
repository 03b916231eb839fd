#pragma once
// Radix-4 real FFT of power-of-two size, computed in double precision over
// single-precision inputs and outputs. Each object owns its tables and work
// array, so one object must not run two transforms at once. The transforms
// use AVX2 where the processor has it (base/MSimdForm.h), with the same results.
#include "effects/convolution/FFTAbstract.h"

#include <cstdint>
#include <vector>

namespace audiofft
{

class R4Fft final : public FFTAbstract
{
public:
    R4Fft() = default;
    ~R4Fft() override = default;
    R4Fft(const R4Fft&) = delete;
    R4Fft& operator=(const R4Fft&) = delete;

    void init(std::uint64_t size) override;
    void fft(const float* input, float* re, float* im) override;
    void ifft(float* output, const float* re, const float* im) override;

    std::uint64_t getSize() const { return size; }

private:
    std::uint64_t size = 0;
    // Integer work area: [0] twiddle count, [1] cosine count, then the
    // bit-reversal table, built once by init().
    std::vector<int> bitReversalTable;
    // Twiddle factors in the first N/4 entries, the real-transform cosine
    // table in the next N/4.
    std::vector<double> trigTable;
    std::vector<double> workBuffer;
    // Bit-reversed position of each of the N/2 complex values, so that the
    // permutation is a gather (forward) or scatter (inverse) folded into a pass.
    std::vector<std::uint32_t> permutation;
};

} // namespace audiofft
