/*
 * Renders an instrument offline into growing per-channel buffers. render splits a length into
 * blocks of at most the configured size. Each block is rendered into scratch buffers through a
 * pointer array, appended to the output, and then, if asked, waited on until the streaming worker
 * has no pending requests.
 */
#include "EngineRender.h"

#include "MInstrument.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fixtures
{

bool waitForStreams(MInstrument& instrument, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polled every 50 microseconds; gives false once the time-out passes with requests still
    // pending.
    while (instrument.streamRequestsPending())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

EngineRenderer::EngineRenderer(MInstrument& instrument, int channels, int blockFrames)
    : inst(instrument)
    , block(std::max(1, blockFrames))
    , out(static_cast<size_t>(channels))
    , scratch(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)))
    , pointers(static_cast<size_t>(channels))
{
}

void EngineRenderer::clear()
{
    for (auto& c : out)
        c.clear();
}

void EngineRenderer::renderBlock(int frames, bool waitForStreaming)
{
    for (auto& s : scratch)
        if (s.size() < static_cast<size_t>(frames))
            s.resize(static_cast<size_t>(frames));
    // The pointers are refreshed on every call, since the resize above may move a scratch buffer's
    // data.
    for (size_t c = 0; c < scratch.size(); ++c)
        pointers[c] = scratch[c].data();
    inst.render(pointers.data(), static_cast<int32_t>(pointers.size()), frames);
    for (size_t c = 0; c < scratch.size(); ++c)
        out[c].insert(out[c].end(), scratch[c].begin(), scratch[c].begin() + std::max(0, frames));
    if (waitForStreaming)
        waitForStreams(inst);
}

void EngineRenderer::render(int64_t frames, bool waitForStreaming)
{
    while (frames > 0)
    {
        // For example, 600 frames with a block of 256 render as 256, 256 and 88.
        const int n = static_cast<int>(std::min<int64_t>(frames, block));
        renderBlock(n, waitForStreaming);
        frames -= n;
    }
}

} // namespace fixtures
