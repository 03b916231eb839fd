/*
 * A stereo chorus: each channel reads its delay line at a delay swept by its own oscillator, feeds
 * the other channel's delayed output into its line, and mixes dry and delayed signal by a ramped
 * amount. Setters store the requested value, then set a pending bit with release order. process
 * applies the bits through applyPendingSettings whenever any is set. Depth and mix reach their
 * targets through ramps rather than at once.
 */
#include "effects/MChorus.h"

#include "effects/MEffectLimits.h"

#include <algorithm>
#include <cmath>

MChorus::MChorus()
{
    // Depth and mix start at 0.5 with no ramp in progress.
    depthRamp.current = depthRamp.target = 0.5f;
    mixRamp.current = mixRamp.target = 0.5f;
    // Sizes the lines at 0.1 s of the rate, clamped to the MEffectLimits chorus line bounds: 44100
    // Hz gives 4410 samples when within them.
    setSampleRate(44100.0f);
    delayLeft = delayRight = 0.0f;
    depthRamp.setLength(rampLength);
    mixRamp.setLength(rampLength);
}

MChorus::~MChorus()
{
    lineRight.release();
    lineLeft.release();
}

void MChorus::setFrequencies(float left, float right)
{
    requestedFrequencies.store(left, right);
    // The values are stored before the bit is set, so the acquire exchange in applyPendingSettings
    // sees them.
    pending.fetch_or(pendingFrequencies, std::memory_order_release);
}

void MChorus::setDepth(float value)
{
    float d;
    // A value clampSetting rejects is dropped, and no pending bit is set.
    if (!MEffectLimits::clampSetting(value, 0.0f, 1.0f, d))
        return;
    requestedDepth.store(d, std::memory_order_relaxed);
    pending.fetch_or(pendingDepth, std::memory_order_release);
}

void MChorus::setMix(float value)
{
    float m;
    if (!MEffectLimits::clampSetting(value, 0.0f, 1.0f, m))
        return;
    requestedMix.store(m, std::memory_order_relaxed);
    pending.fetch_or(pendingMix, std::memory_order_release);
}

void MChorus::applyPendingSettings()
{
    // All bits are taken at once; a setter that runs after this sets its bit again and is applied
    // on the next call.
    const uint32_t changes = pending.exchange(0, std::memory_order_acquire);
    if (changes == 0)
        return;
    if (changes & pendingFrequencies)
    {
        const auto [left, right] = requestedFrequencies.load();
        oscillatorLeft.setFrequency(left);
        oscillatorRight.setFrequency(right);
    }
    if (changes & pendingDepth)
        depthRamp.setTarget(requestedDepth.load(std::memory_order_relaxed));
    if (changes & pendingMix)
        mixRamp.setTarget(requestedMix.load(std::memory_order_relaxed));
}

void MChorus::setSampleRate(float rate)
{
    // Earlier requests land first, so the oscillators end at 0.7 Hz and 0.9 Hz.
    applyPendingSettings();
    const float fs = static_cast<float>(MEffectLimits::sampleRate(rate));
    const double samples = static_cast<double>(fs) * 0.1;
    const int32_t n = static_cast<int32_t>(std::clamp(samples, static_cast<double>(MEffectLimits::shortestChorusLine),
        static_cast<double>(MEffectLimits::longestChorusLine)));
    lineLeft.resize(n);
    lineRight.resize(n);
    delayLeft = delayRight = 0.0f;
    oscillatorLeft.sampleRate = fs;
    oscillatorLeft.frequency = 0.7f;
    oscillatorLeft.increment = oscillatorLeft.period * 0.7f / fs;
    oscillatorRight.sampleRate = fs;
    oscillatorRight.frequency = 0.9f;
    oscillatorRight.increment = oscillatorRight.period * 0.9f / fs;
}

namespace
{

// Inlined into process, which reads both lines per sample.
inline float readLine(const MChorusLine& line, float d)
{
    const int32_t length = line.length;
    const float fl = static_cast<float>(length);
    // The read point is the write position minus the delay, wrapped into 0..length: writePosition
    // 10, delay 25.5 and length 4410 give 4394.5, blending samples 4394 and 4395 half and half.
    float p = static_cast<float>(line.writePosition) - d;
    while (p >= fl)
        p -= fl;
    while (p < 0.0f)
        p += fl;
    const int32_t i = std::clamp(static_cast<int32_t>(p), 0, length - 1);
    const float f = p - static_cast<float>(i);
    const float* buffer = line.buffer.get();
    // A fraction at or near zero returns the sample as it is.
    if (f == 0.0f || std::fabs(f) < 1.1920929e-7f)
        return buffer[i];
    // At the last sample, interpolation takes the first one, as the line is circular.
    const float n = i == length - 1 ? buffer[0] : buffer[i + 1];
    return (n - buffer[i]) * f + buffer[i];
}

// Writes at the position modulo the length and steps it on, wrapping. Resizing wraps
// the position too, so the division only guards.
inline void writeLine(MChorusLine& line, float value)
{
    int32_t w = line.writePosition;
    if (w >= line.length)
        w %= line.length;
    line.buffer[w] = value;
    line.writePosition = w + 1 < line.length ? w + 1 : 0;
}

} // namespace

float MChorus::readDelay(const MChorusLine& line, float d)
{
    return readLine(line, d);
}

void MChorus::process(float& left, float& right)
{
    // The relaxed check keeps the common case cheap; the exchange inside provides the acquire.
    if (pending.load(std::memory_order_relaxed) != 0)
        applyPendingSettings();

    const float depth = depthRamp.next();
    const float sL = oscillatorLeft.next();
    // The swept part scales with the ramped depth; baseDelay is weighted 200 on the left and 220
    // on the right, so the two channels differ.
    const float mL = static_cast<float>((static_cast<double>(sL) + 1.01) * depth * 100.0);
    const float sR = oscillatorRight.next();
    delayLeft = static_cast<float>(static_cast<double>(baseDelay * 200.0f + mL) + 0.002);
    const float mR = static_cast<float>((static_cast<double>(sR) + 1.01) * depth * 100.0);
    delayRight = static_cast<float>(static_cast<double>(mR + baseDelay * 220.0f) + 0.0015);

    // What is not finite would circulate in the lines for good: it goes in as silence.
    const float inL = std::isfinite(left) ? left : 0.0f;
    const float inR = std::isfinite(right) ? right : 0.0f;
    // Both reads happen before either line is written.
    const float yL = readLine(lineLeft, delayLeft);
    const float yR = readLine(lineRight, delayRight);

    // Each line is fed its own input plus the other channel's delayed output.
    const float wL = inL + crossFeedback * yR;
    const float wR = inR + crossFeedback * yL;
    // A non-finite value from the feedback sum goes in as silence.
    writeLine(lineLeft, std::isfinite(wL) ? wL : 0.0f);
    writeLine(lineRight, std::isfinite(wR) ? wR : 0.0f);

    const float mix = mixRamp.next();
    // A mix of 0 gives only the cleaned dry input; a mix of 1 gives only the delayed signal.
    left = (1.0f - mix) * inL + mix * yL;
    right = (1.0f - mix) * inR + mix * yR;
}
