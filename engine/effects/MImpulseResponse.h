#pragma once
// The built-in impulse response of the convolution effect: 4,352 samples,
// each an integer step of 1/32768, used at whatever rate the chain runs.
#include <cstddef>
#include <span>

constexpr std::size_t builtInImpulseResponseLength = 4352;

// The response, decoded once from the embedded little-endian float32 data and
// aligned to 32 bytes. Empty if the embedded data has the wrong size.
std::span<const float> builtInImpulseResponse();
