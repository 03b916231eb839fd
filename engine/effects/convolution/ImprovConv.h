#pragma once
// Three-stage convolver for long responses with no added delay: a head stage
// with small blocks over the first 4,096 samples of the response, a middle
// stage with small blocks over the next 4,096, whose results are added one
// 4,096-sample block later, and a tail stage with large blocks over the rest,
// whose results are added two blocks later.
#include "effects/convolution/Convolver.h"
#include "effects/convolution/ConvolverBuffer.h"

#include <cstdint>

namespace fftconvolver
{

class ImprovConv
{
public:
    ImprovConv() = default;
    virtual ~ImprovConv();
    ImprovConv(const ImprovConv&) = delete;
    ImprovConv& operator=(const ImprovConv&) = delete;

    // Prepares for the whole response; trailing samples below 1e-6 are
    // dropped, and a silent response leaves every stage empty (zeros out).
    // Allocates. Always succeeds.
    bool init(const float* ir, std::uint64_t irLength);

    // One sample; input and output may be the same location.
    void process(const float* input, float* output);
    // n samples, the same as n one-sample calls; input and output may be the
    // same array.
    void process(const float* input, float* output, std::uint64_t n);

    // Returns to the empty state and frees everything.
    void reset();

    // Forgets all past input, so nothing played before comes back, and keeps
    // the response. Does not allocate.
    void clearState();

    static constexpr std::uint64_t requestedHeadBlockSize = 128;
    static constexpr std::uint64_t requestedTailBlockSize = 4096;

protected:
    // Runs the tail stage over tailStageInput into tailOutput. Synchronous
    // here; a subclass may hand it to another thread.
    virtual void runTailStage();
    // Waits for a run of the tail stage to end.
    virtual void finishTailStage();

    std::uint64_t headBlockSize = 0;
    std::uint64_t tailBlockSize = 0;
    Convolver headStage;
    Convolver middleStage;
    Buffer<float> middleOutput;
    Buffer<float> middleReady;
    Convolver tailStage;
    Buffer<float> tailOutput;
    Buffer<float> tailReady;
    Buffer<float> tailInput;
    std::uint64_t tailInputFill = 0;
    std::uint64_t readyPosition = 0;
    Buffer<float> tailStageInput;
};

} // namespace fftconvolver
