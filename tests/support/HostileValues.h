#pragma once
// Shared by the tests that hand the engine hostile settings: the values, an
// instrument where nothing hides a bad sample, and the peak of one note.
#include "InstrumentWriter.h"
#include "SettingsFields.h"

#include <cstddef>
#include <vector>

class MInstrument;

namespace fixtures
{

// Not a number, both infinities and the largest finite magnitudes.
const std::vector<float>& hostileFloats();

// A float field of a settings block: its name and byte offset.
struct SettingsField
{
    const char* name;
    size_t offset;
};
// Every float field, block by block, in the order of the block. The
// instrument's list ends with the effect fields, from `distortionDrive` on.
const std::vector<SettingsField>& instrumentFloatFields();
const std::vector<SettingsField>& groupFloatFields();
const std::vector<SettingsField>& zoneFloatFields();

// One group with one embedded zone over every key (root 60): a one-second 0.3
// sine at 441 Hz, played from memory as float. The main filter is on (cutoff 1),
// hard clip is off and the voice mode is mono, so that the glide is used.
FixtureInstrument plainSineInstrument();

// Plays note 60 for a quarter second and lets it ring out for half a second
// (2 channels, blocks of 256). The largest magnitude from frame `from` on;
// infinity when any sample is not finite.
float peakOfNote(MInstrument& instrument, size_t from = 0);

} // namespace fixtures
