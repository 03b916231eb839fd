/*
 * Lists the members of the three settings structures as name, byte offset, width and type. A macro
 * stringizes each member name and takes offsetof, sizeof and decltype from the structure named
 * Block in the enclosing function. Each list is a function-local static built on its first call
 * and returned by reference on every later call. Tests that walk a block field by field rely on
 * these offsets and widths to poke values into the raw images.
 */
#include "SettingsFields.h"

#include <cstdint>
#include <type_traits>

namespace fixtures
{

namespace
{
// Maps a member's type to a FieldType at compile time; byte arrays become bytes.
template<typename T> constexpr FieldType typeOf()
{
    if constexpr (std::is_same_v<T, int32_t>)
        return FieldType::int32;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return FieldType::uint32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return FieldType::int64;
    else if constexpr (std::is_same_v<T, float>)
        return FieldType::float32;
    else
    {
        // Any other member type stops the build here, so a new field type has to be added before
        // it can be listed.
        static_assert(std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, uint8_t>, "a field type to add");
        return FieldType::bytes;
    }
}
} // namespace

// Expands inside a function that names its block `Block`.
// clang-format off
#define FIELD(f) BlockField { #f, offsetof(Block, f), sizeof(Block::f), typeOf<decltype(Block::f)>() }
// clang-format on

const std::vector<BlockField>& instrumentFields()
{
    using Block = MInstrumentSettings;
    // Entries are listed in member order; the name string is the member name exactly as written,
    // for reporting which field a test touched.
    static const std::vector<BlockField> fields { FIELD(streamBufferFrames), FIELD(requestedStreamBufferFrames),
        FIELD(use16BitSamples), FIELD(requestedUse16BitSamples), FIELD(streamFromDisk), FIELD(requestedStreamFromDisk),
        FIELD(polyphony), FIELD(requestedPolyphony), FIELD(interpolation), FIELD(velocityCurve), FIELD(voiceMode),
        FIELD(glideTime), FIELD(volume), FIELD(pan), FIELD(lfoWaveform), FIELD(lfoTarget), FIELD(lfoDepthSource),
        FIELD(lfoRate), FIELD(lfoDepth), FIELD(reverbSend), FIELD(velocityMinLevel), FIELD(velocityMaxLevel),
        FIELD(reserved88), FIELD(filterType), FIELD(filterCutoff), FIELD(colour), FIELD(hardClip), FIELD(distortionOn),
        FIELD(distortionDrive), FIELD(distortionGain), FIELD(distortionMix), FIELD(fixedVelocity), FIELD(convolutionOn),
        FIELD(delaySyncRight), FIELD(delayOn), FIELD(delayTime), FIELD(delaySyncLeft), FIELD(delayFeedback),
        FIELD(delayMix), FIELD(chorusOn), FIELD(chorusFrequency), FIELD(chorusMod), FIELD(chorusMix), FIELD(reverbOn),
        FIELD(reverbSize), FIELD(reverbDamping), FIELD(reverbWidth), FIELD(reverbMix), FIELD(reserved) };
    return fields;
}

const std::vector<BlockField>& groupFields()
{
    using Block = MGroupSettings;
    // Same form for the group block.
    static const std::vector<BlockField> fields { FIELD(selectionMode), FIELD(midiChannel), FIELD(switchKey),
        FIELD(switchController), FIELD(controllerLow), FIELD(controllerHigh), FIELD(program), FIELD(zoneChoice),
        FIELD(attackScale), FIELD(decayScale), FIELD(sustainScale), FIELD(releaseScale), FIELD(keyLow), FIELD(keyHigh),
        FIELD(velocityHigh), FIELD(velocityLow), FIELD(releaseTrigger), FIELD(releaseDecay), FIELD(volume),
        FIELD(disabled), FIELD(outputPair), FIELD(pan), FIELD(active), FIELD(transpose), FIELD(reserved) };
    return fields;
}

const std::vector<BlockField>& zoneFields()
{
    using Block = MZoneSettings;
    // Same form for the zone block; start, end, loopStart and loopEnd come out as int64 if they
    // are declared that way.
    static const std::vector<BlockField> fields { FIELD(rootKey), FIELD(keyLow), FIELD(keyHigh), FIELD(velocityHigh),
        FIELD(velocityLow), FIELD(loopMode), FIELD(start), FIELD(end), FIELD(loopStart), FIELD(loopEnd), FIELD(volume),
        FIELD(pan), FIELD(attack), FIELD(decay), FIELD(sustain), FIELD(release), FIELD(tune), FIELD(fixedPitch),
        FIELD(ignoreVelocity), FIELD(exclusiveGroup), FIELD(crossfadeType), FIELD(reserved) };
    return fields;
}

#undef FIELD

} // namespace fixtures
