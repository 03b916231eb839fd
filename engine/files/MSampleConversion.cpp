/*
 * Converts packed little-endian PCM samples of 1 to 4 bytes into int16 or float, scaling each
 * width to the target's full range. It also supplies the per-thread scratch buffer the readers
 * convert through, and the clamp applied to float data read from files. Each converter writes
 * exactly samples values and returns false for any other width.
 */
#include "files/MSampleConversion.h"

#include "base/MEngineConstants.h"
#include "files/MLittleEndian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
int32_t signed24(const uint8_t* p)
{
    const uint32_t u
        = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
    // Moving the 24-bit value to the top and shifting it arithmetically back sign-extends it;
    // bytes FF FF FF give -1.
    return static_cast<int32_t>(u << 8) >> 8;
}
} // namespace

bool convertSamplesToInt16(const uint8_t* src, int32_t width, int16_t* dest, size_t samples)
{
    switch (width)
    {
    case 1:
        for (size_t i = 0; i < samples; ++i)
            dest[i] = static_cast<int16_t>((static_cast<int32_t>(src[i]) - 128) * 256);
        return true;
    case 2:
        std::memcpy(dest, src, samples * 2);
        return true;
    case 3:
        for (size_t i = 0; i < samples; ++i)
            dest[i] = static_cast<int16_t>(signed24(src + i * 3) / 256);
        return true;
    case 4:
        for (size_t i = 0; i < samples; ++i)
            dest[i] = static_cast<int16_t>(loadLittleEndian<int32_t>(src + i * 4) / 65536);
        return true;
    default:
        return false;
    }
}

bool convertSamplesToFloat(const uint8_t* src, int32_t width, float* dest, size_t samples)
{
    switch (width)
    {
    case 1:
        for (size_t i = 0; i < samples; ++i)
            dest[i] = static_cast<float>(static_cast<int32_t>(src[i]) - 128) / 128.0f;
        return true;
    case 2:
        for (size_t i = 0; i < samples; ++i)
            dest[i] = static_cast<float>(loadLittleEndian<int16_t>(src + i * 2)) / 32768.0f;
        return true;
    case 3:
        for (size_t i = 0; i < samples; ++i)
            dest[i] = static_cast<float>(signed24(src + i * 3)) / 8388608.0f;
        return true;
    case 4:
        // The division is done in double because a float's 24-bit mantissa cannot hold every int32
        // value.
        for (size_t i = 0; i < samples; ++i)
            dest[i] = static_cast<float>(static_cast<double>(loadLittleEndian<int32_t>(src + i * 4)) / 2147483648.0);
        return true;
    default:
        return false;
    }
}

uint8_t* waveReadBuffer()
{
    // Allocated on a thread's first conversion (loader or worker, never the audio thread).
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (!buffer)
        buffer.reset(new uint8_t[engine_limits::kWaveReadBufferBytes]);
    return buffer.get();
}

void holdFloatSamples(float* samples, size_t count)
{
    constexpr float largest = engine_limits::kLargestSample;
    for (size_t i = 0; i < count; ++i)
    {
        const float v = samples[i];
        samples[i] = std::isfinite(v) ? std::clamp(v, -largest, largest) : 0.0f;
    }
}
