#pragma once
// Second-order low-pass or high-pass (cookbook design, direct form I).
#include <cmath>
#include <cstdint>

struct MBiquad
{
    static constexpr int32_t lowPass = 0;
    static constexpr int32_t highPass = 1;

    float frequency = 0.0f; // design frequency in Hz
    float q = 0.0f;
    int32_t type = highPass;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f; // numerator / a0
    float a1 = 0.0f, a2 = 0.0f; // denominator / a0, subtracted
    float y1 = 0.0f, y2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f;

    // Keeps the state. A corner at or above Nyquist is designed just below it; a
    // frequency or q that is not finite and positive, or an unknown type, leaves the
    // filter as it was.
    void design(int32_t type, double frequency, double sampleRate, double q);

    float process(float x)
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // One sample that is not finite would stay in the state for good.
        if (!std::isfinite(y))
        {
            clearState();
            return 0.0f;
        }
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void clearState() { y1 = y2 = x1 = x2 = 0.0f; }
};
