#include "MDriveUnit.h"

#include "MEffectLimits.h"
#include "MImpulseResponse.h"
#include "MInterpolation.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace
{

// The tone network's rate: a usable rate, within the band where its float
// coefficients keep both poles inside the unit circle.
double toneRate(double rate)
{
    return std::clamp(MEffectLimits::sampleRate(rate), MEffectLimits::lowestToneRate, MEffectLimits::highestToneRate);
}

} // namespace

MDriveUnit::MDriveUnit()
{
    // Replaced by resetDriveState below; designed here so the filter is never undefined.
    lowPass.design(22050.0f, 44100.0f);
    impulseResponse.resize(impulseResponseLength);

    oversampling = 8;
    sampleRate = 44100.0f;

    driveRamp.setLength(rampLength);
    driveRamp.setTarget(0.99f);
    designedDrive = 0.99f;
    previousInput = 0.0f;
    toneA0 = toneA1 = toneA2 = toneB0 = toneB1 = toneB2 = 0.0f;
    toneX1 = toneX2 = toneY1 = toneY2 = 0.0f;

    // Designs for drive 0.9 at 8 x 44.1 kHz.
    requestedDrive.store(0.9f, std::memory_order_relaxed);
    requestedRate.store(44100.0, std::memory_order_relaxed);
    stepToneDesign(0.9f, 44100.0, 1);

    outputGain = wetMakeUpGain;

    gainRamp.setLength(rampLength);
    gainRamp.setTarget(1.0f);
    mixRamp.setLength(rampLength);
    mixRamp.setTarget(1.0f);

    shaper = waveshaperTable().data();
    resetDriveState();

    loadImpulseResponse();
}

void MDriveUnit::loadImpulseResponse()
{
    // A damaged embedded table leaves the response silent rather than reading past it.
    const std::span<const float> response = builtInImpulseResponse();
    impulseResponse.setZero();
    if (response.size() == impulseResponseLength)
        std::copy(response.begin(), response.end(), impulseResponse.getData());
    convolver.init(impulseResponse.getData(), impulseResponseLength);
}

void MDriveUnit::designToneFilter(float drive, double rate)
{
    float d;
    if (!MEffectLimits::clampSetting(drive, 0.0f, 1.0f, d))
        return;
    requestedDrive.store(d, std::memory_order_relaxed);
    requestedRate.store(toneRate(rate), std::memory_order_relaxed);
    toneCalls.fetch_add(1, std::memory_order_release);
    pending.fetch_or(pendingTone, std::memory_order_release);
}

void MDriveUnit::setGain(float gain)
{
    float g;
    if (!MEffectLimits::clampSetting(gain, 0.0f, 1.0f, g))
        return;
    requestedGain.store(g, std::memory_order_relaxed);
    pending.fetch_or(pendingGain, std::memory_order_release);
}

void MDriveUnit::setMix(float mix)
{
    float m;
    if (!MEffectLimits::clampSetting(mix, 0.0f, 1.0f, m))
        return;
    requestedMix.store(m, std::memory_order_relaxed);
    pending.fetch_or(pendingMix, std::memory_order_release);
}

void MDriveUnit::applyPendingSettings()
{
    const uint32_t changes = pending.exchange(0, std::memory_order_acquire);
    if (changes == 0)
        return;
    if (changes & pendingTone)
    {
        const uint32_t calls = toneCalls.exchange(0, std::memory_order_acquire);
        if (calls > 0)
            stepToneDesign(
                requestedDrive.load(std::memory_order_relaxed), requestedRate.load(std::memory_order_relaxed), calls);
    }
    if (changes & pendingGain)
        gainRamp.setTarget(requestedGain.load(std::memory_order_relaxed));
    if (changes & pendingMix)
        mixRamp.setTarget(requestedMix.load(std::memory_order_relaxed));
}

