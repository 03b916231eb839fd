#pragma once
// The process's memory use, for tests that bound what untrusted input may cost.
#include <cstdint>

namespace plat {

// The most physical memory the process has held at once so far, in bytes
// (0 where the system does not say).
int64_t peakResidentBytes();

} // namespace plat
