/*
 * Reads PCM WAVE files. open walks the RIFF chunks to find the format, the sample data and an
 * optional sampler chunk, then positions the file at the first frame. readInt16 and readFloat
 * share one template. It clamps each read to the remaining frames, reads 16-bit data straight into
 * an int16 buffer, and converts everything else through the thread's scratch buffer. close drops
 * the file but keeps the path, so reopen can open it again.
 */
#include "files/MWaveFile.h"

#include "base/MEngineConstants.h"
#include "files/MFileHelpers.h"
#include "files/MLittleEndian.h"
#include "files/MSampleConversion.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{
// The "smpl" fields read: unity note at 12, loop count at 28, first loop record at 36.
constexpr int64_t kSmplUnityEnd = 16;
constexpr int64_t kSmplCountEnd = 32;
// The first loop record starts at 36 and is 24 bytes long; its start and end lie at offsets 8 and
// 12 inside it.
constexpr int64_t kSmplFirstLoopEnd = 36 + 24;
} // namespace

MWaveFile::~MWaveFile()
{
    close();
}

bool MWaveFile::open(const std::string& p, std::shared_ptr<plat::File>, int64_t)
{
    close();
    file = openFileUtf8(p);
    if (!file)
        return false;
    path = p;
    if (!walkChunks())
    {
        file.reset();
        return false;
    }
    openFlag = true;
    currentFrame = 0;
    file->seek(dataPosition);
    return true;
}

bool MWaveFile::walkChunks()
{
    // Every field is reset, so nothing from an earlier file survives; the rate and channel
    // defaults stand only when no fmt chunk is found.
    sampleRate = 44100;
    channels = 2;
    bytesPerSample = 0;
    bytesPerFrame = 0;
    frameCount = 0;
    samplerChunk = false;
    loopFlag = false;
    loopStart = loopEnd = 0;
    unityNote = 0;
    dataPosition = 0;

    uint8_t head[12];
    if (file->read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    riffSize = loadLittleEndian<uint32_t>(head + 4);

    // riffSize counts from offset 8; chunks are walked until that end or the file's end, whichever
    // comes first.
    const int64_t riffEnd = 8 + riffSize;
    const int64_t fileSize = file->size();
    bool haveData = false;
    int64_t dataSize = 0;
    int64_t pos = 12;
    while (pos < riffEnd && pos < fileSize)
    {
        uint8_t chunk[8];
        if (!file->seek(pos) || file->read(chunk, 8) != 8)
            break;
        const int64_t size = loadLittleEndian<uint32_t>(chunk + 4);
        const int64_t dataStart = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            // A format shorter than its 16 bytes, without channels, or whose block
            // alignment does not match its channels and bits cannot be read safely.
            uint8_t fmt[16];
            if (size < 16 || file->read(fmt, 16) != 16)
                return false;
            const uint16_t tag = loadLittleEndian<uint16_t>(fmt);
            const uint16_t ch = loadLittleEndian<uint16_t>(fmt + 2);
            const uint16_t align = loadLittleEndian<uint16_t>(fmt + 12);
            const uint16_t bits = loadLittleEndian<uint16_t>(fmt + 14);
            // Only integer PCM (tag 1) with one or two channels is accepted.
            if (tag != 1 || ch > 2 || ch == 0)
                return false;
            // Stereo 24-bit gives 2 * 24 / 8 = 6 bytes per frame. An align of 0 is replaced by
            // this value; any other mismatch rejects the file.
            const int64_t expected = static_cast<int64_t>(ch) * bits / 8;
            if (expected == 0 || (align != 0 && align != expected))
                return false;
            channels = ch;
            sampleRate = static_cast<int32_t>(loadLittleEndian<uint32_t>(fmt + 4));
            bytesPerFrame = align != 0 ? align : expected;
            bytesPerSample = bits / 8;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            dataPosition = dataStart;
            dataSize = size;
            haveData = true;
        }
        else if (std::memcmp(chunk, "smpl", 4) == 0)
        {
            // Only fields that lie inside the chunk (and the file) are taken.
            uint8_t smpl[kSmplFirstLoopEnd] = {};
            // Fields past a short chunk stay zero from the initializer, and got records how many
            // bytes were actually read.
            const int64_t want = std::min<int64_t>(size, kSmplFirstLoopEnd);
            const int64_t got = static_cast<int64_t>(file->read(smpl, static_cast<size_t>(want)));
            if (got >= kSmplUnityEnd)
            {
                samplerChunk = true;
                unityNote = smpl[12];
                loopFlag = false;
                loopStart = loopEnd = 0;
                const int32_t loops = got >= kSmplCountEnd ? loadLittleEndian<int32_t>(smpl + 28) : 0;
                if (loops != 0 && got >= kSmplFirstLoopEnd)
                {
                    const int32_t s = loadLittleEndian<int32_t>(smpl + 36 + 8);
                    const int32_t e = loadLittleEndian<int32_t>(smpl + 36 + 12);
                    // A loop that ends at or before its start is no loop.
                    if (s >= 0 && s < e)
                    {
                        loopFlag = true;
                        loopStart = s;
                        loopEnd = e;
                    }
                }
            }
        }
        // Chunks are padded to even length, so an odd size skips one more byte: a 13-byte chunk at
        // 12 moves pos to 12 + 8 + 13 + 1 = 34.
        pos = dataStart + size + (size & 1);
    }

    // The frame count is taken once the format is known (the chunks may come in any
    // order) and never exceeds what the file holds.
    if (haveData && bytesPerFrame > 0)
    {
        const int64_t available = std::max<int64_t>(0, fileSize - dataPosition);
        // A data chunk claiming 1000 bytes with only 600 left in the file, at 4 bytes per frame,
        // gives 150 frames.
        frameCount = std::min(dataSize, available) / bytesPerFrame;
    }
    return true;
}

