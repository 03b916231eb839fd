#pragma once
// Writes a RIFF WAVE file of 32-bit float samples block by block and fills in
// the sizes when finished. More than two channels use the extensible format.
#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class FloatWaveWriter
{
public:
    // Throws HostError when the file cannot be created.
    FloatWaveWriter(const juce::File& file, int numChannels, int sampleRate);

    // Appends frames; channels[c] holds numFrames samples of channel c.
    void write(const float* const* channels, int numFrames);

    // Writes the final sizes. Throws HostError on a write failure or when the
    // data would not fit a WAVE file's 32-bit sizes.
    void finish();

    static constexpr juce::uint64 maxDataBytes = 0xffffffffull - 1024;

private:
    void writeHeader();

    juce::File file;
    std::unique_ptr<juce::FileOutputStream> out;
    int channels;
    int rate;
    juce::uint64 frames = 0;
    juce::int64 riffSizeAt = 0, factFramesAt = 0, dataSizeAt = 0, dataStart = 0;
    std::vector<float> interleaved;
    bool failed = false;
};
