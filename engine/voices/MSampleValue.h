#pragma once
// One channel of one stored frame as a float: int16 data scaled by 1/32768.
#include <cstdint>

namespace voice_kernel
{

inline float sampleValue(int16_t v)
{
    return static_cast<float>(v) * 3.0517578125e-05f;
}
inline float sampleValue(float v)
{
    return v;
}

} // namespace voice_kernel
