/*
 * Parses a RIFF WAVE file into a FloatWave and compares two such waves bit for bit. The header and
 * the RIFF size are checked first; then the chunks are walked, the layout is taken from the fmt
 * chunk and the samples from the data chunk. Any mismatch returns a message and leaves the wave
 * partly filled.
 */
#include "FloatWave.h"

#include <cstring>

namespace
{

juce::uint32 le32(const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianInt(p);
}

juce::uint16 le16(const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianShort(p);
}

} // namespace

std::string readFloatWave(const juce::File& file, FloatWave& wave)
{
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        return "cannot read " + file.getFullPathName().toStdString();
    const auto* data = static_cast<const juce::uint8*>(block.getData());
    const size_t size = block.getSize();
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return "not a RIFF WAVE file";
    // The RIFF size counts every byte after its own 8-byte header, so a 1000-byte file must
    // declare 992.
    if (le32(data + 4) != size - 8)
        return "RIFF size " + std::to_string(le32(data + 4)) + " does not match the file size " + std::to_string(size);

    bool haveFormat = false, haveData = false;
    int bits = 0;
    size_t dataOffset = 0, dataSize = 0;
    // A chunk is read only while its 8-byte id and size still fit in the file.
    for (size_t at = 12; at + 8 <= size;)
    {
        const size_t chunkSize = le32(data + at + 4);
        const size_t body = at + 8;
        // The check is written as a subtraction because the loop guarantees body <= size, so it
        // cannot underflow.
        if (chunkSize > size - body)
            return "chunk runs past the end of the file";
        if (std::memcmp(data + at, "fmt ", 4) == 0 && chunkSize >= 16)
        {
            int tag = le16(data + body);
            wave.channels = le16(data + body + 2);
            wave.sampleRate = static_cast<int>(le32(data + body + 4));
            bits = le16(data + body + 14);
            if (tag == 0xfffe && chunkSize >= 40)
                tag = le16(data + body + 24); // first bytes of the sub-format GUID
            if (tag != 3)
                return "sample format " + std::to_string(tag) + " is not IEEE float";
            haveFormat = true;
        }
        else if (std::memcmp(data + at, "data", 4) == 0)
        {
            dataOffset = body;
            dataSize = chunkSize;
            haveData = true;
        }
        // Chunk bodies are padded to an even length: a 5-byte chunk advances 8 + 5 + 1 bytes.
        at = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFormat || !haveData)
        return "missing fmt or data chunk";
    if (bits != 32 || wave.channels <= 0)
        return "not 32-bit float samples";
    const size_t frameBytes = static_cast<size_t>(wave.channels) * 4;
    if (dataSize % frameBytes != 0)
        return "data is not a whole number of frames";
    wave.frames = static_cast<juce::int64>(dataSize / frameBytes);
    wave.samples.resize(dataSize / 4);
    for (size_t i = 0; i < wave.samples.size(); ++i)
    {
        // Each sample is read as a little-endian word and copied bitwise into a float, which keeps
        // every bit regardless of host byte order.
        const juce::uint32 bitsOfSample = le32(data + dataOffset + i * 4);
        std::memcpy(&wave.samples[i], &bitsOfSample, 4);
    }
    return {};
}

// Shapes that differ return 0. The memcmp comparison treats -0.0 and 0.0 as different and NaNs
// with the same bits as equal.
juce::int64 firstDifference(const FloatWave& a, const FloatWave& b)
{
    if (a.channels != b.channels || a.frames != b.frames)
        return 0;
    for (juce::int64 f = 0; f < a.frames; ++f)
        for (int c = 0; c < a.channels; ++c)
        {
            const float x = a.at(f, c), y = b.at(f, c);
            if (std::memcmp(&x, &y, sizeof(float)) != 0)
                return f;
        }
    return -1;
}
