#include "PlatformRandom.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<uint64_t> randomState{0x9e3779b97f4a7c15ull};
}

void seedRandom(uint64_t seed)
{
    randomState.store(seed, std::memory_order_relaxed);
}

uint32_t nextRandom()
{
    // splitmix64: one atomic step per draw, so concurrent callers never share a value.
    uint64_t z = randomState.fetch_add(0x9e3779b97f4a7c15ull, std::memory_order_relaxed) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<uint32_t>(z >> 33);
}

} // namespace plat
