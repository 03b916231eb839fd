#pragma once
// Which vector instructions the transforms and the convolvers' inner loops
// use: AVX2 where the processor has it, SSE2 otherwise. Both forms compute
// the same operations in the same order, so their results are identical.
#include <cstdint>

namespace audiofft
{

enum class SimdForm : std::int32_t
{
    sse2,
    avx2
};

// Whether the processor (and the system, which must save its registers) offers AVX2.
bool processorHasAvx2();

// The form in use: the forced one if any, else the best the processor offers.
SimdForm activeSimdForm();

// For tests and benchmarks: uses `form` from now on, AVX2 only where the
// processor has it (SSE2 otherwise). Returns the form now in use.
SimdForm forceSimdForm(SimdForm form);

// Back to the processor's own choice.
void releaseSimdForm();

} // namespace audiofft
