/*
 * Fills only the buffer of the chosen width with zeros, leaving the other empty; negative channel
 * or frame counts become 0.
 */
#include "data/MSampleData.h"

#include <algorithm>

MSampleData::MSampleData(bool use16Bit, int32_t channelCount, int64_t frameCount)
    : sixteenBit(use16Bit)
    , channels(std::max(0, channelCount))
    , frames(std::max<int64_t>(0, frameCount))
{
    const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (sixteenBit)
        int16s.assign(samples, 0);
    else
        floats.assign(samples, 0.0f);
}
