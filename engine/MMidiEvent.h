#pragma once
// One queued MIDI message, 8 bytes.
#include <cstdint>

struct MMidiEvent
{
    uint8_t status; // type in the high nibble, channel in the low nibble
    uint8_t data1;
    uint8_t data2;
    uint8_t spare;
    int32_t sampleOffset; // sample in the block; compared as unsigned
};

static_assert(sizeof(MMidiEvent) == 8);
