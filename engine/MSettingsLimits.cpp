/*
 * Brings settings blocks into range in place and reports whether any field was rewritten. Each
 * takeOver runs its fields through check, which replaces a non-finite float with the rule's
 * fallback and clamps a finite one to the rule's bounds, or through checkLevel, which clamps an
 * integer level to the dB limits. Fields are read and written with relaxed loads and stores, and a
 * field is written only when its value changes.
 */
#include "MSettingsLimits.h"

#include "MRelaxed.h"

#include <algorithm>
#include <cmath>

namespace
{

// A float field replaced by its default when it is not finite, then held
// within [lo, hi].
struct FloatRule
{
    float lo;
    float hi;
    float fallback;
};

// The bound sits just below the float maximum, so an anyFinite rule replaces NaN and infinities
// but clamps only finite magnitudes above 3.0e38.
constexpr float unbounded = 3.0e38f;
constexpr FloatRule anyFinite(float fallback) { return { -unbounded, unbounded, fallback }; }
constexpr FloatRule level(float fallback)
{
    return { -unbounded, MSettingsLimits::highestLevelDb, fallback };
}

bool check(float& field, const FloatRule& rule)
{
    const float v = relaxedLoad(field);
    // For example, a NaN under anyFinite(3.0f) becomes 3.0, and a pan of 1.5 under { -1, 1, 0 }
    // becomes 1.0. The fallback itself is not clamped.
    float w = std::isfinite(v) ? std::clamp(v, rule.lo, rule.hi) : rule.fallback;
    // NaN never equals itself, so a non-finite value always counts as a change and is overwritten.
    if (w == v)
        return false;
    relaxedStore(field, w);
    return true;
}

bool checkLevel(int32_t& field)
{
    const int32_t v = relaxedLoad(field);
    const int32_t w = std::clamp(v, static_cast<int32_t>(MSettingsLimits::lowestLevelDb),
        static_cast<int32_t>(MSettingsLimits::highestLevelDb));
    if (w == v)
        return false;
    relaxedStore(field, w);
    return true;
}

} // namespace

bool MSettingsLimits::takeOver(MInstrumentSettings& s)
{
    // The results are combined with |= rather than ||, so every field is checked even after an
    // earlier one has changed.
    bool changed = false;
    changed |= check(s.glideTime, anyFinite(0.0f));
    changed |= check(s.volume, level(0.0f));
    changed |= check(s.pan, { -1.0f, 1.0f, 0.0f });
    changed |= check(s.lfoRate, anyFinite(3.0f));
    changed |= check(s.lfoDepth, { 0.0f, 1.0f, 0.0f });
    changed |= check(s.reverbSend, { 0.0f, 1.0f, 0.0f });
    changed |= checkLevel(s.velocityMinLevel);
    changed |= checkLevel(s.velocityMaxLevel);
    // Open, as the host parameter starts: a filter that lets nothing through
    // would silence the instrument.
    changed |= check(s.filterCutoff, anyFinite(1.0f));
    // The effect stages hold their own ranges; here only what is not a number.
    changed |= check(s.distortionDrive, anyFinite(1.0f));
    changed |= check(s.distortionGain, anyFinite(0.7f));
    changed |= check(s.distortionMix, anyFinite(0.5f));
    changed |= check(s.delayTime, anyFinite(0.25f));
    changed |= check(s.delayFeedback, anyFinite(0.01f));
    changed |= check(s.delayMix, anyFinite(0.5f));
    changed |= check(s.chorusFrequency, anyFinite(0.5f));
    changed |= check(s.chorusMod, anyFinite(0.5f));
    changed |= check(s.chorusMix, anyFinite(0.5f));
    changed |= check(s.reverbSize, anyFinite(0.6f));
    changed |= check(s.reverbDamping, anyFinite(1.0f));
    changed |= check(s.reverbWidth, anyFinite(0.7f));
    changed |= check(s.reverbMix, anyFinite(0.5f));
    return changed;
}

bool MSettingsLimits::takeOver(MGroupSettings& s)
{
    bool changed = false;
    changed |= check(s.attackScale, anyFinite(1.0f));
    changed |= check(s.decayScale, anyFinite(1.0f));
    changed |= check(s.sustainScale, anyFinite(1.0f));
    changed |= check(s.releaseScale, anyFinite(1.0f));
    changed |= check(s.releaseDecay, anyFinite(0.0f));
    changed |= check(s.volume, level(0.0f));
    // Here pan and transpose are only checked for being finite; there is no -1..1 range as there
    // is in the instrument block.
    changed |= check(s.pan, anyFinite(0.0f));
    changed |= check(s.transpose, anyFinite(0.0f));
    return changed;
}

bool MSettingsLimits::takeOver(MZoneSettings& s)
{
    bool changed = false;
    changed |= check(s.volume, level(0.0f));
    changed |= check(s.pan, anyFinite(0.0f));
    changed |= check(s.attack, anyFinite(0.0f));
    changed |= check(s.decay, anyFinite(0.0f));
    changed |= check(s.sustain, anyFinite(0.0f));
    changed |= check(s.release, anyFinite(0.0f));
    changed |= check(s.tune, anyFinite(0.0f));
    return changed;
}

void MSettingsLimits::takeOverSamples(float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const float v = samples[i];
        // Each non-finite sample becomes 0, and each finite sample is clamped to ±largestSample.
        samples[i] = std::isfinite(v) ? std::clamp(v, -largestSample, largestSample) : 0.0f;
    }
}
