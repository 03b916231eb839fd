// The host state through the processor: one instance's state restored into
// another, and blocks a host hands back damaged.
#include "CHostState.h"
#include "CPlyx.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace processor_tests;

namespace
{

// Each test gets a fresh folder holding Three.vyx (three groups, with values set apart so a
// restore can be told from the file) and Two.vyx (two groups); the stored folder setting is what
// each new instance loads from.
class State : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("state");
        auto fi = instrumentWithGroups("Three", 3);
        // Colour, polyphony and the 0x42 reserved bytes are checked later as the file's own
        // values, surviving a restore that carries other bytes for them.
        fi.settings.colour = 0xff0000ff;
        fi.settings.polyphony = fi.settings.requestedPolyphony = 16;
        std::memset(fi.settings.reserved, 0x42, sizeof(fi.settings.reserved));
        instrument = writeInstrument(folder.getChildFile("Three.vyx"), fi);
        writeInstrument(folder.getChildFile("Two.vyx"), instrumentWithGroups("Two", 2));
        storeSetting(folderKey, folder.getFullPathName());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Waits for the first load before the test acts; EXPECT rather than ASSERT, since gtest's
    // ASSERT macros only compile in functions returning void.
    std::unique_ptr<CPlyx> make()
    {
        auto p = std::make_unique<CPlyx>();
        EXPECT_TRUE(waitForLoader(*p));
        return p;
    }

    juce::File folder, instrument;
};

// The saved block must be exactly the path's UTF-8 bytes, its terminating zero, 600 bytes and 580
// per group; the 600 matches the damaged-block test's layout of a 592-byte settings block plus two
// 4-byte ints (group count, current group). A 40-byte path with three groups gives 40 + 1 + 600 +
// 1740 = 2381.
TEST_F(State, AStateSavedByOneInstanceRestoresIntoAnotherUnchanged)
{
    auto first = make();
    ASSERT_EQ(first->getLoadedInstrumentPath(), instrument.getFullPathName());
    auto& engine = first->getEngine();
    engine.settings.volume = -8.0f;
    engine.settings.chorusOn = 1;
    engine.settings.filterCutoff = 0.3f;
    engine.groups[1]->settings.pan = -0.5f;
    engine.activateGroup(engine.groups[2].get());
    engine.deactivateGroup(engine.groups[0].get());
    engine.setCurrentGroup(2);
    const auto saved = stateOf(*first);
    EXPECT_EQ(
        saved.getSize(), static_cast<size_t>(instrument.getFullPathName().getNumBytesAsUTF8()) + 1 + 600 + 3 * 580);

    // Another instance starts on another instrument of the same folder.
    auto second = make();
    // Program 1 is the two-group instrument, so the restore has to load Three.vyx again rather
    // than find it already loaded.
    second->setCurrentProgram(1);
    ASSERT_TRUE(waitForLoader(*second));
    ASSERT_EQ(second->getEngine().getGroupCount(), 2);
    restore(*second, saved);
    ASSERT_TRUE(waitForLoader(*second));
    EXPECT_EQ(second->getLoadedInstrumentPath(), instrument.getFullPathName());
    // A byte-identical state from the second instance shows that everything the first captured
    // came back, not just the fields checked below.
    EXPECT_EQ(stateOf(*second), saved);
    auto& restored = second->getEngine();
    EXPECT_EQ(restored.settings.volume, -8.0f);
    EXPECT_EQ(restored.getCurrentGroupIndex(), 2);
    ASSERT_EQ(restored.activeGroups.size(), 1u);
    EXPECT_EQ(restored.activeGroups[0], restored.groups[2].get());
}

TEST_F(State, TheFileKeepsWhatARestoreDoesNotTakeOver)
{
    auto first = make();
    auto saved = stateOf(*first);
    // The same block with colour, polyphony, hard clip and reserved bytes changed.
    auto* settings = static_cast<uint8_t*>(saved.getData()) + instrument.getFullPathName().getNumBytesAsUTF8() + 1;
    std::memset(settings + offsetof(MInstrumentSettings, colour), 0x11, 4);
    std::memset(settings + offsetof(MInstrumentSettings, polyphony), 0x22, 8);
    std::memset(settings + offsetof(MInstrumentSettings, hardClip), 0x33, 4);
    std::memset(settings + offsetof(MInstrumentSettings, reserved), 0x44, 400);

    auto second = make();
    second->setCurrentProgram(1);
    ASSERT_TRUE(waitForLoader(*second));
    restore(*second, saved);
    ASSERT_TRUE(waitForLoader(*second));
    const auto& s = second->getEngine().settings;
    // All four expected values are the ones Three.vyx was written with, not the 0x11, 0x22, 0x33
    // or 0x44 bytes from the block.
    EXPECT_EQ(s.colour, 0xff0000ffu);
    EXPECT_EQ(s.polyphony, 16);
    EXPECT_EQ(s.hardClip, 1);
    EXPECT_EQ(s.reserved[0], 0x42);
}

