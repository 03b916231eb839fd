#pragma once
// Uniformly partitioned convolver with no added delay. The response is cut
// into partitions of one block; every output sample is available in the call
// that brings its input.
//
// Each block's output is split in two: what earlier blocks contribute is
// computed once per block in the frequency domain (all older partitions plus
// the spill of the previous block through the first partition), and what the
// current block contributes through the first partition is computed sample by
// sample in the time domain, so a partial call costs a short dot product
// instead of a transform pair. A call that brings a whole block at once takes
// the first partition through the transforms as well.
#include "effects/convolution/ComplexBlock.h"
#include "effects/convolution/ConvolverBuffer.h"
#include "effects/convolution/R4Fft.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fftconvolver
{

class Convolver
{
public:
    Convolver() = default;
    virtual ~Convolver();
    Convolver(const Convolver&) = delete;
    Convolver& operator=(const Convolver&) = delete;

    // Prepares for `ir` (length irLength) in partitions of the smallest power
    // of two >= blockSize. Trailing samples below 1e-6 in magnitude are
    // dropped; a response that is silent after that leaves the convolver empty
    // (it outputs zeros). Returns false only for a block size of 0 or one too
    // large to transform, leaving the convolver empty. Allocates.
    bool init(std::uint64_t blockSize, const float* ir, std::uint64_t irLength);

    // Convolves n samples; input and output may be the same array. Does not
    // allocate.
    void process(const float* input, float* output, std::uint64_t n);

    // Returns to the empty state and frees everything.
    void reset();

    // Silences the convolver: forgets all past input but keeps the response.
    // Does not allocate.
    void clearState();

    std::uint64_t getBlockSize() const { return blockSize; }
    std::uint64_t getPartCount() const { return partCount; }
    bool isEmpty() const { return partCount == 0; }

private:
    void processWholeBlock(const float* input, float* output);
    void transformInputBlock();
    void finishBlock();

    std::uint64_t blockSize = 0;
    std::uint64_t fftSize = 0;
    std::uint64_t partCount = 0;
    std::uint64_t spectrumSize = 0;
    // Spectra of the last partCount input blocks; a ring that runs backwards,
    // so entry newestIndex + i holds the block i blocks older.
    std::vector<std::unique_ptr<ComplexBlock>> inputSpectra;
    std::vector<std::unique_ptr<ComplexBlock>> irSpectra;
    Buffer<float> timeBuffer;
    audiofft::R4Fft fftEngine;
    audiofft::FFTAbstract& fft = fftEngine;
    // Older partitions times older input blocks, for the current block.
    ComplexBlock olderPartsSum;
    ComplexBlock blockSpectrum;
    // Output of the current block that comes from input before it.
    Buffer<float> pastOutput;
    std::uint64_t newestIndex = 0;
    Buffer<float> inputBlock;
    std::uint64_t inputFill = 0;
    // First partition of the response, reversed, for the time-domain part.
    Buffer<float> reversedHead;
};

} // namespace fftconvolver
