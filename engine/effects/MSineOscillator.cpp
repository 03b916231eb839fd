/*
 * Recomputes the phase step, frequency times 2 pi over the rate, whenever either changes.
 */
#include "effects/MSineOscillator.h"

#include "effects/MEffectLimits.h"

#include <algorithm>

void MSineOscillator::setFrequency(float f)
{
    if (!std::isfinite(f))
        return;
    frequency = std::clamp(f, 0.0f, sampleRate * 0.5f);
    increment = frequency * period / sampleRate;
}

void MSineOscillator::setSampleRate(double rate)
{
    sampleRate = static_cast<float>(MEffectLimits::sampleRate(rate));
    // A lower rate can pull the frequency down to the new half rate.
    frequency = std::min(frequency, sampleRate * 0.5f);
    increment = frequency * period / sampleRate;
}
