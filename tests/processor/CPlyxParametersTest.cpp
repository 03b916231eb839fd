// The 93 host parameters: what the host sees, and what each writes into the engine.
#include "CPlyx.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

using namespace processor_tests;

namespace
{

// One row per host parameter, listed in host order: the ID and the name and unit label the host
// shows, the plain range and default, the skew a float range must carry (toggles skip that check),
// and whether the parameter must be a toggle rather than a float.
struct Expected
{
    const char* id;
    const char* name;
    const char* label;
    float minimum;
    float maximum;
    float defaultValue;
    // Only checked for float parameters. 1 is a linear range, and 0.2 spreads the low end of the
    // range over more of the 0..1 travel.
    float skew;
    bool isBool;
    std::vector<const char*> groups; // outermost first: group IDs
};

// The 23 instrument and effect parameters. The test appends the 70 group parameters after them,
// which makes 93 in all.
std::vector<Expected> expectedParameters()
{
    // The order here is the host index order, not ID order: "2" (Gain) comes first and "1" (Glide
    // Time) third, and the toggles "200".."203" sit among the "4xx" effect values.
    std::vector<Expected> e {
        { "2", "Gain", "dB", -60, 6, 0, 1, false, { "instrument" } },
        { "3", "Pan", "", -1, 1, 0, 1, false, { "instrument" } },
        { "1", "Glide Time", "s", 0, 1, 0, 0.2f, false, { "instrument" } },
        { "10", "Filter Cutoff Frequency", "", 0, 1, 1, 0.2f, false, { "instrument" } },
        { "4", "LFO Rate", "hz", 0.001f, 20, 1, 1, false, { "instrument" } },
        { "5", "LFO Depth", "", 0, 1, 1, 1, false, { "instrument" } },
        { "200", "Distortion Enable", "", 0, 1, 0, 1, true, { "fxs", "dist" } },
        { "400", "Distortion Drive", "", 0, 1, 0, 1, false, { "fxs", "dist" } },
        { "401", "Distortion Gain", "", 0, 1, 0, 1, false, { "fxs", "dist" } },
        { "402", "Distortion Mix", "", 0, 1, 0, 1, false, { "fxs", "dist" } },
        { "201", "Delay Enable", "", 0, 1, 0, 1, true, { "fxs", "delay" } },
        { "405", "Delay Time", "s", 0, 8, 0, 1, false, { "fxs", "delay" } },
        { "406", "Delay Feedback", "", 0, 1, 0, 1, false, { "fxs", "delay" } },
        { "407", "Delay Mix", "", 0, 1, 0, 1, false, { "fxs", "delay" } },
        { "202", "Chorus Enable", "", 0, 1, 0, 1, true, { "fxs", "chorus" } },
        { "409", "Chorus Mod", "", 0, 1, 0, 1, false, { "fxs", "chorus" } },
        { "408", "Chorus Frequency", "", 0, 1, 0, 1, false, { "fxs", "chorus" } },
        { "410", "Chorus Mix", "", 0, 1, 0, 1, false, { "fxs", "chorus" } },
        { "203", "Reverb Enable", "", 0, 1, 0, 1, true, { "fxs", "reverb" } },
        { "411", "Reverb Size", "", 0, 1, 0, 1, false, { "fxs", "reverb" } },
        { "412", "Reverb Damping", "", 0, 1, 0, 1, false, { "fxs", "reverb" } },
        { "413", "Reverb Width", "", 0, 1, 0, 1, false, { "fxs", "reverb" } },
        { "414", "Reverb Mix", "", 0, 1, 0, 1, false, { "fxs", "reverb" } },
    };
    return e;
}

// Searches the processor's parameters for the ranged one whose paramID matches. An unknown ID
// records a gtest failure but still returns a reference, so the caller's next call has an object
// to act on and the test goes on to report further checks.
juce::RangedAudioParameter& parameter(CPlyx& p, const juce::String& id)
{
    for (auto* candidate : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(candidate); ranged && ranged->paramID == id)
            return *ranged;
    ADD_FAILURE() << "no parameter " << id;
    // A single function-local object serves every failed lookup. It only gives the function
    // something to return.
    static juce::AudioParameterFloat none(juce::ParameterID { "none" }, "none", 0.0f, 1.0f, 0.0f);
    return none;
}

// Takes a value in the parameter's own units (dB, seconds, semitones) and maps it through the
// range to 0..1. Gain -6 over -60..6 with skew 1 gives (-6 + 60) / 66 ≈ 0.818. It then sets the
// value with host notification, so the processor's listeners fire as they do for a host change.
void setPlain(CPlyx& p, const juce::String& id, float value)
{
    auto& param = parameter(p, id);
    param.setValueNotifyingHost(param.convertTo0to1(value));
}

// Each test starts with a processor that has loaded one two-group instrument from a fresh folder.
// In that file the instrument's delay mix, group 1's volume and group 2's transpose differ from
// their defaults.
class Parameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Removed first so that a folder stored by an earlier test cannot be picked up.
        removeSettingsFile();
        folder = freshFolder("parameters");
        auto fi = instrumentWithGroups("Two", 2);
        fi.settings.delayMix = 0.25f;
        fi.groups[0].settings.volume = -3.0f;
        fi.groups[1].settings.transpose = 2.0f;
        writeInstrument(folder.getChildFile("Two.vyx"), fi);
        // Stored before the processor is built, so its start-up scan finds this folder. The load
        // that waitForLoader then waits for comes from that scan.
        storeSetting(folderKey, folder.getFullPathName());
        processor = std::make_unique<CPlyx>();
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_TRUE(processor->didLastLoadSucceed());
        // The stub editor lets tests count refresh requests, as in the missing-group case.
        processor->attachEditor(&editor);
    }

    void TearDown() override
    {
        // Detached while both objects still exist, so the processor is not left holding the stub's
        // address when it is torn down.
        if (processor)
            processor->detachEditor(&editor);
        // The processor goes before the folder holding the instrument it loaded is deleted.
        processor.reset();
        folder.deleteRecursively();
    }

    juce::File folder;
    StubEditor editor;
    std::unique_ptr<CPlyx> processor;
};

