/*
 * Pins the group block to 580 bytes with every field at a fixed offset, so the struct itself can
 * be copied to and from a stored image. The asserts below stop the build if the size or any
 * field's offset moves.
 */
#pragma once
// A group's 580-byte settings block: a raw little-endian image stored
// verbatim in instrument files and in the host state.
#include <cstddef>
#include <cstdint>

// Plain data with no constructors, so defaults() can zero it with memset and an image can be
// copied straight over it.
struct MGroupSettings {
    int32_t selectionMode;    //  0 0 always, 1 channel, 2 key switch, 3 controller, 4 program, 5 manual
    int32_t midiChannel;      //  4
    int32_t switchKey;        //  8
    int32_t switchController; // 12
    int32_t controllerLow;    // 16
    int32_t controllerHigh;   // 20
    int32_t program;          // 24
    int32_t zoneChoice;       // 28 0 "Stack", 1 "Round Robin", 2 "Random Robin", 3 "Total Random"
    float attackScale;        // 32
    float decayScale;         // 36
    float sustainScale;       // 40
    float releaseScale;       // 44
    int32_t keyLow;           // 48
    int32_t keyHigh;          // 52
    // velocityHigh comes before velocityLow, unlike the key pair; this order is the stored layout
    // and must not be tidied.
    int32_t velocityHigh;     // 56
    int32_t velocityLow;      // 60
    // On/off fields are full int32 so each stays 4 bytes wide and aligned, as the image lays them
    // out.
    int32_t releaseTrigger;   // 64 bool32
    float releaseDecay;       // 68 ms
    float volume;             // 72 dB
    int32_t disabled;         // 76 bool32
    int32_t outputPair;       // 80 0..15
    float pan;                // 84
    int32_t active;           // 88 bool32
    float transpose;          // 92 semitones
    // Pads the block from 96 to 580 bytes (96 + 484); new fields must come out of this space to
    // keep every existing offset.
    uint8_t reserved[484];    // 96

    // The block of a new group.
    static MGroupSettings defaults();
};

// 580 is a multiple of 4, so no tail padding enters; selectionMode goes unchecked because the
// first member of a standard-layout struct sits at 0.
static_assert(sizeof(MGroupSettings) == 580);
static_assert(offsetof(MGroupSettings, midiChannel) == 4);
static_assert(offsetof(MGroupSettings, switchKey) == 8);
static_assert(offsetof(MGroupSettings, switchController) == 12);
static_assert(offsetof(MGroupSettings, controllerLow) == 16);
static_assert(offsetof(MGroupSettings, controllerHigh) == 20);
static_assert(offsetof(MGroupSettings, program) == 24);
static_assert(offsetof(MGroupSettings, zoneChoice) == 28);
static_assert(offsetof(MGroupSettings, attackScale) == 32);
static_assert(offsetof(MGroupSettings, decayScale) == 36);
static_assert(offsetof(MGroupSettings, sustainScale) == 40);
static_assert(offsetof(MGroupSettings, releaseScale) == 44);
static_assert(offsetof(MGroupSettings, keyLow) == 48);
static_assert(offsetof(MGroupSettings, keyHigh) == 52);
static_assert(offsetof(MGroupSettings, velocityHigh) == 56);
static_assert(offsetof(MGroupSettings, velocityLow) == 60);
static_assert(offsetof(MGroupSettings, releaseTrigger) == 64);
static_assert(offsetof(MGroupSettings, releaseDecay) == 68);
static_assert(offsetof(MGroupSettings, volume) == 72);
static_assert(offsetof(MGroupSettings, disabled) == 76);
static_assert(offsetof(MGroupSettings, outputPair) == 80);
static_assert(offsetof(MGroupSettings, pan) == 84);
static_assert(offsetof(MGroupSettings, active) == 88);
static_assert(offsetof(MGroupSettings, transpose) == 92);
static_assert(offsetof(MGroupSettings, reserved) == 96);
