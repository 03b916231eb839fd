/*
 * Lays the block out field by field at fixed byte offsets. The static_asserts stop the build if a
 * changed type or added padding moves any field or changes the total size.
 */
#pragma once
// A zone's 608-byte settings block as stored in instrument files.
#include <cstddef>
#include <cstdint>

// Read and written as raw bytes, so every field must stay a fixed-width type at the offset
// asserted below.
struct MZoneSettings {
    int32_t rootKey;        //   0
    int32_t keyLow;         //   4
    int32_t keyHigh;        //   8
    int32_t velocityHigh;   //  12
    int32_t velocityLow;    //  16
    int32_t loopMode;       //  20 0 none, 1 one-shot, 2 loop
    // Six int32 fields fill 24 bytes, so this int64 falls on an 8-byte boundary with no padding
    // before it.
    int64_t start;          //  24 frames
    int64_t end;            //  32 inclusive
    int64_t loopStart;      //  40
    int64_t loopEnd;        //  48
    float volume;           //  56 dB
    float pan;              //  60
    float attack;           //  64 ms
    float decay;            //  68 ms
    float sustain;          //  72 dB
    float release;          //  76 ms
    float tune;             //  80 cents
    // A 32-bit integer used as a flag; the block stores no narrower bool.
    int32_t fixedPitch;     //  84 bool32
    int32_t ignoreVelocity; //  88 bool32
    int32_t exclusiveGroup; //  92
    // MZone gives 2 and 3 their own lengths and treats every other nonzero value as the short
    // crossfade.
    int32_t crossfadeType;  //  96 0 none, 1 4800, 2 9600, 3 48000 frames
    // Fills 100..607; since 608 is a multiple of 8, no tail padding follows.
    uint8_t reserved[508];  // 100
};

// Matches the block size as files store it.
static_assert(sizeof(MZoneSettings) == 608);
static_assert(offsetof(MZoneSettings, keyLow) == 4);
static_assert(offsetof(MZoneSettings, keyHigh) == 8);
static_assert(offsetof(MZoneSettings, velocityHigh) == 12);
static_assert(offsetof(MZoneSettings, velocityLow) == 16);
static_assert(offsetof(MZoneSettings, loopMode) == 20);
static_assert(offsetof(MZoneSettings, start) == 24);
static_assert(offsetof(MZoneSettings, end) == 32);
static_assert(offsetof(MZoneSettings, loopStart) == 40);
static_assert(offsetof(MZoneSettings, loopEnd) == 48);
static_assert(offsetof(MZoneSettings, volume) == 56);
static_assert(offsetof(MZoneSettings, pan) == 60);
static_assert(offsetof(MZoneSettings, attack) == 64);
static_assert(offsetof(MZoneSettings, decay) == 68);
static_assert(offsetof(MZoneSettings, sustain) == 72);
static_assert(offsetof(MZoneSettings, release) == 76);
static_assert(offsetof(MZoneSettings, tune) == 80);
static_assert(offsetof(MZoneSettings, fixedPitch) == 84);
static_assert(offsetof(MZoneSettings, ignoreVelocity) == 88);
static_assert(offsetof(MZoneSettings, exclusiveGroup) == 92);
static_assert(offsetof(MZoneSettings, crossfadeType) == 96);
static_assert(offsetof(MZoneSettings, reserved) == 100);