TEST_F(Parameters, HostSeesNinetyThreeParametersInOrderWithTheirGroups)
{
    auto expected = expectedParameters();
    // A per-group template of ID suffix, name suffix, label, min, max and default as text. Each of
    // the 10 groups gets all seven, which gives the 70 group parameters.
    const char* groupFields[][6] = {
        { "100", "Gain", "dB", "-60", "6", "0" },
        { "106", "Pan", "", "-1", "1", "0" },
        { "107", "Tune", "semitone", "-12", "12", "0" },
        { "101", "Attack", "", "0", "2", "1" },
        { "102", "Decay", "", "0", "2", "1" },
        { "103", "Sustain", "", "0", "2", "1" },
        { "104", "Release", "", "0", "2", "1" },
    };
    std::deque<std::string> keep; // storage for the generated texts (stays put as it grows)
    for (int k = 1; k <= 10; ++k)
        for (const auto& f : groupFields)
        {
            // Group IDs count from zero and names count from one: "0 100" is the ID of "Group 1
            // Gain".
            keep.push_back(std::to_string(k - 1) + " " + f[0]);
            const char* id = keep.back().c_str();
            keep.push_back("Group " + std::to_string(k) + " " + f[1]);
            const char* name = keep.back().c_str();
            // The group ID ends in a blank. Together with the blank before "Parameters", that
            // gives the two blanks in names such as "Group 1  Parameters".
            keep.push_back("Group " + std::to_string(k) + " ");
            const char* group = keep.back().c_str();
            // Every group parameter is expected to be a float with skew 1, and none a toggle.
            expected.push_back(
                { id, name, f[2], std::stof(f[3]), std::stof(f[4]), std::stof(f[5]), 1, false, { "groups", group } });
        }

    const auto& parameters = processor->getParameters();
    // Both sizes are checked. A table that lost or gained a row then fails here, rather than being
    // compared only over a prefix.
    ASSERT_EQ(parameters.size(), 93);
    ASSERT_EQ(expected.size(), 93u);
    const auto& tree = processor->getParameterTree();
    for (int i = 0; i < 93; ++i)
    {
        const auto& e = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(e.name);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(ranged, nullptr);
        // The host index must equal the position in getParameters.
        EXPECT_EQ(ranged->getParameterIndex(), i);
        EXPECT_EQ(ranged->paramID, juce::String(e.id));
        // 100 is the maximum length asked for. It is longer than any name here, so no name is cut.
        EXPECT_EQ(ranged->getName(100), juce::String(e.name));
        EXPECT_EQ(ranged->getLabel(), juce::String(e.label));
        EXPECT_TRUE(ranged->isAutomatable());
        EXPECT_EQ(ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ(range.start, e.minimum);
        EXPECT_EQ(range.end, e.maximum);
        // The stored default is normalised, so it is mapped back through the range before being
        // compared in plain units.
        EXPECT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), e.defaultValue);
        if (e.isBool)
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
        else
        {
            EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
            // An interval of 0 means a continuous range with no steps.
            EXPECT_EQ(range.interval, 0.0f);
            EXPECT_EQ(range.skew, e.skew);
            // With skew 0.2 a value's normalised position is its linear proportion to the power 0.2.
            const float mid = e.minimum + 0.25f * (e.maximum - e.minimum);
            // For Glide Time (0..1, skew 0.2), mid is 0.25 and its position should be 0.25^0.2 ≈
            // 0.758. With skew 1 the expectation reduces to 0.25.
            EXPECT_NEAR(ranged->convertTo0to1(mid), std::pow(0.25, e.skew), 1e-5);
        }

        // Compared in the order of e.groups, outermost first: for example "fxs" then "dist".
        const auto groups = tree.getGroupsForParameter(parameters[i]);
        ASSERT_EQ(groups.size(), static_cast<int>(e.groups.size()));
        for (size_t g = 0; g < e.groups.size(); ++g)
        {
            EXPECT_EQ(groups[static_cast<int>(g)]->getID(), juce::String(e.groups[g]));
            EXPECT_EQ(groups[static_cast<int>(g)]->getSeparator(), "-");
        }
    }

    // Group names: the sub-groups' IDs followed by " Parameters" (two blanks).
    const auto top = tree.getSubgroups(false);
    // Three top-level groups: instrument, effects and groups.
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->getName(), "Instrument Parameters");
    EXPECT_EQ(top[1]->getName(), "Effect Parameters");
    EXPECT_EQ(top[2]->getName(), "Group Parameters");
    const auto effects = top[1]->getSubgroups(false);
    ASSERT_EQ(effects.size(), 4);
    EXPECT_EQ(effects[0]->getName(), "Distortion Parameters");
    EXPECT_EQ(effects[1]->getName(), "Delay Parameters");
    EXPECT_EQ(effects[2]->getName(), "Chorus Parameters");
    EXPECT_EQ(effects[3]->getName(), "Reverb Parameters");
    const auto groups = top[2]->getSubgroups(false);
    ASSERT_EQ(groups.size(), 10);
    EXPECT_EQ(groups[0]->getName(), "Group 1  Parameters");
    EXPECT_EQ(groups[9]->getName(), "Group 10  Parameters");
}

