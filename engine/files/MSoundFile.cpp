/*
 * Shared parts of the sample files: the file name taken from the path, and the writing of any
 * sample as an embedded audio block. writeEmbedded opens a closed sample for the copy and closes
 * it again afterwards. It writes a header with a frame count of 0, copies the frames in passes of
 * 16384, then rewrites the header with the count actually copied and returns to the end.
 */
#include "files/MSoundFile.h"

#include "files/MEmbeddedAudioHeader.h"
#include "files/MSampleConversion.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int64_t kWritePassFrames = 16384;
}

std::string MSoundFile::getFileName()
{
    const std::string path = getPath();
    const size_t cut = path.find_last_of("\\/");
    // The name is stored in fileName as well as returned.
    fileName = cut == std::string::npos ? path : path.substr(cut + 1);
    return fileName;
}

bool MSoundFile::writeEmbedded(plat::OutputFile& out, int32_t sampleType)
{
    if (sampleType != 2 && sampleType != 4)
        return false;
    const bool wasOpen = isOpen();
    if (!wasOpen)
        reopen();
    const int32_t channels = getChannels();
    const int64_t headerPosition = out.tell();
    if (!isOpen() || (channels != 1 && channels != 2) || headerPosition < 0)
    {
        if (!wasOpen)
            close();
        return false;
    }

    MEmbeddedAudioHeader header { sampleType, getSampleRate(), channels, 0, 0 };
    bool ok = out.write(&header, sizeof(header));
    seek(0);
    const int64_t length = getLength();
    std::vector<float> floats;
    std::vector<int16_t> ints;
    // The float buffer is needed for float output, or for int16 output from a source that delivers
    // only float; the int16 buffer is needed only for int16 output.
    if (sampleType == 4 || !readsInt16())
        floats.resize(static_cast<size_t>(kWritePassFrames * channels));
    if (sampleType == 2)
        ints.resize(static_cast<size_t>(kWritePassFrames * channels));

    int64_t written = 0;
    while (ok && written < length)
    {
        const int64_t n = std::min(kWritePassFrames, length - written);
        int64_t got;
        if (sampleType == 4)
        {
            got = readFloat(floats.data(), n);
            ok = out.write(floats.data(), static_cast<size_t>(got * channels) * sizeof(float));
        }
        else
        {
            if (readsInt16())
                got = readInt16(ints.data(), n);
            else
            {
                got = readFloat(floats.data(), n);
                std::transform(floats.begin(), floats.begin() + got * channels, ints.begin(),
                    [](float v) { return truncateToInt16(v * 32768.0f); });
            }
            ok = out.write(ints.data(), static_cast<size_t>(got * channels) * sizeof(int16_t));
        }
        written += got;
        if (got < n)
            break;
    }

    // The header counts the frames that were actually read.
    header.frameCount = written;
    const int64_t end = out.tell();
    // The header is patched in place, then the position returns to the block's end so that later
    // writes follow it.
    ok = ok && end >= 0 && out.seek(headerPosition) && out.write(&header, sizeof(header)) && out.seek(end);
    if (!wasOpen)
        close();
    return ok;
}
