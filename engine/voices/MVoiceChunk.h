#pragma once
// A chunk of one voice's samples, interpolated and mixed into an output pair
// in one pass, in the vector form the CPU runs best (base/MSimdForm.h).
//
// Sample k reads frames i - 1 .. i + 2 around its read position, i the whole
// part, at x = the fraction as a float (the frame i itself where x is 0), and
// adds frame x level x gain x master gain x pan to the output, per channel, in
// that order. Each form performs the same single-precision operations in the
// same order lane by lane as interpolateSample (voices/MInterpolation.h) and
// the voice's own sample step, so every output is the float that the sample
// by sample path gives, in every form. No fused multiply-add.
#include "base/MSimdForm.h"

#include <cstdint>

namespace voice_kernel
{

// Positions and levels are padded up to a multiple of this many entries.
constexpr int32_t kChunkLanes = 8;
// Read positions stay below firstFrame + this (frames are indexed in 32 bits).
constexpr int64_t kChunkFrameLimit = (int64_t { 1 } << 31) - 4;

template<typename Sample> struct VoiceChunk
{
    // Frame firstFrame of the read coordinate is at base (C samples a frame).
    const Sample* base;
    double firstFrame;
    // n read positions (frames of the read coordinate), each at least
    // firstFrame + 1 and below firstFrame + kChunkFrameLimit, with frames i - 1 .. i + 2
    // readable; entries n up to the next multiple of kChunkLanes repeat valid
    // positions.
    const double* positions;
    // Per-sample levels (steady: the one level all samples share).
    const float* levels;
    float steadyLevel;
    float gainLeft;
    float gainRight;
    // The run's per-sample values and outputs, from the chunk's first sample.
    const float* master;
    const float* panLeft;
    const float* panRight;
    float* outLeft;
    float* outRight;
    int32_t n;
};

// The two forms; instances for Kind 0..2, int16_t and float, 1 and 2 channels.
template<int Kind, typename Sample, int C, bool Steady> void renderChunkSse2(const VoiceChunk<Sample>& chunk);
template<int Kind, typename Sample, int C, bool Steady> void renderChunkAvx2(const VoiceChunk<Sample>& chunk);

template<int Kind, typename Sample, int C, bool Steady>
inline void renderChunk(const VoiceChunk<Sample>& chunk, MSimdForm form)
{
    if (form == MSimdForm::avx2)
        renderChunkAvx2<Kind, Sample, C, Steady>(chunk);
    else
        renderChunkSse2<Kind, Sample, C, Steady>(chunk);
}

} // namespace voice_kernel
