#pragma once
// A value that moves linearly to its target over a fixed number of steps, so that
// parameter changes reach the audio without clicks.
#include <cstdint>

struct MLinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int32_t stepsLeft = 0; // 0 when at rest; then current == target
    float step = 0.0f;
    int32_t length = 0; // steps of a full ramp

    // Any ramp in progress ends at once on its target.
    void setLength(int32_t n)
    {
        length = n;
        current = target;
        stepsLeft = 0;
    }

    // A new target starts a fresh full-length ramp from the present value; the same
    // target again changes nothing.
    void setTarget(float x)
    {
        if (x == target)
            return;
        target = x;
        if (length > 0)
        {
            stepsLeft = length;
            step = (x - current) / static_cast<float>(length);
        }
        else
        {
            current = x;
            stepsLeft = 0;
        }
    }

    // The last step lands exactly on the target.
    float next()
    {
        if (stepsLeft <= 0)
            return target;
        --stepsLeft;
        if (stepsLeft > 0)
            current += step;
        else
            current = target;
        return current;
    }

    bool isRamping() const { return stepsLeft > 0; }
};
