/*
 * Splits one response among three Convolvers: the head takes its first tailBlockSize samples, the
 * middle the next tailBlockSize, and the tail the rest. Input is gathered in tailInput over one
 * large block. The middle stage runs on each finished small block, and its whole result becomes
 * middleReady when the large block ends, so it is heard one large block later. The tail stage runs
 * on a copy of each full large block, and its result is swapped into tailReady only at the end of
 * the following block, so it lands two blocks later. tailInputFill and readyPosition advance
 * together and wrap at every large block.
 */
#include "effects/convolution/ImprovConv.h"

#include "effects/convolution/ComplexBlockArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fftconvolver
{
namespace
{

std::uint64_t nextPowerOfTwo(std::uint64_t n)
{
    std::uint64_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

ImprovConv::~ImprovConv()
{
    reset();
}

bool ImprovConv::init(const float* ir, std::uint64_t irLength)
{
    reset();
    // A null response counts as empty. Trimming uses the same threshold as Convolver.
    std::uint64_t length = ir != nullptr ? irLength : 0;
    while (length > 0 && std::fabs(ir[length - 1]) < 1e-6f)
        --length;
    if (length == 0)
        return true;

    headBlockSize = nextPowerOfTwo(requestedHeadBlockSize);
    tailBlockSize = nextPowerOfTwo(requestedTailBlockSize);

    // For a 10,000-sample response the head gets samples 0-4095, the middle 4096-8191, and the
    // tail 8192-9999.
    headStage.init(headBlockSize, ir, std::min(length, tailBlockSize));
    if (length > tailBlockSize)
    {
        middleStage.init(headBlockSize, ir + tailBlockSize, std::min(tailBlockSize, length - tailBlockSize));
        middleOutput.resize(tailBlockSize);
        middleReady.resize(tailBlockSize);
    }
    if (length > 2 * tailBlockSize)
    {
        tailStage.init(tailBlockSize, ir + 2 * tailBlockSize, length - 2 * tailBlockSize);
        tailOutput.resize(tailBlockSize);
        tailReady.resize(tailBlockSize);
        tailStageInput.resize(tailBlockSize);
    }
    // An allocated tailInput marks multi-stage mode, and process() tests it to choose its path.
    if (!middleReady.isEmpty() || !tailReady.isEmpty())
        tailInput.resize(tailBlockSize);
    tailInputFill = 0;
    readyPosition = 0;
    return true;
}

void ImprovConv::reset()
{
    headBlockSize = 0;
    tailBlockSize = 0;
    headStage.reset();
    middleStage.reset();
    tailStage.reset();
    middleOutput.clear();
    middleReady.clear();
    tailOutput.clear();
    tailReady.clear();
    tailInput.clear();
    tailStageInput.clear();
    tailInputFill = 0;
    readyPosition = 0;
}

void ImprovConv::clearState()
{
    // Any pending tail run must end before the buffers it writes are zeroed.
    finishTailStage();
    headStage.clearState();
    middleStage.clearState();
    tailStage.clearState();
    middleOutput.setZero();
    middleReady.setZero();
    tailOutput.setZero();
    tailReady.setZero();
    tailInput.setZero();
    tailStageInput.setZero();
    tailInputFill = 0;
    readyPosition = 0;
}

void ImprovConv::process(const float* input, float* output)
{
    process(input, output, 1);
}

void ImprovConv::process(const float* input, float* output, std::uint64_t n)
{
    // The response fits in the head stage, so no other stage runs.
    if (tailInput.isEmpty())
    {
        headStage.process(input, output, n);
        return;
    }
    const bool middleInUse = !middleReady.isEmpty();
    const bool tailInUse = !tailReady.isEmpty();
    while (n > 0)
    {
        // Up to the next small-block boundary, where the middle stage runs.
        const std::uint64_t k = std::min(n, headBlockSize - tailInputFill % headBlockSize);
        // The later stages take the input, not the output being formed.
        std::memcpy(tailInput.getData() + tailInputFill, input, static_cast<std::size_t>(k) * sizeof(float));
        headStage.process(input, output, k);
        if (middleInUse)
            addArrays(output, output, middleReady.getData() + readyPosition, k);
        if (tailInUse)
            addArrays(output, output, tailReady.getData() + readyPosition, k);
        readyPosition += k;
        tailInputFill += k;
        input += k;
        output += k;
        n -= k;

        if (middleInUse && tailInputFill % headBlockSize == 0)
        {
            const std::uint64_t start = tailInputFill - headBlockSize;
            // Processes only the small block just completed, into the same place in middleOutput.
            middleStage.process(tailInput.getData() + start, middleOutput.getData() + start, headBlockSize);
            if (tailInputFill == tailBlockSize)
                middleReady.swap(middleOutput);
        }
        if (tailInUse && tailInputFill == tailBlockSize)
        {
            // tailOutput holds the previous large block's result, which plays during the next
            // block, two blocks after its input.
            finishTailStage();
            tailReady.swap(tailOutput);
            // A separate copy lets tailInput refill while the tail stage reads its own input.
            std::memcpy(
                tailStageInput.getData(), tailInput.getData(), static_cast<std::size_t>(tailBlockSize) * sizeof(float));
            runTailStage();
        }
        if (tailInputFill == tailBlockSize)
        {
            tailInputFill = 0;
            readyPosition = 0;
        }
    }
}

void ImprovConv::runTailStage()
{
    tailStage.process(tailStageInput.getData(), tailOutput.getData(), tailBlockSize);
}

// runTailStage is synchronous here, so there is never a run to wait for.
void ImprovConv::finishTailStage() { }

} // namespace fftconvolver
