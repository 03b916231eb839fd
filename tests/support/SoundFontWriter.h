#pragma once
// Writes a minimal SoundFont 2 file: one 16-bit sample (mono, or a linked
// left/right pair for stereo), one instrument playing it over the whole
// keyboard, and one preset (bank 0, program 0) with that instrument. Used to
// render the same sample with a reference synthesizer in tests and benchmarks.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support
{

struct SoundFontSample
{
    std::string name = "Sample";
    int channels = 1; // 1 or 2
    std::vector<int16_t> frames; // interleaved when stereo
    uint32_t sampleRate = 44100;
    uint8_t rootKey = 60; // key that plays the sample at its own pitch
    bool loop = false; // loop continuously while the key is held
    uint32_t loopStart = 0; // first frame of the loop
    uint32_t loopEnd = 0; // frame after the last frame of the loop

    size_t frameCount() const { return channels > 0 ? frames.size() / static_cast<size_t>(channels) : 0; }
};

// The file image; empty when the sample cannot be stored (no frames, a
// channel count other than 1 or 2, a loop outside the sample or too long).
std::vector<uint8_t> makeSoundFont(const SoundFontSample& sample);

// Writes the image to a file; false when it cannot be made or written.
bool writeSoundFont(const std::string& path, const SoundFontSample& sample);

} // namespace testing_support
