#pragma once
// The WAVE file a render goes to: every output channel, or a stereo mix of
// every output pair, as 32-bit float or as 16- or 24-bit PCM. Written block by
// block; the sizes are filled in when it is finished.
#include "PlatformFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tools
{

enum class SampleFormat
{
    float32,
    pcm16,
    pcm24
};

// From the --bits value: 16, 24 or 32 (float).
SampleFormat sampleFormatFromBits(long long bits);

class RenderWaveWriter
{
public:
    // outputs: the channels the renderer hands over; stereoMix: write the sum of
    // the even channels on the left and of the odd ones on the right. Throws
    // Failure when the file cannot be created or the render would not fit a
    // WAVE file's 32-bit sizes.
    RenderWaveWriter(const std::string& utf8Path, int outputs, bool stereoMix, SampleFormat format, uint32_t rate,
        uint64_t totalFrames);

    // channels[c] holds frames samples of output channel c. Throws Failure.
    void write(const float* const* channels, int frames);

    // Writes the sizes and closes the file. Throws Failure.
    void finish();

    // Samples beyond full scale, clipped on their way into PCM.
    uint64_t clippedSamples() const { return clipped; }

    int fileChannels() const { return channels; }

private:
    void writeHeader();
    void put(const void* bytes, size_t n);

    std::string path;
    std::unique_ptr<plat::OutputFile> out;
    int outputs;
    bool mix;
    SampleFormat format;
    int channels;
    int bytesPerSample;
    uint32_t rate;
    uint64_t frames = 0;
    uint64_t clipped = 0;
    int64_t riffSizeAt = 0, factFramesAt = -1, dataSizeAt = 0;
    std::vector<uint8_t> bytes;
};

} // namespace tools
