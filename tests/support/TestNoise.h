#pragma once
// Deterministic noise in [-1, 1) for tests and benchmarks: the same values on
// every machine and build, from a seed.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixtures
{

// A linear congruential sequence.
struct LcgNoise
{
    std::uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// A xorshift32 sequence; its state must not be 0.
struct XorshiftNoise
{
    std::uint32_t state;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// n values of the xorshift sequence from seed.
inline std::vector<float> xorshiftNoise(std::size_t n, std::uint32_t seed)
{
    XorshiftNoise noise { seed };
    std::vector<float> v(n);
    for (float& x : v)
        x = noise.next();
    return v;
}

} // namespace fixtures
