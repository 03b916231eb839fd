#pragma once
// Conversion of stored PCM samples (1 to 4 bytes, little-endian) to int16 or float.
// 8-bit samples are unsigned around 128; wider ones signed. Integer results are
// truncated toward zero.
#include <cstddef>
#include <cstdint>

// False for a width other than 1 to 4 bytes (nothing is written then).
bool convertSamplesToInt16(const uint8_t* source, int32_t bytesPerSample, int16_t* dest, size_t samples);
bool convertSamplesToFloat(const uint8_t* source, int32_t bytesPerSample, float* dest, size_t samples);

// Float sample data as read from a file: not finite becomes 0, the rest is held
// within +-kLargestSample.
void holdFloatSamples(float* samples, size_t count);

// The scratch buffer (kWaveReadBufferBytes) of the calling thread: every reading
// thread converts in its own, so concurrent reads never share one.
uint8_t* waveReadBuffer();

// Float to int16, truncating toward zero; values outside the int16 range saturate
// and NaN gives 0, so damaged data never turns into undefined conversions.
inline int16_t truncateToInt16(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}
