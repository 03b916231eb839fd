#pragma once
// Sine oscillator with a phase accumulator, the chorus's modulator.
#include "effects/MSine.h"

#include <cmath>

struct MSineOscillator
{
    float period = 4.0f * std::acos(0.0f); // 2 pi, the phase wrap
    float frequency = 440.0f;
    float phase = 0.0f; // radians, in [0, period)
    float sampleRate = 44100.0f;
    float increment = 440.0f * period / 44100.0f;

    // Held within 0 .. half the rate, so one step never passes a whole period; a
    // frequency that is not finite is ignored.
    void setFrequency(float f);
    void setSampleRate(double rate);
    void updateIncrement() { increment = frequency * period / sampleRate; }

    // The sine of the phase before the step.
    float next()
    {
        const float s = sineOfPhase(phase);
        phase += increment;
        while (phase >= period)
            phase -= period;
        return s;
    }
};
