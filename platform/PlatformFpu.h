#pragma once
// Flush-to-zero and denormals-are-zero for the current thread.
#include <cstdint>

namespace plat {

// Sets FTZ and DAZ on construction and restores the previous mode on destruction.
class ScopedNoDenormals {
public:
    ScopedNoDenormals();
    ~ScopedNoDenormals();
    ScopedNoDenormals(const ScopedNoDenormals&) = delete;
    ScopedNoDenormals& operator=(const ScopedNoDenormals&) = delete;

private:
    uint32_t saved;
};

// Switches FTZ and DAZ on for the calling thread and leaves them on.
void enableNoDenormals();
// The current FTZ/DAZ bits of the calling thread (for tests).
bool denormalsAreFlushed();

} // namespace plat
