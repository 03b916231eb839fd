/*
 * Writes a WAVE header with zero placeholders for the RIFF size, the fact frame count and the data
 * size, and records each one's file position. write then appends interleaved float frames and
 * counts them, and finish seeks back to fill in the placeholders. Up to two channels use format 3
 * with an 18-byte fmt chunk; more channels use the extensible form with 40 bytes. A failed write
 * only sets failed, which finish reports.
 */
#include "FloatWaveWriter.h"

#include "HostError.h"

namespace
{

constexpr juce::uint16 formatIeeeFloat = 3;
constexpr juce::uint16 formatExtensible = 0xfffe;

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
constexpr juce::uint8 floatSubFormat[16]
    = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

} // namespace

FloatWaveWriter::FloatWaveWriter(const juce::File& f, int numChannels, int sampleRate)
    : file(f)
    , channels(numChannels)
    , rate(sampleRate)
{
    // JUCE's FileOutputStream appends to an existing file, so the old file is deleted to make the
    // header start at offset 0.
    if (file.exists() && !file.deleteFile())
        throw HostError("cannot replace " + file.getFullPathName().toStdString());
    out = std::make_unique<juce::FileOutputStream>(file);
    if (!out->openedOk())
        throw HostError("cannot write " + file.getFullPathName().toStdString());
    writeHeader();
}

void FloatWaveWriter::writeHeader()
{
    const bool extensible = channels > 2;
    // Four bytes per sample: stereo gives a blockAlign of 8 and, at 48000 Hz, a byte rate of
    // 384000.
    const auto blockAlign = static_cast<juce::uint16>(channels * 4);

    out->write("RIFF", 4);
    riffSizeAt = out->getPosition();
    out->writeInt(0);
    out->write("WAVE", 4);

    out->write("fmt ", 4);
    out->writeInt(extensible ? 40 : 18);
    out->writeShort(static_cast<short>(extensible ? formatExtensible : formatIeeeFloat));
    out->writeShort(static_cast<short>(channels));
    out->writeInt(rate);
    out->writeInt(rate * blockAlign);
    out->writeShort(static_cast<short>(blockAlign));
    out->writeShort(32);
    if (extensible)
    {
        // cbSize 22 counts the extension bytes that follow: 2 for valid bits, 4 for the channel
        // mask and 16 for the subformat.
        out->writeShort(22);
        out->writeShort(32); // valid bits
        out->writeInt(0); // no speaker positions
        out->write(floatSubFormat, sizeof(floatSubFormat));
    }
    else
    {
        out->writeShort(0);
    }

    // Non-PCM formats carry their frame count in a "fact" chunk.
    out->write("fact", 4);
    out->writeInt(4);
    factFramesAt = out->getPosition();
    out->writeInt(0);

    out->write("data", 4);
    dataSizeAt = out->getPosition();
    out->writeInt(0);
    dataStart = out->getPosition();
}

void FloatWaveWriter::write(const float* const* channelData, int numFrames)
{
    if (numFrames <= 0 || failed)
        return;
    // The buffer is reused and frame-major: for stereo, the samples of frame i land at 2i and
    // 2i+1.
    interleaved.resize(static_cast<size_t>(numFrames) * static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numFrames; ++i)
            interleaved[static_cast<size_t>(i) * channels + c] = channelData[c][i];
#if JUCE_LITTLE_ENDIAN
    // On little-endian hosts the floats in memory already have the file's byte order, so they go
    // out in one write.
    if (!out->write(interleaved.data(), interleaved.size() * sizeof(float)))
        failed = true;
#else
    for (float sample : interleaved)
        failed = failed || !out->writeFloat(sample);
#endif
    frames += static_cast<juce::uint64>(numFrames);
}

void FloatWaveWriter::finish()
{
    const juce::uint64 dataBytes = frames * static_cast<juce::uint64>(channels) * 4;
    // Checked before any patching: the header fields are 32-bit, and the limit leaves room below
    // the 32-bit maximum for the header bytes counted in the RIFF size.
    if (dataBytes > maxDataBytes)
        throw HostError("the render is too long for a WAVE file");
    if (!failed)
    {
        const auto end = out->getPosition();
        // The RIFF size is the file length minus its first 8 bytes; the position is set back to
        // the end before flushing.
        failed = !(out->setPosition(riffSizeAt) && out->writeInt(static_cast<int>(end - 8))
            && out->setPosition(factFramesAt) && out->writeInt(static_cast<int>(frames)) && out->setPosition(dataSizeAt)
            && out->writeInt(static_cast<int>(dataBytes)) && out->setPosition(end));
        out->flush();
        failed = failed || out->getStatus().failed();
    }
    // The stream is closed before a write failure is reported.
    out.reset();
    if (failed)
        throw HostError("failed writing " + file.getFullPathName().toStdString());
}
