/*
 * The seam's constructor and fill's two frame copies, one from the sample data and one within the
 * seam.
 */
#include "data/MLoopSeam.h"

#include <cstring>

// E.g. loop 100..1100 with 200 crossfade frames: crossfadeStart 900, kLead + 200 + kGuard seam
// frames, frame 0 at sample frame 900 - kLead.
MLoopSeam::MLoopSeam(bool use16Bit, int32_t channels, int64_t start, int64_t end, int64_t crossfadeFrames)
    : loopStart(start)
    , loopEnd(end)
    , crossfadeLength(crossfadeFrames)
    , crossfadeStart(end - crossfadeFrames)
    , frames(use16Bit, channels, kLead + crossfadeFrames + kGuard)
{
}

void MLoopSeam::copyFrame(const MSampleData& sample, int64_t frame, int64_t to)
{
    // Frames before the sample's first are silence (a loop near its start).
    if (frame < 0 || frame >= sample.getFrames())
        return;
    // One frame's bytes at the seam's width; the sample must share the seam's width and channel
    // count.
    const size_t bytes = static_cast<size_t>(frames.getChannels()) * (frames.is16Bit() ? 2 : 4);
    std::memcpy(static_cast<char*>(frames.samples()) + static_cast<size_t>(to) * bytes,
        static_cast<const char*>(sample.samples()) + static_cast<size_t>(frame) * bytes, bytes);
}

// Serves guard frames that land in the crossfaded end, so they repeat the crossfaded values
// already in the seam.
void MLoopSeam::copyOwnFrame(int64_t from, int64_t to)
{
    const size_t bytes = static_cast<size_t>(frames.getChannels()) * (frames.is16Bit() ? 2 : 4);
    char* base = static_cast<char*>(frames.samples());
    std::memcpy(base + static_cast<size_t>(to) * bytes, base + static_cast<size_t>(from) * bytes, bytes);
}