void MDriveUnit::stepToneDesign(float drive, double rate, uint32_t calls)
{
    // Each call steps the ramp once and redesigns when the ramp value moved. Once the
    // ramp rests on the drive and the last design saw that value, further calls change
    // nothing, so the loop ends after at most one full ramp.
    driveRamp.setTarget(drive);
    bool redesign = false;
    for (uint32_t i = 0; i < calls; ++i)
    {
        const float v = driveRamp.next();
        if (v != designedDrive)
        {
            designedDrive = v;
            redesign = true;
        }
        else if (!driveRamp.isRamping())
            break;
    }
    if (!redesign)
        return;
    sampleRate = static_cast<float>(rate);
    computeToneCoefficients(drive, rate);
}

void MDriveUnit::computeToneCoefficients(float drive, double rate)
{
    // H(s) = (1 + B1 s + P s^2) / (1 + A1 s + P s^2): feedback 1 MOhm || 10 pF, leg to
    // ground R in series with 47 nF, through the bilinear transform at the oversampled rate.
    const float r = (1.0f - drive) * 1000000.0f + 4700.0f;
    const double c1 = 1e-6 * 0.047;
    const double c2 = 1e-12 * 10.0;
    const double rf = 1000000.0;
    const double k = 2.0 / (1.0 / (oversampling * rate));
    const double a1 = c1 * r + c2 * rf;
    const double b1 = c1 * rf + a1;
    const double p = c2 * c1 * r * rf;
    toneA0 = static_cast<float>(1.0 + a1 * k + p * k * k);
    toneA1 = static_cast<float>(2.0 - 2.0 * p * k * k);
    toneA2 = static_cast<float>(1.0 - a1 * k + p * k * k);
    toneB0 = static_cast<float>(1.0 + b1 * k + p * k * k);
    toneB1 = static_cast<float>(2.0 - 2.0 * p * k * k);
    toneB2 = static_cast<float>(1.0 - b1 * k + p * k * k);
    toneDrive = drive;
}

void MDriveUnit::resetDriveState()
{
    applyPendingSettings();
    lowPass.design(sampleRate * 0.5f, static_cast<float>(oversampling) * sampleRate);
    toneX1 = toneX2 = toneY1 = toneY2 = 0.0f;
}

void MDriveUnit::prepare(double rate)
{
    applyPendingSettings();
    const double r = toneRate(rate);
    if (static_cast<float>(r) != sampleRate)
    {
        sampleRate = static_cast<float>(r);
        computeToneCoefficients(toneDrive, r);
    }
    resetDriveState();
    // Nothing played before the new set-up may come back: neither as the start of the
    // next up-sampling ramp nor out of the convolver.
    previousInput = 0.0f;
    convolver.clearState();
}

float MDriveUnit::shape(const float* table, float y)
{
    // Clamping to +-4.5 keeps the index within 500..9500, so all four points exist;
    // the first test also catches NaN.
    float c = y;
    if (!(c >= -4.5f))
        c = -4.5f;
    else if (c > 4.5f)
        c = 4.5f;
    const float r = c * 1000.0f + 5000.0f;
    const int i = static_cast<int>(std::floor(r));
    const float f = r - static_cast<float>(i);
    if (f == 0.0f)
        return table[i];
    return interpolateSample(f, table[i - 1], table[i], table[i + 1], table[i + 2], 2);
}

void MDriveUnit::processDrive(float& x)
{
    if (pending.load(std::memory_order_relaxed) != 0)
        applyPendingSettings();

    const float d = (x - previousInput) / static_cast<float>(oversampling);
    float filtered = 0.0f;
    for (int32_t k = 1; k <= oversampling; ++k)
    {
        float u = previousInput + d * static_cast<float>(k);
        const float g = gainRamp.next();
        u = (g * 1.5f) * u;
        const float y = (toneB1 * toneX1 + toneB0 * u + toneB2 * toneX2 - toneA1 * toneY1 - toneA2 * toneY2) / toneA0;
        toneX2 = toneX1;
        toneX1 = u;
        toneY2 = toneY1;
        toneY1 = y;
        filtered = lowPass.process(shape(shaper, y));
    }
    previousInput = x;

    // Decimation by picking the last oversampled value, after the low-pass at half the base rate.
    const float wet = filtered * outputGain;
    const float m = mixRamp.next();
    x = (1.0f - m) * x + (m * wet) * 0.38f;
}

void MDriveUnit::processConvolution(float& x)
{
    x *= 0.02f;
    convolver.process(&x, &x);
    x *= 2.7f;
}
