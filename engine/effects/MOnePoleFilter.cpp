/*
 * Builds the bilinear low-pass from a corner held below 0.45 of the rate.
 */
#include "effects/MOnePoleFilter.h"

#include "effects/MEffectLimits.h"

#include <algorithm>
#include <cmath>

void MOnePoleFilter::design(float cutoff, float sampleRate)
{
    const float fs = static_cast<float>(MEffectLimits::sampleRate(sampleRate));
    if (!(std::isfinite(cutoff) && cutoff > 0.0f))
        return;
    const float fc = std::min(cutoff, static_cast<float>(fs * MEffectLimits::highestCornerRatio));

    constexpr double twoPi = 6.283185307179586;
    const float k = 2.0f / (1.0f / fs);
    const float arg = static_cast<float>(fc * twoPi) * (1.0f / fs) * 0.5f;
    const double t = std::tan(static_cast<double>(arg));
    // k cancels, so c = 1/tan(pi fc/fs); at fc = fs/4, c = 1, giving b0 = b1 = 0.5 and a1 = 0.
    const double c = k / (t * k); // 1 / tan(pi fc / fs)
    b0 = static_cast<float>(1.0 / (1.0 + c));
    b1 = b0;
    a1 = static_cast<float>((1.0 - c) / (1.0 + c));
    x1 = 0.0f;
    y1 = 0.0f;
}
