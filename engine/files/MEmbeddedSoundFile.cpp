/*
 * Reads an audio block embedded in a larger file. open checks the 24-byte header and that all its
 * frames fit in the file; seek and the read methods then keep currentFrame and the file position
 * in step. Reads are clamped to the header's frame count. Float blocks are read straight into the
 * caller's buffer and held in range. Int16 blocks are read straight in as int16, or converted to
 * float through the thread's scratch buffer.
 */
#include "files/MEmbeddedSoundFile.h"

#include "base/MEngineConstants.h"
#include "files/MSampleConversion.h"

#include <algorithm>
#include <cstring>

bool MEmbeddedSoundFile::open(const std::string&, std::shared_ptr<plat::File> f, int64_t position)
{
    // Cleared first, so any failed check below leaves the sound closed.
    openFlag = false;
    if (!f)
        return false;
    file = std::move(f);
    blockPosition = position;
    uint8_t raw[sizeof(MEmbeddedAudioHeader)];
    if (!file->seek(position) || file->read(raw, sizeof(raw)) != sizeof(raw))
        return false;
    std::memcpy(&header, raw, sizeof(raw));
    if (header.sampleType != 2 && header.sampleType != 4)
        return false;
    // A block must name one or two channels and lie wholly inside the file.
    if (header.channels != 1 && header.channels != 2)
        return false;
    const int64_t available = file->size() - (position + static_cast<int64_t>(sizeof(raw)));
    // Dividing available by the frame size, instead of multiplying frameCount, cannot overflow.
    // For example, 1000 bytes after a stereo int16 header (4 bytes per frame) allow at most 250
    // frames.
    if (header.frameCount < 0 || available < 0 || header.frameCount > available / frameBytes())
        return false;
    openFlag = true;
    currentFrame = 0;
    return true;
}

void MEmbeddedSoundFile::seek(int64_t frame)
{
    if (!openFlag)
        return;
    currentFrame = std::clamp<int64_t>(frame, 0, header.frameCount);
    // The clamp keeps the byte offset inside the block; seeking to frameCount lands just past the
    // last frame.
    file->seek(blockPosition + static_cast<int64_t>(sizeof(MEmbeddedAudioHeader)) + currentFrame * frameBytes());
}

int64_t MEmbeddedSoundFile::readInt16(int16_t* buffer, int64_t frames)
{
    if (!openFlag || header.sampleType != 2)
        return 0;
    frames = std::min(frames, header.frameCount - currentFrame);
    if (frames <= 0)
        return 0;
    const int64_t got
        = static_cast<int64_t>(file->read(buffer, static_cast<size_t>(frames * frameBytes()))) / frameBytes();
    currentFrame += got;
    return got;
}

int64_t MEmbeddedSoundFile::readFloat(float* buffer, int64_t frames)
{
    if (!openFlag)
        return 0;
    frames = std::min(frames, header.frameCount - currentFrame);
    if (frames <= 0)
        return 0;
    if (header.sampleType == 4)
    {
        const int64_t got
            = static_cast<int64_t>(file->read(buffer, static_cast<size_t>(frames * frameBytes()))) / frameBytes();
        holdFloatSamples(buffer, static_cast<size_t>(got * header.channels));
        currentFrame += got;
        return got;
    }
    // int16 block read as float: converted in passes through the thread's scratch buffer.
    uint8_t* scratch = waveReadBuffer();
    // Each pass reads as many stored int16 frames as fit in the scratch buffer.
    const int64_t passFrames = engine_limits::kWaveReadBufferBytes / frameBytes();
    int64_t total = 0;
    while (total < frames)
    {
        const int64_t n = std::min(frames - total, passFrames);
        const int64_t got
            = static_cast<int64_t>(file->read(scratch, static_cast<size_t>(n * frameBytes()))) / frameBytes();
        convertSamplesToFloat(scratch, 2, buffer + total * header.channels, static_cast<size_t>(got * header.channels));
        total += got;
        currentFrame += got;
        // A short read means the file ended, so the frames converted so far are returned.
        if (got < n)
            break;
    }
    return total;
}
