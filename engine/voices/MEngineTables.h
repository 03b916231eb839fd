#pragma once
// Lookup tables shared by every instrument of this module: pitch ratios in
// whole cents and gains in hundredths of a dB, with the conversions that read
// them. The tables are built once, by the first live instrument, before any
// instrument renders, and only read afterwards.
#include <cstdint>

// Entry k = 2^((k - 2400) / 1200): -2400 .. +2400 cents.
inline constexpr int pitchRatioTableSize = 4801;
// Entry k = 10^((k - 6000) / 2000): -60 .. 0 dB in steps of 0.01 dB.
inline constexpr int gainTableSize = 6001;

extern const float (&pitchRatioTable)[pitchRatioTableSize];
extern const float (&gainTable)[gainTableSize];

// Fills both tables the first time it is called; later calls (from any
// thread, also concurrently) return once the tables are complete.
void buildEngineTables();

// Pitch ratio of a number of semitones: the table in whole cents (truncated
// toward zero) for -24..24, the power function outside that range and for NaN.
// Inline: voices call it per sample while the LFO modulates the pitch.
float semitonesToRatioOutside(float semitones);
inline float semitonesToRatio(float semitones)
{
    if (semitones >= -24.0f && semitones <= 24.0f)
        return pitchRatioTable[2400 + static_cast<int>(semitones * 100.0f)];
    return semitonesToRatioOutside(semitones);
}

// Linear gain of a level in dB: the table in whole hundredths of a dB
// (truncated toward zero) for -60..0, the power function otherwise.
float dbToGain(float db);
