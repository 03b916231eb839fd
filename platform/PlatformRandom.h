#pragma once
// The engine's own pseudo-random generator. It never touches the C library's
// rand/srand, whose state belongs to the host. Safe to call from any thread.
#include <cstdint>

namespace plat {

void seedRandom(uint64_t seed);
// Next value, 0 .. 2^31 - 1.
uint32_t nextRandom();

} // namespace plat
