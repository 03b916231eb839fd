#pragma once
// Velocity curves: the gain shape a note's velocity takes before the
// instrument's level range is applied. Three tables of 128 entries indexed by
// velocity 0..127: 0 "Normal", 1 "Weak", 2 "Strong".
#include <cstdint>

inline constexpr int velocityCurveCount = 3;
inline constexpr int velocityCurveSize = 128;

extern const float (&velocityCurves)[velocityCurveCount][velocityCurveSize];

// Table 0 for type 0, table 2 for type 2, table 1 for any other type.
// Velocities outside 0..127 read the nearest end of the table.
float velocityCurveValue(int32_t type, int32_t velocity);
