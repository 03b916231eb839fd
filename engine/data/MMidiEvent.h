#pragma once
// One queued MIDI message, 8 bytes.
#include <cstdint>

struct MMidiEvent
{
    uint8_t status; // type in the high nibble, channel in the low nibble
    uint8_t data1;
    uint8_t data2;
    uint8_t spare; // 0 for MIDI; otherwise an engine group request (MMidiEvent::kSelectGroup...)
    int32_t sampleOffset; // sample in the block; compared as unsigned

    // Group requests ride in the queue with the MIDI; data1/data2 hold the
    // group index in two 7-bit halves.
    static constexpr uint8_t kSelectGroup = 1;
    static constexpr uint8_t kActivateGroup = 2;
    static constexpr uint8_t kDeactivateGroup = 3;
    static constexpr uint8_t kSetCurrentGroup = 4;
};

static_assert(sizeof(MMidiEvent) == 8);
