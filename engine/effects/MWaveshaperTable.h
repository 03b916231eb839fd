#pragma once
// The drive unit's saturation curve: T[i] solves y + 0.02 sinh(y / 0.026) = (i - 5000) / 1000
// (a diode-clipper-like curve), odd-symmetric and increasing, so that the audio path
// reads a table instead of solving the equation per step.
#include <array>

inline constexpr int waveshaperTableSize = 10001;
inline constexpr int waveshaperTableCentre = 5000;

// Solved once, on first use (the drive unit's constructor), then shared read-only.
const std::array<float, waveshaperTableSize>& waveshaperTable();
