#pragma once
// Writes instrument files for tests, tools and benchmarks: external (samples named
// by path) and embedded (audio blocks inside the file, shared by sample name).
// Every field is settable; the settings blocks are raw images.
#include "MGroupSettings.h"
#include "MInstrumentSettings.h"
#include "MZoneSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures
{

struct EmbeddedAudio
{
    int32_t sampleType = 2; // 2 int16, 4 float32
    int32_t sampleRate = 44100;
    int32_t channels = 1;
    int32_t unused = 0;
    int64_t frameCount = 0;
    std::vector<uint8_t> data; // frameCount x channels samples of the type's width

    static EmbeddedAudio fromInt16(const std::vector<int16_t>& interleaved, int channels, int sampleRate = 44100);
    static EmbeddedAudio fromFloat(const std::vector<float>& interleaved, int channels, int sampleRate = 44100);
};

struct FixtureZone
{
    std::string sampleName;
    MZoneSettings settings;
    // Embedded files: the block written after the first zone record of this name.
    EmbeddedAudio audio;
};

struct FixtureGroup
{
    std::string name;
    MGroupSettings settings;
    std::vector<FixtureZone> zones;
    int32_t zoneCountOverride = -1;
};

struct FixtureInstrument
{
    std::string magic = "VYX ";
    int32_t version = 200;
    bool embedded = false;
    std::string name = "Fixture";
    std::string maker = "Tests";
    MInstrumentSettings settings;
    std::string extraText;
    std::vector<uint8_t> image;
    int64_t imageSizeOverride = INT64_MIN; // written instead of image.size()
    std::string layout = "<player/>";
    std::vector<std::string> strings;
    int32_t stringCountOverride = -1;
    std::vector<FixtureGroup> groups;
    int64_t groupCountOverride = INT64_MIN;

    FixtureInstrument();
};

// The blocks of a new instrument / group, and a zone block covering the given ranges.
MInstrumentSettings defaultInstrumentSettings();
MGroupSettings defaultGroupSettings();
MZoneSettings zoneSettings(int keyLow, int keyHigh, int rootKey, int velocityLow = 0, int velocityHigh = 127);
// An active group with one zone over the whole keyboard playing the named sample.
FixtureGroup wholeKeyboardGroup(const std::string& groupName, const std::string& sampleName, int rootKey);

std::vector<uint8_t> buildInstrument(const FixtureInstrument& instrument);
bool writeInstrument(const std::string& path, const FixtureInstrument& instrument);

} // namespace fixtures
