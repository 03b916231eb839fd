#pragma once
// Reads the 32-bit float WAVE files plughost writes (plain or extensible format).
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

struct FloatWave
{
    int channels = 0;
    int sampleRate = 0;
    juce::int64 frames = 0;
    std::vector<float> samples; // interleaved, frames * channels

    float at(juce::int64 frame, int channel) const
    {
        return samples[static_cast<size_t>(frame) * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }

    // The largest magnitude of a channel over the whole file.
    float peak(int channel) const
    {
        float largest = 0.0f;
        for (juce::int64 f = 0; f < frames; ++f)
            largest = std::max(largest, std::abs(at(f, channel)));
        return largest;
    }
};

// Empty error on success; otherwise what is wrong with the file.
std::string readFloatWave(const juce::File& file, FloatWave& wave);

// The first frame where two waves differ in any bit on any channel, or -1 when
// they are identical (0 when their shapes differ).
juce::int64 firstDifference(const FloatWave& a, const FloatWave& b);
