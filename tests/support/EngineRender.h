#pragma once
// Offline rendering of an instrument for tests, tools and benchmarks: blocks of
// a chosen size into any number of output channels, waiting after each block
// until the streaming worker has filled every buffer asked for (as a real-time
// host gives it the time to), so that streamed notes never underrun.
#include <cstddef>
#include <cstdint>
#include <vector>

class MInstrument;

namespace fixtures
{

// Waits (bounded) until no streaming voice of the instrument waits for a buffer.
bool waitForStreams(MInstrument& instrument, int timeoutMs = 5000);

class EngineRenderer
{
public:
    explicit EngineRenderer(MInstrument& instrument, int channels = 32, int blockFrames = 256);

    // Renders frames more samples (in blocks) and appends them to the output.
    void render(int64_t frames, bool waitForStreaming = true);
    // Renders one block of exactly frames samples.
    void renderBlock(int frames, bool waitForStreaming = true);

    const std::vector<float>& channel(int c) const { return out[static_cast<size_t>(c)]; }
    int64_t length() const { return static_cast<int64_t>(out.empty() ? 0 : out[0].size()); }
    int channelCount() const { return static_cast<int>(out.size()); }
    void clear();

private:
    MInstrument& inst;
    int block;
    std::vector<std::vector<float>> out;
    std::vector<std::vector<float>> scratch;
    std::vector<float*> pointers;
};

} // namespace fixtures
