#pragma once
// Writes RIFF WAVE files for tests, tools and benchmarks (the product only reads them).
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures
{

struct WaveLoop
{
    int32_t start = 0;
    int32_t end = 0;
};

struct WaveChunk
{
    std::string id; // four characters
    std::vector<uint8_t> data;
    bool pad = true; // a pad byte after odd-sized data
    int64_t sizeOverride = -1; // size field written instead of data.size()
};

struct WaveDescription
{
    int bits = 16; // 8, 16, 24 or 32
    int channels = 1;
    int sampleRate = 44100;
    // Interleaved samples as stored: 8-bit unsigned 0..255, wider ones signed in their range.
    std::vector<int32_t> samples;
    bool withSampler = false;
    uint8_t unityNote = 60;
    std::vector<WaveLoop> loops;
    int32_t loopCountOverride = -1; // written instead of loops.size() when >= 0
    std::vector<WaveChunk> chunksBeforeFmt;
    std::vector<WaveChunk> chunksBeforeData; // after "fmt "
    std::vector<WaveChunk> chunksAfterData;
    // Format overrides for malformed files.
    int formatTag = 1;
    int blockAlignOverride = -1;
    int fmtSizeOverride = -1; // written size of "fmt " (its data is cut or padded to it)
    bool dataBeforeFmt = false;
    int64_t dataSizeOverride = -1;
    int64_t riffSizeOverride = -1;
};

// The file's bytes.
std::vector<uint8_t> buildWave(const WaveDescription& description);
// A RIFF WAVE file of exactly these chunks (raw mode, for malformed files).
std::vector<uint8_t> buildRiff(const std::vector<WaveChunk>& chunks, int64_t riffSizeOverride = -1);
// "fmt " chunk data (16 bytes) from its fields.
std::vector<uint8_t> fmtData(int tag, int channels, int sampleRate, int blockAlign, int bits);
// "smpl" chunk data: 36-byte header and 24-byte loop records.
std::vector<uint8_t> smplData(uint8_t unityNote, const std::vector<WaveLoop>& loops, int32_t loopCount);

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeWave(const std::string& path, const WaveDescription& description);

// A sine (plus optional partials) as 16-bit samples, for musical fixtures.
std::vector<int32_t> sineSamples16(double frequency, int sampleRate, int frames, int channels, double amplitude = 0.5);

} // namespace fixtures
