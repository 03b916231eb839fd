#pragma once
// The limits that keep the effect stages finite and stable whatever a host or a
// settings block hands them. Kept in one place so that every stage agrees.
#include <algorithm>
#include <cmath>
#include <cstdint>

struct MEffectLimits
{
    // A rate that is not finite and positive is taken as this one.
    static constexpr double fallbackSampleRate = 44100.0;
    // Rates are held within this range: below 1 Hz nothing is audio any more, and
    // sizes derived from the rate must stay small enough to allocate.
    static constexpr double lowestSampleRate = 1.0;
    static constexpr double highestSampleRate = 1536000.0;

    // The drive unit's tone network is designed at 8x the base rate with float
    // coefficients that are not normalised; beyond these base rates rounding puts
    // a pole on or outside the unit circle, so the design rate stays within them.
    static constexpr double lowestToneRate = 1.0;
    static constexpr double highestToneRate = 384000.0;

    // The reverb sizes its lines from int(rate) x tuning / 44100 in 32-bit integers: below
    // 196 Hz the shortest line comes out 0 samples long (a division by zero when it
    // runs), and far above the highest usual rates the product overflows. Its rate
    // stays within these.
    static constexpr double lowestReverbRate = 196.0;
    static constexpr double highestReverbRate = 768000.0;

    // Filter corners are designed at most this fraction of the rate, below Nyquist.
    static constexpr double highestCornerRatio = 0.45;

    // Delay lines: 8 s at 192 kHz each.
    static constexpr int32_t delayCapacity = 1536000;
    static constexpr float longestDelaySeconds = 8.0f;
    // Feedback stays below 1 so that every repeat is quieter than the one before.
    static constexpr float highestDelayFeedback = 0.99f;

    // Chorus lines hold at least the deepest sweep (about 311 samples at full depth)
    // and at most 0.1 s at the highest rate.
    static constexpr int32_t shortestChorusLine = 512;
    static constexpr int32_t longestChorusLine = 153600;

    // The rate a stage works at for a rate from the host or the chain.
    static double sampleRate(double rate)
    {
        if (!(std::isfinite(rate) && rate > 0.0))
            return fallbackSampleRate;
        return std::clamp(rate, lowestSampleRate, highestSampleRate);
    }

    // A setting within [lo, hi]; false (and `out` untouched) when it is not finite.
    static bool clampSetting(float value, float lo, float hi, float& out)
    {
        if (!std::isfinite(value))
            return false;
        out = std::clamp(value, lo, hi);
        return true;
    }
};
