#pragma once
// Frames of a sample held in memory at the storage width (int16 or float),
// interleaved by channel. A zone's head (and its loop seam) is its own;
// the whole raw sample may be shared by every zone that reads the same sample
// the same way (MSampleCache), and is never written once it is.
#include <cstddef>
#include <cstdint>
#include <vector>

class MSampleData
{
public:
    // frames x channels zeroed samples.
    MSampleData(bool use16Bit, int32_t channels, int64_t frames);

    bool is16Bit() const { return sixteenBit; }
    int32_t getChannels() const { return channels; }
    int64_t getFrames() const { return frames; }
    const int16_t* int16Samples() const { return int16s.data(); }
    const float* floatSamples() const { return floats.data(); }
    // For filling, before the data is handed to a zone.
    void* samples() { return sixteenBit ? static_cast<void*>(int16s.data()) : static_cast<void*>(floats.data()); }
    const void* samples() const
    {
        return sixteenBit ? static_cast<const void*>(int16s.data()) : static_cast<const void*>(floats.data());
    }
    size_t bytes() const { return int16s.capacity() * sizeof(int16_t) + floats.capacity() * sizeof(float); }

private:
    bool sixteenBit;
    int32_t channels;
    int64_t frames;
    std::vector<int16_t> int16s;
    std::vector<float> floats;
};
