#include "effects/convolution/Convolver.h"

#include "effects/convolution/ComplexBlockArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fftconvolver
{
namespace
{

constexpr float silenceThreshold = 1e-6f;
// Largest partition whose doubled transform size the FFT still handles.
constexpr std::uint64_t maxBlockSize = std::uint64_t { 1 } << 29;

std::uint64_t trimmedLength(const float* ir, std::uint64_t length)
{
    if (ir == nullptr)
        return 0;
    while (length > 0 && std::fabs(ir[length - 1]) < silenceThreshold)
        --length;
    return length;
}

} // namespace

Convolver::~Convolver()
{
    reset();
}

bool Convolver::init(std::uint64_t requestedBlockSize, const float* ir, std::uint64_t irLength)
{
    reset();
    if (requestedBlockSize == 0 || requestedBlockSize > maxBlockSize)
        return false;
    const std::uint64_t length = trimmedLength(ir, irLength);
    if (length == 0)
        return true;

    blockSize = 1;
    while (blockSize < requestedBlockSize)
        blockSize *= 2;
    fftSize = 2 * blockSize;
    // Exact integer ceiling: a float quotient would drop the last partition
    // of responses longer than 2^24 samples.
    partCount = (length + blockSize - 1) / blockSize;
    spectrumSize = fftSize / 2 + 1;

    fft.init(fftSize);
    timeBuffer.resize(fftSize);

    inputSpectra.reserve(partCount);
    irSpectra.reserve(partCount);
    for (std::uint64_t i = 0; i < partCount; ++i)
        inputSpectra.push_back(std::make_unique<ComplexBlock>(spectrumSize));

    float* time = timeBuffer.getData();
    for (std::uint64_t i = 0; i < partCount; ++i)
    {
        const std::uint64_t offset = i * blockSize;
        const std::uint64_t count = std::min(blockSize, length - offset);
        timeBuffer.setZero();
        std::memcpy(time, ir + offset, static_cast<std::size_t>(count) * sizeof(float));
        auto spectrum = std::make_unique<ComplexBlock>(spectrumSize);
        fft.fft(time, spectrum->re.getData(), spectrum->im.getData());
        irSpectra.push_back(std::move(spectrum));
    }

    reversedHead.resize(blockSize);
    const std::uint64_t headCount = std::min(blockSize, length);
    for (std::uint64_t k = 0; k < headCount; ++k)
        reversedHead[blockSize - 1 - k] = ir[k];

    olderPartsSum.resize(spectrumSize);
    blockSpectrum.resize(spectrumSize);
    pastOutput.resize(blockSize);
    inputBlock.resize(blockSize);
    timeBuffer.setZero();
    inputFill = 0;
    newestIndex = 0;
    return true;
}

void Convolver::reset()
{
    inputSpectra.clear();
    irSpectra.clear();
    blockSize = 0;
    fftSize = 0;
    partCount = 0;
    spectrumSize = 0;
    timeBuffer.clear();
    fft.init(0);
    olderPartsSum.clear();
    blockSpectrum.clear();
    pastOutput.clear();
    inputBlock.clear();
    reversedHead.clear();
    newestIndex = 0;
    inputFill = 0;
}

void Convolver::clearState()
{
    for (auto& spectrum : inputSpectra)
        spectrum->setZero();
    timeBuffer.setZero();
    olderPartsSum.setZero();
    blockSpectrum.setZero();
    pastOutput.setZero();
    inputBlock.setZero();
    newestIndex = 0;
    inputFill = 0;
}

void Convolver::process(const float* input, float* output, std::uint64_t n)
{
    if (partCount == 0)
    {
        if (n > 0)
            std::memset(output, 0, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }
    const float* head = reversedHead.getData();
    float* block = inputBlock.getData();
    const float* past = pastOutput.getData();
    while (n > 0)
    {
        if (inputFill == 0 && n >= blockSize)
        {
            processWholeBlock(input, output);
            input += blockSize;
            output += blockSize;
            n -= blockSize;
            continue;
        }
        const std::uint64_t k = std::min(n, blockSize - inputFill);
        // All k inputs are read before any output is written, for in-place use.
        std::memcpy(block + inputFill, input, static_cast<std::size_t>(k) * sizeof(float));
        for (std::uint64_t s = 0; s < k; ++s)
        {
            const std::uint64_t p = inputFill + s;
            // Current block through the first partition: sum of h[p - j] * x[j], j = 0..p.
            output[s] = past[p] + dotProduct(block, head + (blockSize - 1 - p), p + 1);
        }
        inputFill += k;
        input += k;
        output += k;
        n -= k;
        if (inputFill == blockSize)
        {
            transformInputBlock();
            // blockSpectrum := this block through the first partition plus the older ones.
            std::memcpy(blockSpectrum.re.getData(), olderPartsSum.re.getData(),
                static_cast<std::size_t>(spectrumSize) * sizeof(float));
            std::memcpy(blockSpectrum.im.getData(), olderPartsSum.im.getData(),
                static_cast<std::size_t>(spectrumSize) * sizeof(float));
            multiplyAccumulateSpectra(blockSpectrum, *inputSpectra[newestIndex], *irSpectra[0]);
            finishBlock();
        }
    }
}

void Convolver::processWholeBlock(const float* input, float* output)
{
    std::memcpy(inputBlock.getData(), input, static_cast<std::size_t>(blockSize) * sizeof(float));
    transformInputBlock();
    blockSpectrum.setZero();
    multiplyAccumulateSpectra(blockSpectrum, *inputSpectra[newestIndex], *irSpectra[0]);
    float* time = timeBuffer.getData();
    fft.ifft(time, blockSpectrum.re.getData(), blockSpectrum.im.getData());
    // The first half of the linear convolution of this block with the first
    // partition lands in this block; the second half is carried by finishBlock.
    addArrays(output, time, pastOutput.getData(), blockSize);
    addArrays(blockSpectrum.re.getData(), blockSpectrum.re.getData(), olderPartsSum.re.getData(), spectrumSize);
    addArrays(blockSpectrum.im.getData(), blockSpectrum.im.getData(), olderPartsSum.im.getData(), spectrumSize);
    finishBlock();
}

void Convolver::transformInputBlock()
{
    float* time = timeBuffer.getData();
    std::memcpy(time, inputBlock.getData(), static_cast<std::size_t>(blockSize) * sizeof(float));
    std::memset(time + blockSize, 0, static_cast<std::size_t>(blockSize) * sizeof(float));
    ComplexBlock& spectrum = *inputSpectra[newestIndex];
    fft.fft(time, spectrum.re.getData(), spectrum.im.getData());
}

// Called with blockSpectrum holding the spectrum of everything the block just
// completed produces (all partitions). Prepares the next block's past output:
// the second half of that spectrum's signal plus the first half of the next
// block's older-partition sum, from one inverse transform.
void Convolver::finishBlock()
{
    newestIndex = (newestIndex > 0 ? newestIndex : partCount) - 1;
    olderPartsSum.setZero();
    for (std::uint64_t i = 1; i < partCount; ++i)
        multiplyAccumulateSpectra(olderPartsSum, *irSpectra[i], *inputSpectra[(newestIndex + i) % partCount]);
    // (-1)^k shifts the completed block's signal by one block, so its second
    // half lands where the next block starts.
    addAlternating(blockSpectrum.re.getData(), olderPartsSum.re.getData(), blockSpectrum.re.getData(), spectrumSize);
    addAlternating(blockSpectrum.im.getData(), olderPartsSum.im.getData(), blockSpectrum.im.getData(), spectrumSize);
    float* time = timeBuffer.getData();
    fft.ifft(time, blockSpectrum.re.getData(), blockSpectrum.im.getData());
    std::memcpy(pastOutput.getData(), time, static_cast<std::size_t>(blockSize) * sizeof(float));
    inputBlock.setZero();
    inputFill = 0;
}

} // namespace fftconvolver
