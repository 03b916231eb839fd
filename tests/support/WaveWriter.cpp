/*
 * Builds RIFF WAVE images byte by byte in little-endian order and writes them through the platform
 * file layer. buildWave turns a WaveDescription into sample bytes, a "fmt " chunk, an optional
 * "smpl" chunk and any extra chunks in a fixed order, then hands them to buildRiff. Size fields,
 * loop counts and chunk order can all be overridden, so the same path yields valid and
 * deliberately malformed files.
 */
#include "WaveWriter.h"

#include "PlatformFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace fixtures
{
namespace
{
// Little-endian: 0x1234 is pushed as 34 12; bits above 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putChunk(std::vector<uint8_t>& out, const WaveChunk& c)
{
    std::string id = c.id;
    // Shorter ids are padded with spaces and longer ones cut to four characters.
    id.resize(4, ' ');
    out.insert(out.end(), id.begin(), id.end());
    // An override only changes the size field, so it can disagree with the bytes written; the pad
    // byte is never counted in it.
    put32(out, static_cast<uint32_t>(c.sizeOverride >= 0 ? c.sizeOverride : static_cast<int64_t>(c.data.size())));
    out.insert(out.end(), c.data.begin(), c.data.end());
    if (c.pad && (c.data.size() & 1))
        out.push_back(0);
}
} // namespace

std::vector<uint8_t> fmtData(int tag, int channels, int sampleRate, int blockAlign, int bits)
{
    std::vector<uint8_t> d;
    put16(d, static_cast<uint32_t>(tag));
    put16(d, static_cast<uint32_t>(channels));
    put32(d, static_cast<uint32_t>(sampleRate));
    // Byte rate is rate times block align: 44100 Hz with align 4 gives 176400.
    put32(d, static_cast<uint32_t>(sampleRate * blockAlign));
    put16(d, static_cast<uint32_t>(blockAlign));
    put16(d, static_cast<uint32_t>(bits));
    return d;
}

std::vector<uint8_t> smplData(uint8_t unityNote, const std::vector<WaveLoop>& loops, int32_t loopCount)
{
    std::vector<uint8_t> d;
    put32(d, 0); // manufacturer
    put32(d, 0); // product
    put32(d, 22676); // sample period
    put32(d, unityNote);
    put32(d, 0); // pitch fraction
    put32(d, 0); // SMPTE format
    put32(d, 0); // SMPTE offset
    // Written as given, so it can disagree with the number of 24-byte loop records that follow.
    put32(d, static_cast<uint32_t>(loopCount));
    put32(d, 0); // sampler data
    for (size_t i = 0; i < loops.size(); ++i)
    {
        put32(d, static_cast<uint32_t>(i)); // cue id
        put32(d, 0); // type
        put32(d, static_cast<uint32_t>(loops[i].start));
        put32(d, static_cast<uint32_t>(loops[i].end));
        put32(d, 0); // fraction
        put32(d, 0); // play count
    }
    return d;
}

std::vector<uint8_t> buildRiff(const std::vector<WaveChunk>& chunks, int64_t riffSizeOverride)
{
    std::vector<uint8_t> body;
    for (const WaveChunk& c : chunks)
        putChunk(body, c);
    std::vector<uint8_t> out { 'R', 'I', 'F', 'F' };
    // The RIFF size counts the "WAVE" tag plus the chunk bytes, not the first eight bytes.
    put32(out, static_cast<uint32_t>(riffSizeOverride >= 0 ? riffSizeOverride : static_cast<int64_t>(body.size() + 4)));
    for (char c : std::string("WAVE"))
        out.push_back(static_cast<uint8_t>(c));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> buildWave(const WaveDescription& s)
{
    const int width = s.bits / 8;
    std::vector<uint8_t> data;
    data.reserve(s.samples.size() * static_cast<size_t>(width));
    for (int32_t v : s.samples)
    {
        // Keeps the low width bytes of each two's-complement value, so -1 at 16 bits is FF FF and
        // 8-bit values 0..255 go in unchanged.
        const uint32_t u = static_cast<uint32_t>(v);
        for (int b = 0; b < width; ++b)
            data.push_back(static_cast<uint8_t>(u >> (8 * b)));
    }
    const int align = s.blockAlignOverride >= 0 ? s.blockAlignOverride : s.channels * width;
    WaveChunk fmt { "fmt ", fmtData(s.formatTag, s.channels, s.sampleRate, align, s.bits) };
    if (s.fmtSizeOverride >= 0)
        fmt.data.resize(static_cast<size_t>(s.fmtSizeOverride), 0);
    WaveChunk dataChunk { "data", data, true, s.dataSizeOverride };

    // Order: chunksBeforeFmt, data when dataBeforeFmt, "fmt ", chunksBeforeData, data otherwise,
    // "smpl", chunksAfterData.
    std::vector<WaveChunk> chunks = s.chunksBeforeFmt;
    if (s.dataBeforeFmt)
        chunks.push_back(dataChunk);
    chunks.push_back(fmt);
    chunks.insert(chunks.end(), s.chunksBeforeData.begin(), s.chunksBeforeData.end());
    if (!s.dataBeforeFmt)
        chunks.push_back(dataChunk);
    if (s.withSampler)
        chunks.push_back({ "smpl",
            smplData(s.unityNote, s.loops,
                s.loopCountOverride >= 0 ? s.loopCountOverride : static_cast<int32_t>(s.loops.size())) });
    chunks.insert(chunks.end(), s.chunksAfterData.begin(), s.chunksAfterData.end());
    return buildRiff(chunks, s.riffSizeOverride);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Through the platform's file, so UTF-8 names work on every system.
    auto f = plat::OutputFile::create(path);
    // False when the file cannot be created, written or flushed.
    return f != nullptr && f->write(bytes.data(), bytes.size()) && f->flush();
}

bool writeWave(const std::string& path, const WaveDescription& description)
{
    return writeFile(path, buildWave(description));
}

std::vector<int32_t> sineSamples16(double frequency, int sampleRate, int frames, int channels, double amplitude)
{
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
    {
        // Every channel of a frame gets the same value, scaled by 32767 and rounded: amplitude 0.5
        // peaks at 16384.
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<int32_t>(std::lround(v * 32767.0)));
    }
    return out;
}

} // namespace fixtures
