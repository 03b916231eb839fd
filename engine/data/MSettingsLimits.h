#pragma once
// The checks a settings block passes where the engine takes it over (after a
// file, a host state, a host parameter or the editor wrote it): a float that
// is not finite becomes the field's default, and levels are held within the
// range where they still mean something. Everything the voices, the main
// filter and the master gain derive from a block is then finite. (Float sample
// data from a file passes a check of the same kind: holdFloatSamples.)
#include "data/MGroupSettings.h"
#include "data/MInstrumentSettings.h"
#include "data/MZoneSettings.h"

#include <cstddef>
#include <cstdint>

struct MSettingsLimits
{
    // Levels in dB: below the lowest nothing is audible, above the highest a
    // stored value is damage rather than a setting.
    static constexpr float lowestLevelDb = -144.0f;
    static constexpr float highestLevelDb = 24.0f;

    // The highest playback ratio a voice starts with (16 octaves up). Beyond it a
    // read position would soon pass what a 64-bit frame count can hold.
    static constexpr float highestPitchRatio = 65536.0f;

    // Each returns whether it changed a field. Fields are read and written one
    // 32-bit value at a time, as other threads read them meanwhile.
    static bool takeOver(MInstrumentSettings& s);
    static bool takeOver(MGroupSettings& s);
    static bool takeOver(MZoneSettings& s);
};
