#pragma once
// The delay's tempo divisions, chosen by a sync index: 0 uses the free delay time,
// 1..13 delay by one whole note (beat unit x 60 / tempo seconds) divided by
// delaySyncDivisions[index - 1]. The labels are the texts the player shows for each index.
#include <array>
#include <cstdint>

constexpr int32_t delaySyncCount = 14; // indices 0..13

constexpr std::array<float, 13> delaySyncDivisions { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f, 3.0f, 6.0f, 12.0f,
    24.0f, 48.0f, 96.0f };

constexpr std::array<const char*, delaySyncCount> delaySyncLabels { "Use time", "1/1", "1/2", "1/4", "1/8", "1/16",
    "1/32", "1/64", "1/2 Triplet (1/3)", "1/4 Triplet (1/6)", "1/8 Triplet (1/12)", "1/16 Triplet (1/24)",
    "1/32 Triplet (1/48)", "1/64 Triplet (1/96)" };
