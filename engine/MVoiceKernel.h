#pragma once
// The per-sample steps every voice shares, inlined into the render loops of
// MVoice and MDSVoice so that the fast loops and the exact per-sample path
// run the same arithmetic.
#include "MGroup.h"
#include "MInterpolation.h"
#include "MRelaxed.h"
#include "MVoice.h"
#include "MZone.h"

#include <cmath>
#include <cstdint>

namespace voice_kernel
{

// One channel of one frame as a float.
inline float sampleValue(int16_t v)
{
    return static_cast<float>(v) * 3.0517578125e-05f;
}
inline float sampleValue(float v)
{
    return v;
}

// Interpolation of a fixed kind (the switch folds away).
template<int Kind> inline float interpolateKind(float x, float y0, float y1, float y2, float y3)
{
    return interpolateSample(x, y0, y1, y2, y3, Kind);
}

// The frame between p[C] and p[2C] at x, from the four frames at p (frames
// i - 1 .. i + 2, interleaved by C channels).
template<int Kind, typename Sample, int C> inline void interpolateFrames(const Sample* p, float x, float& left, float& right)
{
    left = interpolateKind<Kind>(
        x, sampleValue(p[0]), sampleValue(p[C]), sampleValue(p[2 * C]), sampleValue(p[3 * C]));
    if constexpr (C == 1)
        right = left;
    else
        right = interpolateKind<Kind>(
            x, sampleValue(p[1]), sampleValue(p[C + 1]), sampleValue(p[2 * C + 1]), sampleValue(p[3 * C + 1]));
}

template<typename Sample, int C> inline void frameAt(const Sample* p, float& left, float& right)
{
    left = sampleValue(p[0]);
    right = C == 1 ? left : sampleValue(p[1]);
}

} // namespace voice_kernel

template<typename Advance>
inline bool MVoice::finishSample(const MVoiceRun& run, int32_t i, float& left, float& right, Advance&& advance)
{
    tickEnvelope();
    left *= envelopeLevel;
    right *= envelopeLevel;

    // The zone may have changed above (a stored note started): its values count.
    const MZone* z = zone;
    const float volume = relaxedLoad(z->volumeGain);
    const float targetLeft = volume * relaxedLoad(z->panLeftGain) * velocityGain;
    const float targetRight = volume * relaxedLoad(z->panRightGain) * velocityGain;
    constexpr double gainStep = 0.01f;
    if (gainLeft != targetLeft)
    {
        if (std::fabs(gainLeft - targetLeft) < gainStep)
            gainLeft = targetLeft;
        else
            gainLeft += gainLeft < targetLeft ? gainStep : -gainStep;
    }
    if (gainRight != targetRight)
    {
        if (std::fabs(gainRight - targetRight) < gainStep)
            gainRight = targetRight;
        else
            gainRight += gainRight < targetRight ? gainStep : -gainStep;
    }
    left = static_cast<float>(left * gainLeft);
    right = static_cast<float>(right * gainRight);

    if (glideTime > 0.0f)
    {
        glideRatio = std::fabs(glideStep) > std::fabs(glideTarget - glideRatio) ? glideTarget : glideRatio + glideStep;
        updateIncrement(run.bendRatio[i], run.lfoValue[i], run.lfoDepth, run.lfoTarget);
    }
    else if (run.bendMoving[i] != 0 || run.lfoDepth > 0.0f)
        updateIncrement(run.bendRatio[i], run.lfoValue[i], run.lfoDepth, run.lfoTarget);

    double next = position + increment;
    if (z->settings.loopMode == 2 && next >= static_cast<double>(z->settings.loopEnd))
        next = static_cast<double>(z->settings.loopStart) + (next - static_cast<double>(z->settings.loopEnd));
    position = next;
    advance(increment);
    if (position >= static_cast<double>(z->settings.end))
        stop();
    return playing;
}
