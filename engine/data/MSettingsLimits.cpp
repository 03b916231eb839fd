#include "data/MSettingsLimits.h"

#include "base/MRelaxed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr float unbounded = 3.0e38f;

// A float field held within [lo, hi]; when it is not finite, the value of the
// same field in the block of defaults.
template<typename Block> struct FloatRule
{
    float Block::*field;
    float lo = -unbounded;
    float hi = unbounded;
};

template<typename Block> bool apply(Block& s, const Block& defaults, const FloatRule<Block>& rule)
{
    float& field = s.*rule.field;
    const float v = relaxedLoad(field);
    const float w = std::isfinite(v) ? std::clamp(v, rule.lo, rule.hi) : defaults.*rule.field;
    if (w == v)
        return false;
    relaxedStore(field, w);
    return true;
}

template<typename Block, size_t N>
bool applyAll(Block& s, const Block& defaults, const FloatRule<Block> (&rules)[N])
{
    bool changed = false;
    for (const auto& rule : rules)
        changed |= apply(s, defaults, rule);
    return changed;
}

bool holdLevel(int32_t& field)
{
    const int32_t v = relaxedLoad(field);
    const int32_t w = std::clamp(v, static_cast<int32_t>(MSettingsLimits::lowestLevelDb),
        static_cast<int32_t>(MSettingsLimits::highestLevelDb));
    if (w == v)
        return false;
    relaxedStore(field, w);
    return true;
}

constexpr float highestLevel = MSettingsLimits::highestLevelDb;

const MInstrumentSettings& instrumentDefaults()
{
    static const MInstrumentSettings defaults = []
    {
        MInstrumentSettings s;
        std::memset(&s, 0, sizeof(s));
        s.resetValues();
        // Open, as the host parameter starts: a filter that lets nothing through
        // would silence the instrument.
        s.filterCutoff = 1.0f;
        return s;
    }();
    return defaults;
}

// The effect stages hold their own ranges; for them only what is not a number.
using I = MInstrumentSettings;
const FloatRule<I> instrumentRules[] = {
    { &I::glideTime },
    { &I::volume, -unbounded, highestLevel },
    { &I::pan, -1.0f, 1.0f },
    { &I::lfoRate },
    { &I::lfoDepth, 0.0f, 1.0f },
    { &I::reverbSend, 0.0f, 1.0f },
    { &I::filterCutoff },
    { &I::distortionDrive },
    { &I::distortionGain },
    { &I::distortionMix },
    { &I::delayTime },
    { &I::delayFeedback },
    { &I::delayMix },
    { &I::chorusFrequency },
    { &I::chorusMod },
    { &I::chorusMix },
    { &I::reverbSize },
    { &I::reverbDamping },
    { &I::reverbWidth },
    { &I::reverbMix },
};

// Group and zone pans are summed and the sum is held within -1..1 where it is used.
using G = MGroupSettings;
const FloatRule<G> groupRules[] = {
    { &G::attackScale },
    { &G::decayScale },
    { &G::sustainScale },
    { &G::releaseScale },
    { &G::releaseDecay },
    { &G::volume, -unbounded, highestLevel },
    { &G::pan },
    { &G::transpose },
};

using Z = MZoneSettings;
const FloatRule<Z> zoneRules[] = {
    { &Z::volume, -unbounded, highestLevel },
    { &Z::pan },
    { &Z::attack },
    { &Z::decay },
    { &Z::sustain },
    { &Z::release },
    { &Z::tune },
};

} // namespace

bool MSettingsLimits::takeOver(MInstrumentSettings& s)
{
    bool changed = applyAll(s, instrumentDefaults(), instrumentRules);
    changed |= holdLevel(s.velocityMinLevel);
    changed |= holdLevel(s.velocityMaxLevel);
    return changed;
}

bool MSettingsLimits::takeOver(MGroupSettings& s)
{
    static const MGroupSettings defaults = MGroupSettings::defaults();
    return applyAll(s, defaults, groupRules);
}

bool MSettingsLimits::takeOver(MZoneSettings& s)
{
    // A zone's floats all start at 0.
    static const MZoneSettings defaults {};
    return applyAll(s, defaults, zoneRules);
}
