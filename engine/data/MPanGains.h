#pragma once
// The pan law of zones, the instrument and the LFO's pan target: the side the
// sound moves toward keeps full gain, the other falls linearly to 0 at the end.
#include <cmath>

struct MPanGains
{
    float left;
    float right;

    // Gains for a position from -1 (left) to 1 (right).
    static MPanGains at(float position)
    {
        if (position <= 0.0f)
            return { 1.0f, std::fabs(position + 1.0f) };
        return { std::fabs(1.0f - position), 1.0f };
    }
};
