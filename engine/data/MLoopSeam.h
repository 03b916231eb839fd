#pragma once
// The frames around a loop's seam as a looping note reads them, for a zone held
// in memory: a few frames before the crossfaded end of the loop, that end with
// its crossfade, then the first frames of the loop again. A note reads these
// in the crossfaded end and across the wrap, so the frame after loopEnd - 1 is
// loopStart (as in a stream, which reads the loop written out), while the
// sample data, which other zones may share, stays as it was read.
#include "base/MEngineConstants.h"
#include "data/MSampleData.h"

#include <algorithm>
#include <cstdint>

class MLoopSeam
{
public:
    static constexpr int64_t kLead = engine_limits::kLoopSeamLeadFrames;
    static constexpr int64_t kGuard = engine_limits::kLoopSeamGuardFrames;
    // A voice reads frames i - 1 .. i + 2: the lead lets it read the sample
    // data up to crossfadeStart - 3 and the seam from there on; the guard
    // serves i + 2 from loopEnd - 1 and, after a wrap, from loopStart + 1.
    static_assert(kLead >= 3 && kGuard >= 4);

    // Frames of the storage width, none filled. loopStart < loopEnd;
    // crossfadeFrames 0 .. loopEnd - loopStart.
    MLoopSeam(bool use16Bit, int32_t channels, int64_t loopStart, int64_t loopEnd, int64_t crossfadeFrames);

    // Copies the frames from the sample data (which holds the loop), calling
    // crossfade(samples, frame index, count) on the crossfaded end before its
    // frames are copied on as the loop's start.
    template<typename Crossfade> void fill(const MSampleData& sample, Crossfade&& crossfade)
    {
        for (int64_t k = 0; k < kLead + crossfadeLength; ++k)
            copyFrame(sample, firstFrame() + k, k);
        if (crossfadeLength > 0)
            crossfade(frames.samples(), kLead, crossfadeLength);
        for (int64_t g = 0; g < kGuard; ++g)
        {
            const int64_t at = loopStart + g % (loopEnd - loopStart);
            if (at >= crossfadeStart)
                copyOwnFrame(kLead + (at - crossfadeStart), kLead + crossfadeLength + g);
            else
                copyFrame(sample, at, kLead + crossfadeLength + g);
        }
    }

    // The sample frame a note reads for frame: one at or past the loop end
    // wraps into the loop; after the note wrapped, one before the loop start
    // is the loop's end.
    int64_t wrap(int64_t frame, bool wrapped) const
    {
        const int64_t length = loopEnd - loopStart;
        if (frame >= loopEnd)
            return loopStart + (frame - loopEnd) % length;
        if (wrapped && frame < loopStart)
            return loopEnd - 1 - (loopStart - 1 - frame) % length;
        return frame;
    }
    // Sample frames from here to the loop end are read from the seam.
    int64_t getCrossfadeStart() const { return crossfadeStart; }
    int64_t getLoopStart() const { return loopStart; }
    int64_t getLoopEnd() const { return loopEnd; }
    // The sample frame at seam frame 0.
    int64_t firstFrame() const { return crossfadeStart - kLead; }
    // The seam frame a note reads at loopStart after it wrapped.
    int64_t wrapFrame() const { return kLead + crossfadeLength; }
    const MSampleData& getFrames() const { return frames; }

private:
    void copyFrame(const MSampleData& sample, int64_t frame, int64_t to);
    void copyOwnFrame(int64_t from, int64_t to);

    int64_t loopStart;
    int64_t loopEnd;
    int64_t crossfadeLength;
    int64_t crossfadeStart;
    MSampleData frames;
};
