/*
 * Turns blocks of per-output float samples into a WAVE file. The constructor checks the projected
 * size, opens the file and writes a header whose size fields are zero, remembering where each one
 * sits. Each write call turns one block into interleaved samples, either each output as it is or
 * the even and odd outputs summed into left and right, stored as float or as clipped PCM. finish
 * pads the data, seeks back to fill in the sizes and closes the file, so it must come after the
 * last write.
 */
#include "RenderWaveWriter.h"

#include "ToolArguments.h"
#include "ToolFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tools
{

namespace
{

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xfffe;
// The tail shared by the sub-format GUIDs of PCM and float.
constexpr uint8_t kSubFormatTail[14]
    = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

// Stores the low `bytes` bytes of value with the least significant byte first, so 0x1234 in two
// bytes becomes 34 12.
void little(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

// Only 16, 24 and 32 are accepted; any other value, such as 8, throws UsageError, which the tools
// report with status 2.
SampleFormat sampleFormatFromBits(long long bits)
{
    switch (bits)
    {
    case 16:
        return SampleFormat::pcm16;
    case 24:
        return SampleFormat::pcm24;
    case 32:
        return SampleFormat::float32;
    default:
        throw UsageError("--bits takes 16 or 24 (PCM) or 32 (float), not " + std::to_string(bits));
    }
}

RenderWaveWriter::RenderWaveWriter(const std::string& utf8Path, int outputCount, bool stereoMix, SampleFormat f,
    uint32_t sampleRate, uint64_t totalFrames)
    : path(utf8Path)
    , outputs(std::max(outputCount, 1))
    , mix(stereoMix)
    , format(f)
    , channels(stereoMix ? 2 : std::max(outputCount, 1))
    , bytesPerSample(f == SampleFormat::pcm16 ? 2 : f == SampleFormat::pcm24 ? 3 : 4)
    , rate(sampleRate)
{
    // For example, 66150 frames of 16-bit stereo come to 66150 * 2 * 2 = 264600 bytes.
    const uint64_t dataBytes = totalFrames * static_cast<uint64_t>(channels) * static_cast<uint64_t>(bytesPerSample);
    // The RIFF and data sizes are 32-bit fields, and 1024 bytes are kept free for the header,
    // which is at most 80 bytes.
    if (dataBytes > 0xffffffffull - 1024)
        throw Failure("the render would exceed the 4 GB a WAVE file can hold");
    requireFileToWrite(path, "the render");
    out = plat::OutputFile::create(path);
    if (!out)
        throw Failure("cannot write " + path);
    // The header goes out at once so that the samples follow it directly.
    writeHeader();
}

void RenderWaveWriter::put(const void* data, size_t n)
{
    if (!out->write(data, n))
        throw Failure("cannot write " + path);
}

void RenderWaveWriter::writeHeader()
{
    // Files with more than two channels get the extensible tag, so the 32-channel default render
    // carries 0xFFFE.
    const bool extensible = channels > 2;
    const uint16_t tag = extensible ? kFormatExtensible : format == SampleFormat::float32 ? kFormatFloat : kFormatPcm;
    // For example, 32 float channels give 32 * 4 = 128 bytes per frame and 44100 * 128 bytes per
    // second.
    const auto blockAlign = static_cast<uint32_t>(channels * bytesPerSample);
    // 80 bytes is the largest header: 12 for RIFF/WAVE, 48 for an extensible fmt chunk, 12 for
    // fact and 8 for the data header.
    uint8_t h[80] = {};
    size_t n = 0;
    auto text = [&](const char* s) { std::memcpy(h + n, s, 4), n += 4; };
    auto u16 = [&](uint32_t v) { little(h + n, v, 2), n += 2; };
    auto u32 = [&](uint32_t v) { little(h + n, v, 4), n += 4; };

    text("RIFF");
    // The offsets of the size fields are saved so that finish can seek back and fill them in.
    riffSizeAt = static_cast<int64_t>(n);
    u32(0);
    text("WAVE");
    text("fmt ");
    // 40 is 16 plus cbSize plus 22 extension bytes; plain float adds a zero cbSize for 18; plain
    // PCM has 16, which makes a stereo PCM header exactly 44 bytes.
    u32(extensible ? 40 : format == SampleFormat::float32 ? 18 : 16);
    u16(tag);
    u16(static_cast<uint32_t>(channels));
    u32(rate);
    u32(rate * blockAlign);
    u16(blockAlign);
    u16(static_cast<uint32_t>(bytesPerSample * 8));
    if (extensible)
    {
        u16(22);
        u16(static_cast<uint32_t>(bytesPerSample * 8)); // valid bits
        u32(0); // no speaker positions
        // The first two bytes of the sub-format GUID repeat the plain format code; the shared tail
        // follows them.
        u16(format == SampleFormat::float32 ? kFormatFloat : kFormatPcm);
        std::memcpy(h + n, kSubFormatTail, sizeof(kSubFormatTail));
        n += sizeof(kSubFormatTail);
    }
    else if (format == SampleFormat::float32)
        u16(0);
    // The fact chunk is written for float in both its plain and extensible forms, with a frame
    // count that finish fills in.
    if (format == SampleFormat::float32)
    {
        // Formats other than PCM carry their frame count.
        text("fact");
        u32(4);
        factFramesAt = static_cast<int64_t>(n);
        u32(0);
    }
    text("data");
    dataSizeAt = static_cast<int64_t>(n);
    u32(0);
    put(h, n);
}

void RenderWaveWriter::write(const float* const* data, int count)
{
    if (count <= 0)
        return;
    // The byte buffer is a member, so it is reused and only grows from one block to the next.
    bytes.resize(static_cast<size_t>(count) * static_cast<size_t>(channels) * static_cast<size_t>(bytesPerSample));
    uint8_t* at = bytes.data();
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < channels; ++c)
        {
            float v = 0.0f;
            if (!mix)
                v = data[c][i];
            else
                for (int o = outputs > 1 ? c : 0; o < outputs; o += 2)
                    v += data[o][i];
            if (format == SampleFormat::float32)
            {
                uint32_t raw = 0;
                // The float's bits are copied into an integer so that they can be stored
                // little-endian.
                std::memcpy(&raw, &v, 4);
                little(at, raw, 4);
            }
            else
            {
                const double scale = format == SampleFormat::pcm16 ? 32768.0 : 8388608.0;
                double s = std::nearbyint(static_cast<double>(v) * scale);
                // The accepted range is -scale to scale - 1, which is -32768 to 32767 at 16 bits.
                // An input of 1.5 rounds to 49152 and is clamped and counted. NaN fails both
                // comparisons, so it is counted too.
                if (!(s >= -scale && s <= scale - 1.0)) // NaN is clipped to 0 below
                {
                    ++clipped;
                    s = std::isnan(s) ? 0.0 : std::clamp(s, -scale, scale - 1.0);
                }
                // The low bytes of the two's complement value are written, so -1 at 16 bits
                // becomes FF FF.
                little(at, static_cast<uint64_t>(static_cast<int64_t>(s)), bytesPerSample);
            }
            at += bytesPerSample;
        }
    put(bytes.data(), bytes.size());
    frames += static_cast<uint64_t>(count);
}

void RenderWaveWriter::finish()
{
    // The sizes are recomputed from the frames actually written, not from the total given to the
    // constructor.
    const uint64_t dataBytes = frames * static_cast<uint64_t>(channels) * static_cast<uint64_t>(bytesPerSample);
    if (dataBytes > 0xffffffffull - 1024)
        throw Failure("the render exceeds the 4 GB a WAVE file can hold");
    uint8_t v[4];
    auto patch = [&](int64_t at, uint64_t value)
    {
        little(v, value, 4);
        if (!out->seek(at) || !out->write(v, 4))
            throw Failure("cannot write " + path);
    };
    // The data size can only be odd for 24-bit samples with an odd number of samples. The pad byte
    // goes after the data and is not counted in the data size.
    if (dataBytes % 2 != 0)
    {
        const uint8_t pad = 0;
        put(&pad, 1); // chunks have even sizes
    }
    const int64_t fileEnd = out->tell();
    // The RIFF size counts everything after its own 8-byte header, including the pad byte.
    patch(riffSizeAt, static_cast<uint64_t>(fileEnd - 8));
    if (factFramesAt >= 0)
        patch(factFramesAt, frames);
    patch(dataSizeAt, dataBytes);
    if (!out->flush())
        throw Failure("cannot write " + path);
    // Releasing the file closes it.
    out.reset();
}

} // namespace tools
