#pragma once
// Header of an audio block stored inside an instrument file.
#include <cstddef>
#include <cstdint>

struct MEmbeddedAudioHeader
{
    int32_t sampleType; // 2 int16, 4 float32
    int32_t sampleRate;
    int32_t channels;
    int32_t unused;
    int64_t frameCount;
};

static_assert(sizeof(MEmbeddedAudioHeader) == 24);
static_assert(offsetof(MEmbeddedAudioHeader, frameCount) == 16);
