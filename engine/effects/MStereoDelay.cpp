#include "effects/MStereoDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

MStereoDelay::MStereoDelay()
{
    mixRamp.setLength(rampLength);
    mixRamp.setTarget(1.0f);
    // Allocated once for the worst case, so no time or rate change ever reallocates.
    // Zeroed, so that a line read before the first prepare holds silence. Taken
    // zeroed from the system, which maps such a size to zero pages: an instance
    // commits only the part of the lines its delay times run over.
    for (auto* line : { &bufferLeft, &bufferRight })
    {
        line->reset(static_cast<float*>(std::calloc(capacity, sizeof(float))));
        if (*line == nullptr)
            throw std::bad_alloc();
    }
}

void MStereoDelay::FreeLine::operator()(float* line) const
{
    std::free(line);
}

int32_t MStereoDelay::lengthFor(float seconds, float sampleRate)
{
    const float samples = seconds * sampleRate;
    if (!(samples < static_cast<float>(capacity)))
        return capacity;
    return samples > 0.0f ? static_cast<int32_t>(samples) : 0;
}

void MStereoDelay::setLeftTime(float seconds, float sampleRate)
{
    if (!std::isfinite(seconds) || seconds > MEffectLimits::longestDelaySeconds)
        return;
    requestedLeftTime.store(std::max(seconds, 0.0f), static_cast<float>(MEffectLimits::sampleRate(sampleRate)));
    pending.fetch_or(pendingLeftTime, std::memory_order_release);
}

void MStereoDelay::setRightTime(float seconds, float sampleRate)
{
    if (!std::isfinite(seconds) || seconds > MEffectLimits::longestDelaySeconds)
        return;
    requestedRightTime.store(std::max(seconds, 0.0f), static_cast<float>(MEffectLimits::sampleRate(sampleRate)));
    pending.fetch_or(pendingRightTime, std::memory_order_release);
}

void MStereoDelay::setFeedback(float value)
{
    float f;
    if (!MEffectLimits::clampSetting(value, 0.0f, MEffectLimits::highestDelayFeedback, f))
        return;
    requestedFeedback.store(f, std::memory_order_relaxed);
    pending.fetch_or(pendingFeedback, std::memory_order_release);
}

void MStereoDelay::setMix(float value)
{
    float m;
    if (!MEffectLimits::clampSetting(value, 0.0f, 1.0f, m))
        return;
    requestedMix.store(m, std::memory_order_relaxed);
    pending.fetch_or(pendingMix, std::memory_order_release);
}

void MStereoDelay::applyPendingSettings()
{
    const uint32_t changes = pending.exchange(0, std::memory_order_acquire);
    if (changes == 0)
        return;
    if (changes & pendingLeftTime)
    {
        const auto [seconds, rate] = requestedLeftTime.load();
        secondsLeft = seconds;
        lenLeft = lengthFor(seconds, rate);
    }
    if (changes & pendingRightTime)
    {
        const auto [seconds, rate] = requestedRightTime.load();
        secondsRight = seconds;
        lenRight = lengthFor(seconds, rate);
    }
    if (changes & pendingFeedback)
        feedback = requestedFeedback.load(std::memory_order_relaxed);
    if (changes & pendingMix)
        mixRamp.setTarget(requestedMix.load(std::memory_order_relaxed));
}

void MStereoDelay::clear()
{
    std::fill_n(bufferLeft.get(), std::max(usedLeft, writeLeft), 0.0f);
    std::fill_n(bufferRight.get(), std::max(usedRight, writeRight), 0.0f);
    usedLeft = usedRight = 0;
    outLeft = outRight = 0.0f;
    writeLeft = writeRight = 0;
}

void MStereoDelay::prepare(double sampleRate)
{
    applyPendingSettings();
    const double fs = MEffectLimits::sampleRate(sampleRate);
    clear();
    mixRamp.setLength(static_cast<int32_t>(std::floor(fs * 0.01)));
    const double q = static_cast<double>(1.0f / std::sqrt(2.0f));
    for (int channel = 0; channel < 2; ++channel)
    {
        highPass[channel].design(MBiquad::highPass, 150.0, fs, q);
        lowPass[channel].design(MBiquad::lowPass, 12000.0, fs, q);
        // The filters would otherwise ring on with audio from before the new set-up.
        highPass[channel].clearState();
        lowPass[channel].clearState();
    }
    lenLeft = lengthFor(secondsLeft, static_cast<float>(fs));
    lenRight = lengthFor(secondsRight, static_cast<float>(fs));
}

void MStereoDelay::process(float inLeft, float inRight)
{
    if (pending.load(std::memory_order_relaxed) != 0)
        applyPendingSettings();

    // What is not finite would circulate in the lines for good: it goes in as silence.
    if (!std::isfinite(inLeft))
        inLeft = 0.0f;
    if (!std::isfinite(inRight))
        inRight = 0.0f;
    // The samples written lengthLeft and lengthRight calls ago.
    const float dL = bufferLeft[writeLeft];
    const float dR = bufferRight[writeRight];
    const float wL = dL * feedback + inLeft;
    bufferLeft[writeLeft] = std::isfinite(wL) ? wL : 0.0f;
    ++writeLeft;
    const float wR = dR * feedback + inRight;
    bufferRight[writeRight] = std::isfinite(wR) ? wR : 0.0f;
    ++writeRight;

    const float m = mixRamp.next();
    const float wetL = highPass[0].process(lowPass[0].process(dL));
    outLeft = (1.0f - m) * inLeft + m * wetL;
    const float wetR = highPass[1].process(lowPass[1].process(dR));
    outRight = (1.0f - m) * inRight + m * wetR;

    // Lengths never exceed the capacity, so the positions stay inside the lines.
    // A line wraps rarely: that is where the extent written so far is kept.
    if (writeLeft >= lenLeft)
    {
        usedLeft = std::max(usedLeft, writeLeft);
        writeLeft = 0;
    }
    if (writeRight >= lenRight)
    {
        usedRight = std::max(usedRight, writeRight);
        writeRight = 0;
    }
}