TEST_F(Parameters, EachWritesItsOwnFieldOnly)
{
    auto& engine = processor->getEngine();
    struct Case
    {
        const char* id;
        float value;
        size_t offset; // in MInstrumentSettings
        float expected;
    };
    // Each value lies inside its parameter's range, so no clamping alters it, and each field is a
    // 4-byte float read straight from engine.settings.
    const std::vector<Case> cases {
        { "406", 0.5f, offsetof(MInstrumentSettings, delayFeedback), 0.5f },
        { "407", 0.75f, offsetof(MInstrumentSettings, delayMix), 0.75f },
        { "2", -6.0f, offsetof(MInstrumentSettings, volume), -6.0f },
        { "3", 0.5f, offsetof(MInstrumentSettings, pan), 0.5f },
        { "4", 10.0f, offsetof(MInstrumentSettings, lfoRate), 10.0f },
        { "409", 0.25f, offsetof(MInstrumentSettings, chorusMod), 0.25f },
        { "408", 0.125f, offsetof(MInstrumentSettings, chorusFrequency), 0.125f },
        { "414", 0.5f, offsetof(MInstrumentSettings, reverbMix), 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        MInstrumentSettings before;
        // Snapshot taken for each case after the previous case's write, so each case sees only its
        // own change.
        std::memcpy(&before, &engine.settings, sizeof(before));
        setPlain(*processor, c.id, c.value);
        float now;
        // Read as 4 raw bytes at the field's offset, so this relies on every listed field being a
        // 4-byte float.
        std::memcpy(&now, reinterpret_cast<const uint8_t*>(&engine.settings) + c.offset, 4);
        EXPECT_NEAR(now, c.expected, 1e-5);
        // Every other byte as it was.
        MInstrumentSettings after;
        std::memcpy(&after, &engine.settings, sizeof(after));
        // The old bytes are copied back over the written field alone, then the whole struct is
        // compared: any other byte that changed makes the case fail.
        std::memcpy(reinterpret_cast<uint8_t*>(&after) + c.offset, reinterpret_cast<uint8_t*>(&before) + c.offset, 4);
        EXPECT_EQ(std::memcmp(&after, &before, sizeof(before)), 0);
    }

    // Seconds on the host side, milliseconds in the engine.
    setPlain(*processor, "1", 0.25f);
    // Glide time is kept out of the byte loop above because the engine stores it in other units
    // than the host value (0.25 becomes 250).
    EXPECT_NEAR(engine.settings.glideTime, 250.0f, 0.01f);

    // Toggles are written as plain 1.0 or 0.0 and arrive as the integers 1 and 0. Distortion is
    // switched both ways, so a write that could only set the flag would fail.
    setPlain(*processor, "200", 1.0f);
    EXPECT_EQ(engine.settings.distortionOn, 1);
    setPlain(*processor, "200", 0.0f);
    EXPECT_EQ(engine.settings.distortionOn, 0);
    setPlain(*processor, "203", 1.0f);
    EXPECT_EQ(engine.settings.reverbOn, 1);
}

TEST_F(Parameters, GroupParametersWriteTheirGroupAndOnlyGroupsThatExist)
{
    auto& engine = processor->getEngine();
    // Two groups, so group IDs 0 and 1 exist and 2 does not.
    ASSERT_EQ(engine.getGroupCount(), 2);

    setPlain(*processor, "0 100", -6.0f);
    EXPECT_EQ(engine.groups[0]->settings.volume, -6.0f);
    // Group 2 keeps the 0 it was loaded with, which shows the write reached group 1 only.
    EXPECT_EQ(engine.groups[1]->settings.volume, 0.0f);
    setPlain(*processor, "1 107", -5.0f);
    EXPECT_EQ(engine.groups[1]->settings.transpose, -5.0f);
    setPlain(*processor, "1 104", 1.5f);
    // The Release parameter ("104") lands in releaseScale.
    EXPECT_EQ(engine.groups[1]->settings.releaseScale, 1.5f);

    // Group 3 of a two-group instrument: nothing written, the editor still asked to refresh.
    MGroupSettings first, second;
    std::memcpy(&first, &engine.groups[0]->settings, sizeof(first));
    std::memcpy(&second, &engine.groups[1]->settings, sizeof(second));
    // The count is read before the write, and at least one more refresh must follow it.
    const int refreshes = editor.refreshes.load();
    setPlain(*processor, "2 107", -5.0f);
    EXPECT_EQ(std::memcmp(&first, &engine.groups[0]->settings, sizeof(first)), 0);
    EXPECT_EQ(std::memcmp(&second, &engine.groups[1]->settings, sizeof(second)), 0);
    EXPECT_GT(editor.refreshes.load(), refreshes);
}

TEST_F(Parameters, ParametersKeepTheirValuesAcrossLoadsAndAreNotReapplied)
{
    auto& engine = processor->getEngine();
    setPlain(*processor, "407", 0.75f);
    EXPECT_EQ(engine.settings.delayMix, 0.75f);

    // Loading the instrument again gives the field the file's value; the
    // parameter keeps its own.
    auto other = instrumentWithGroups("Other", 1);
    other.settings.delayMix = 0.25f;
    const auto file = writeInstrument(folder.getChildFile("Other.vyx"), other);
    processor->loadInstrument(-1, file.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(engine.settings.delayMix, 0.25f);
    // getValue is normalised, so it is mapped back through the range. Delay mix is linear over
    // 0..1, so both readings are 0.75.
    EXPECT_NEAR(parameter(*processor, "407").convertFrom0to1(parameter(*processor, "407").getValue()), 0.75f, 1e-6);
}

TEST_F(Parameters, WritesDuringALoadReachTheNewInstrumentWhenItStands)
{
    auto& engine = processor->getEngine();
    // An instrument whose load stops at a missing sample until we answer.
    auto held = instrumentWithGroups("Held", 2);
    held.settings.volume = -1.0f;
    held.groups[0].settings.volume = -2.0f;
    // The missing sample makes the load ask the dialogs for a folder and wait inside
    // onChooseFolder until it returns.
    held.groups[1].zones.push_back(missingSampleZone());
    const auto file = writeInstrument(folder.getChildFile("Held.vyx"), held);

    auto dialogs = std::make_shared<StubDialogs>();
    bool asked = false;
    float volumeWhileLoading = 0.0f;
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        asked = true;
        // The loader is inside the engine's load: the host's writes wait for it.
        setPlain(*processor, "2", -20.0f);
        setPlain(*processor, "0 100", -6.0f);
        setPlain(*processor, "1 107", 3.0f);
        // Read after the writes but before the callback returns, so it shows the writes are held
        // rather than applied while the load runs.
        volumeWhileLoading = engine.settings.volume;
        // An empty answer to the folder question. The load still finishes, as the path check below
        // requires.
        return juce::String();
    };
    processor->setDialogs(dialogs);
    processor->loadInstrument(-1, file.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_TRUE(asked);
    ASSERT_EQ(processor->getLoadedInstrumentPath(), file.getFullPathName());

    EXPECT_EQ(volumeWhileLoading, -1.0f) << "the file's value until the load is done";
    // After the load, the held writes replace the file's values: instrument volume -1 becomes -20
    // and group 1 volume -2 becomes -6.
    EXPECT_EQ(engine.settings.volume, -20.0f);
    EXPECT_EQ(engine.groups[0]->settings.volume, -6.0f);
    EXPECT_EQ(engine.groups[1]->settings.transpose, 3.0f);
}

TEST_F(Parameters, WritesWhileALoadIsQueuedReachTheInstrumentRequestedLast)
{
    auto& engine = processor->getEngine();
    auto held = instrumentWithGroups("Held", 1);
    held.settings.volume = -1.0f;
    held.groups[0].zones.push_back(missingSampleZone());
    const auto heldFile = writeInstrument(folder.getChildFile("Held.vyx"), held);
    auto last = instrumentWithGroups("Last", 1);
    last.settings.volume = -2.0f;
    const auto lastFile = writeInstrument(folder.getChildFile("Last.vyx"), last);

    auto dialogs = std::make_shared<StubDialogs>();
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        // While Held loads, Last is asked for (it waits its turn), then the host writes.
        processor->loadInstrument(-1, lastFile.getFullPathName(), {}, false);
        setPlain(*processor, "2", -20.0f);
        return juce::String();
    };
    processor->setDialogs(dialogs);
    processor->loadInstrument(-1, heldFile.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    // Last was queued behind Held and is the one left loaded. Its volume is the -20 written during
    // Held's load, not the -2 from Last's file.
    ASSERT_EQ(processor->getLoadedInstrumentPath(), lastFile.getFullPathName());
    EXPECT_EQ(engine.settings.volume, -20.0f);
}

} // namespace