void MWaveFile::reopen()
{
    // The path survives close, so this opens the same file again; a sound that is already open is
    // left alone.
    if (!openFlag && !path.empty())
        open(path, nullptr, 0);
}

void MWaveFile::close()
{
    if (openFlag || file)
    {
        file.reset();
        openFlag = false;
    }
}

void MWaveFile::seek(int64_t frame)
{
    if (!openFlag)
        return;
    currentFrame = std::clamp<int64_t>(frame, 0, frameCount);
    file->seek(dataPosition + currentFrame * bytesPerFrame);
}

template<typename T> int64_t MWaveFile::readFrames(T* buffer, int64_t frames)
{
    // A frame must be exactly channels samples of 1 to 4 bytes, the layout the converters and the
    // buffer arithmetic assume.
    if (!openFlag || frames <= 0 || bytesPerSample < 1 || bytesPerSample > 4
        || static_cast<int64_t>(bytesPerSample) * channels != bytesPerFrame)
        return 0;
    frames = std::min(frames, frameCount - currentFrame);
    if (frames <= 0)
        return 0;
    const int64_t passFrames = engine_limits::kWaveReadBufferBytes / bytesPerFrame;
    uint8_t* scratch = nullptr;
    int64_t total = 0;
    while (total < frames)
    {
        const int64_t n = std::min(frames - total, passFrames);
        T* dest = buffer + total * channels;
        const size_t bytes = static_cast<size_t>(n * bytesPerFrame);
        int64_t got;
        // Only 16-bit data read into an int16 buffer goes in place; every other pairing uses the
        // scratch buffer, fetched at most once per call.
        if (std::is_same_v<T, int16_t> && bytesPerSample == 2)
            got = static_cast<int64_t>(file->read(dest, bytes)) / bytesPerFrame;
        else
        {
            if (scratch == nullptr)
                scratch = waveReadBuffer();
            // A partial trailing frame from a short read is dropped by the division, and got < n
            // then ends the loop.
            got = static_cast<int64_t>(file->read(scratch, bytes)) / bytesPerFrame;
            const size_t samples = static_cast<size_t>(got * channels);
            if constexpr (std::is_same_v<T, int16_t>)
                convertSamplesToInt16(scratch, bytesPerSample, dest, samples);
            else
                convertSamplesToFloat(scratch, bytesPerSample, dest, samples);
        }
        total += got;
        currentFrame += got;
        if (got < n)
            break;
    }
    return total;
}

int64_t MWaveFile::readInt16(int16_t* buffer, int64_t frames)
{
    return readFrames(buffer, frames);
}

int64_t MWaveFile::readFloat(float* buffer, int64_t frames)
{
    return readFrames(buffer, frames);
}
