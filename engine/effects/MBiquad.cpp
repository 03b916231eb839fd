/*
 * Computes the filter's coefficients from a type, corner and Q, already divided by a0 so process
 * can use them directly. Invalid input returns before any member changes, the corner is capped at
 * the rate times highestCornerRatio, and the state values are left untouched.
 */
#include "effects/MBiquad.h"

#include "effects/MEffectLimits.h"

#include <algorithm>
#include <cmath>

void MBiquad::design(int32_t newType, double newFrequency, double sampleRate, double newQ)
{
    if (newType != lowPass && newType != highPass)
        return;
    if (!(std::isfinite(newFrequency) && newFrequency > 0.0 && std::isfinite(newQ) && newQ > 0.0))
        return;
    const double fs = MEffectLimits::sampleRate(sampleRate);
    const double f = std::min(newFrequency, fs * MEffectLimits::highestCornerRatio);

    type = newType;
    frequency = static_cast<float>(f);
    q = static_cast<float>(newQ);

    constexpr double twoPi = 6.283185307179586;
    const double w0 = f * twoPi / fs;
    const double alpha = std::sin(w0) / (2.0 * newQ);
    const double c = std::cos(w0);
    double nb0, nb1;
    if (newType == lowPass)
    {
        nb0 = (1.0 - c) / 2.0;
        nb1 = 1.0 - c;
    }
    else
    {
        nb0 = (1.0 + c) / 2.0;
        nb1 = -(1.0 + c);
    }
    const double a0 = 1.0 + alpha;
    b0 = static_cast<float>(nb0 / a0);
    b1 = static_cast<float>(nb1 / a0);
    // Both types have b2 equal to b0.
    b2 = static_cast<float>(nb0 / a0);
    a1 = static_cast<float>(-2.0 * c / a0);
    a2 = static_cast<float>((1.0 - alpha) / a0);
}
