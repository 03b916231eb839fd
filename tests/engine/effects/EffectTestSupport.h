#pragma once
// Shared by the effect tests: a settings block with every stage on, and the
// pole radius of a second-order section, computed independently of the engine.
#include "MInstrumentSettings.h"

#include <algorithm>
#include <complex>

namespace effect_tests
{

// Largest pole radius of a0 + a1 z^-1 + a2 z^-2, in long double.
inline long double poleRadius(long double a0, long double a1, long double a2)
{
    using cld = std::complex<long double>;
    const long double p = a1 / a0, q = a2 / a0;
    const cld disc = std::sqrt(cld(p * p - 4.0L * q));
    return std::max(std::abs((-p + disc) / 2.0L), std::abs((-p - disc) / 2.0L));
}

// Every stage switched on, each with settings well inside its ranges.
inline MInstrumentSettings allOnSettings()
{
    MInstrumentSettings s {};
    s.distortionOn = 1;
    s.distortionDrive = 0.8f;
    s.distortionGain = 0.7f;
    s.distortionMix = 0.6f;
    s.convolutionOn = 1;
    s.delayOn = 1;
    s.delayTime = 0.01f;
    s.delaySyncLeft = 0;
    s.delaySyncRight = 0;
    s.delayFeedback = 0.5f;
    s.delayMix = 0.5f;
    s.chorusOn = 1;
    s.chorusFrequency = 1.5f;
    s.chorusMod = 0.6f;
    s.chorusMix = 0.5f;
    s.reverbOn = 1;
    s.reverbSize = 0.7f;
    s.reverbDamping = 0.4f;
    s.reverbWidth = 0.9f;
    s.reverbMix = 0.35f;
    return s;
}

} // namespace effect_tests