TEST_F(State, GroupSettingsNeedTheSameGroupCount)
{
    auto p = make();
    // A state of the two-group instrument whose file now has three groups.
    MInstrument donor;
    donor.addGroup("Second");
    donor.settings.volume = -3.0f;
    donor.groups[0]->settings.volume = -20.0f;
    const auto bytes = CHostState::capture(CPlyx::toStdString(instrument.getFullPathName()), donor);
    p->setCurrentProgram(1);
    ASSERT_TRUE(waitForLoader(*p));
    restore(*p, juce::MemoryBlock(bytes.data(), bytes.size()));
    ASSERT_TRUE(waitForLoader(*p));
    EXPECT_EQ(p->getEngine().getGroupCount(), 3);
    EXPECT_EQ(p->getEngine().settings.volume, -3.0f);
    EXPECT_EQ(p->getEngine().groups[0]->settings.volume, 0.0f);
}

TEST_F(State, NonAsciiPathsSurviveASaveAndARestore)
{
    const auto odd = folder.getChildFile(juce::String::fromUTF8("Инструменты/été 日本.vyx"));
    writeInstrument(odd, instrumentWithGroups("Odd", 1));
    auto first = make();
    first->loadInstrument(-1, odd.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*first));
    ASSERT_TRUE(first->didLastLoadSucceed());
    const auto saved = stateOf(*first);
    EXPECT_EQ(std::string(static_cast<const char*>(saved.getData())), odd.getFullPathName().toStdString());

    auto second = make();
    restore(*second, saved);
    ASSERT_TRUE(waitForLoader(*second));
    EXPECT_EQ(second->getLoadedInstrumentPath(), odd.getFullPathName());
}

TEST_F(State, DamagedBlocksRestoreOnlyWhatTheyHoldWhole)
{
    const std::string path = instrument.getFullPathName().toStdString();
    // Builds a state by hand: path, zero byte, the first settingsBytes of a settings block with
    // volume -7, each int as 4 raw bytes in host order, then groupBlocks group blocks with volume
    // -11.
    auto block = [&](const std::string& p, size_t settingsBytes, std::vector<int32_t> ints, size_t groupBlocks)
    {
        std::vector<uint8_t> b(p.begin(), p.end());
        b.push_back(0);
        MInstrumentSettings s {};
        s.volume = -7.0f;
        const auto* sp = reinterpret_cast<const uint8_t*>(&s);
        b.insert(b.end(), sp, sp + settingsBytes);
        for (int32_t v : ints)
        {
            const auto* vp = reinterpret_cast<const uint8_t*>(&v);
            b.insert(b.end(), vp, vp + 4);
        }
        MGroupSettings g {};
        g.volume = -11.0f;
        for (size_t i = 0; i < groupBlocks; ++i)
        {
            const auto* gp = reinterpret_cast<const uint8_t*>(&g);
            b.insert(b.end(), gp, gp + sizeof(g));
        }
        return b;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
        bool settings;
        bool groups;
    };
    // Without a zero byte or a usable path nothing loads; a short settings block loads the file
    // alone; any group count that is absent, negative, huge or not backed by enough group blocks
    // drops every group block; an out-of-range current group keeps the groups but leaves no
    // current group (-1).
    std::vector<Case> cases {
        { "a path without its 0 byte", std::vector<uint8_t>(path.begin(), path.end()), false, false, false },
        { "an empty path", block("", 592, { 3, 0 }, 3), false, false, false },
        { "a path that is not UTF-8", block("/\xFF\xFE.vyx", 592, { 3, 0 }, 3), false, false, false },
        { "the settings block cut short", block(path, 300, {}, 0), true, false, false },
        { "no group count", block(path, 592, {}, 0), true, true, false },
        { "a negative group count", block(path, 592, { -3, 0 }, 3), true, true, false },
        { "a huge group count", block(path, 592, { INT_MAX, 0 }, 3), true, true, false },
        { "more groups than the block holds", block(path, 592, { 3, 0 }, 2), true, true, false },
        { "a current group out of range", block(path, 592, { 3, 7 }, 3), true, true, true },
        { "whole", block(path, 592, { 3, 1 }, 3), true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = make();
        // Starting on Two.vyx makes a load of Three.vyx show as a change of path; when a case must
        // not load, the path stays the one saved in before.
        p->setCurrentProgram(1); // another instrument first
        ASSERT_TRUE(waitForLoader(*p));
        const auto before = p->getLoadedInstrumentPath();
        p->setStateInformation(c.bytes.data(), static_cast<int>(c.bytes.size()));
        ASSERT_TRUE(waitForLoader(*p));
        EXPECT_EQ(p->getLoadedInstrumentPath(), c.loads ? instrument.getFullPathName() : before);
        auto& engine = p->getEngine();
        // The -7 and -11 volumes mark whether the settings block and the group blocks were
        // applied.
        EXPECT_EQ(engine.settings.volume == -7.0f, c.settings);
        EXPECT_EQ(engine.groups[0]->settings.volume == -11.0f, c.groups);
        if (c.groups)
        {
            EXPECT_EQ(engine.getCurrentGroupIndex(), std::string(c.name) == "whole" ? 1 : -1);
        }
    }
    // No block at all.
    auto p = make();
    // A null pointer and a real pointer, each with size 0, must both be ignored without queueing
    // loader work.
    p->setStateInformation(nullptr, 0);
    p->setStateInformation(path.data(), 0);
    EXPECT_FALSE(p->hasLoaderWork());
}

} // namespace
