#pragma once
// One modulated delay line of the chorus.
#include <cstdint>
#include <memory>

struct MChorusLine
{
    int32_t writePosition = 0;
    int32_t length = 0; // samples
    std::unique_ptr<float[]> buffer;

    // n zeroed samples (at least 1). Allocates: preparation path only.
    void resize(int32_t n);
    void clear();
    void release();
};
