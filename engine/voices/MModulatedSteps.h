#pragma once
// A run of a voice's samples under a pitch that moves every sample (the LFO):
// each sample's increment, the single-precision product the voice's own step
// forms (bend x glide, x the LFO's ratio where it is on the pitch, times the
// base ratio, at most the highest ratio), and the read positions they lead to,
// in the vector form the CPU runs best (base/MSimdForm.h).
//
// The positions are sums of the increments formed in another order than one
// addition after the other (vector prefix sums). They have the bits of the
// one-by-one additions only where every such sum is exact: the caller checks
// that with the smallest and largest increment (voices/MPositionSteps.h,
// sumsExact) and otherwise adds one by one. No fused multiply-add.
#include <cstdint>

namespace voice_kernel
{

struct ModulatedSteps
{
    // Per sample of the run: the bend ratio and the LFO's pitch ratio (none
    // where the LFO is not on the pitch).
    const float* bend;
    const float* lfo;
    float glide;
    float base;
    float highest;
    // The read position before the first sample.
    double start;
    int32_t n;
    // n increments; n + 1 positions: position k is the start plus the first k
    // increments.
    float* steps;
    double* positions;
};

// The smallest and largest increment (meaningful where all are finite), and
// whether every product was finite.
struct ModulatedRange
{
    float smallest;
    float largest;
    bool finite;
};

ModulatedRange modulatedStepsSse2(const ModulatedSteps& run);
ModulatedRange modulatedStepsAvx2(const ModulatedSteps& run);

} // namespace voice_kernel
