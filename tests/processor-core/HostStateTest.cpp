// The host state block: its layout, what a restore takes over, and blocks a
// host hands back damaged.
#include "CHostState.h"
#include "InstrumentWriter.h"
#include "MInstrument.h"
#include "MSettingsLimits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace
{

// Reads four bytes at the given offset in the machine's byte order; memcpy needs no alignment.
int32_t int32At(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Appends v's four bytes in the same machine order that int32At reads.
void putInt32(std::vector<uint8_t>& b, int32_t v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
}

// A settings part written by hand: a settings block of one repeated byte, the
// count and index, then the given group blocks.
std::vector<uint8_t> settingsPart(
    uint8_t fill, int32_t count, int32_t current, const std::vector<MGroupSettings>& groups)
{
    // 592 bytes is the instrument settings block, as the capture test compares it. With the count
    // and the index the fixed part is 600 bytes, followed by 580 bytes per group.
    std::vector<uint8_t> part(592, fill);
    putInt32(part, count);
    putInt32(part, current);
    for (const auto& g : groups)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&g);
        part.insert(part.end(), p, p + sizeof(g));
    }
    return part;
}

MGroupSettings groupBlock(float volume, int32_t active)
{
    // Starts from the fixture defaults. outputPair 3 and reserved bytes of 0x5A make the block
    // differ from a default one in fields that a byte compare checks.
    MGroupSettings g = fixtures::defaultGroupSettings();
    g.volume = volume;
    g.active = active;
    g.outputPair = 3;
    std::memset(g.reserved, 0x5A, sizeof(g.reserved));
    return g;
}

// An engine with the given number of groups ("Default Group" and more).
void giveGroups(MInstrument& engine, int count)
{
    // Names each added group from the count before the add (G1, G2 and so on) until there are
    // count groups; an engine that already has more keeps them.
    while (engine.getGroupCount() < count)
        engine.addGroup(std::string(1, 'G').append(std::to_string(engine.getGroupCount())));
    // Leaves the first group current, whatever adding groups did.
    engine.setCurrentGroup(0);
}

// Offsets into MInstrumentSettings that a restore overwrites; every byte outside them keeps the
// engine's value. For example, offset 76 keeps the engine's byte while offset 80 takes the
// block's.
bool inRestoredRange(size_t offset)
{
    // Interpolation to LFO depth, the two velocity levels, filter type and
    // cutoff, and distortion on to reverb mix.
    return (offset >= 32 && offset < 76) || (offset >= 80 && offset < 88) || (offset >= 92 && offset < 100)
        || (offset >= 108 && offset < 192);
}

TEST(HostState, BlockHoldsPathSettingsCountCurrentGroupAndGroupBlocks)
{
    MInstrument engine;
    giveGroups(engine, 2);
    // A distinct fill byte per block makes any block copied to the wrong place fail its memcmp.
    std::memset(&engine.settings, 0x11, sizeof(engine.settings));
    std::memset(&engine.groups[0]->settings, 0x22, sizeof(MGroupSettings));
    std::memset(&engine.groups[1]->settings, 0x33, sizeof(MGroupSettings));
    engine.setCurrentGroup(1);

    // Ten bytes of path, two groups, the second current: 1771 bytes.
    const auto block = CHostState::capture("C:\\I\\x.vyx", engine);
    // 10 path bytes, the ending zero, 592 settings bytes, a four-byte count and a four-byte index,
    // and two 580-byte group blocks: 10 + 1 + 592 + 8 + 1160 = 1771.
    ASSERT_EQ(block.size(), 1771u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), 10), "C:\\I\\x.vyx");
    EXPECT_EQ(block[10], 0);
    EXPECT_EQ(std::memcmp(block.data() + 11, &engine.settings, 592), 0);
    // The count sits at 11 + 592 = 603 and the current index at 607; the group blocks start at 611
    // and 611 + 580 = 1191.
    EXPECT_EQ(int32At(block, 603), 2);
    EXPECT_EQ(int32At(block, 607), 1);
    EXPECT_EQ(std::memcmp(block.data() + 611, &engine.groups[0]->settings, 580), 0);
    EXPECT_EQ(std::memcmp(block.data() + 1191, &engine.groups[1]->settings, 580), 0);

    engine.setCurrentGroup(-1);
    // With path "p" the index sits at 2 + 592 + 4 = 598, and no current group is written as -1.
    EXPECT_EQ(int32At(CHostState::capture("p", engine), 2 + 596), -1);
}

TEST(HostState, LongPathsAreCutAtACharacterBoundary)
{
    MInstrument engine;
    const std::string e = "\xC3\xA9"; // two bytes
    struct Case
    {
        std::string path;
        size_t keptBytes;
    };
    // Paths keep at most 4095 bytes before the zero, cut before any character that would not fit
    // whole. 4094 a's and a two-byte character make 4096 bytes, so only the a's stay, while 4093
    // a's and the character fit in 4095; the 17-byte path fits whole. Read as UTF-8 lead bytes,
    // 0xE9 starts a three-byte form and 0xC9 a two-byte one: 0xE9 as the 4095th or the 4094th byte
    // is dropped, while 0xC9 as the 4094th needs only the 'b' after it and is kept.
    const std::vector<Case> cases {
        { std::string(4095, 'a'), 4095 },
        { std::string(4096, 'a'), 4095 },
        { std::string(4094, 'a') + e, 4094 }, // the 4095th byte starts a character that does not fit
        { std::string(4093, 'a') + e, 4095 },
        { "/\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA9t\xC3\xA9.vyx", 17 },
        // Not UTF-8: a Latin-1 letter as the last byte kept would promise bytes that are cut.
        { std::string(4094, 'a') + "\xE9" + "bc", 4094 },
        { std::string(4093, 'a') + "\xE9" + "bc", 4093 },
        { std::string(4093, 'a') + "\xC9" + "bc", 4095 },
    };
    for (const auto& c : cases)
    {
        const auto block = CHostState::capture(c.path, engine);
        ASSERT_GT(block.size(), c.keptBytes);
        // The zero right after the kept bytes ends the path.
        EXPECT_EQ(block[c.keptBytes], 0) << c.path.size();
        EXPECT_EQ(std::memcmp(block.data(), c.path.data(), c.keptBytes), 0);
        // A fresh engine has one group, so the rest is the 600-byte fixed part and one 580-byte
        // block, whatever the path's length.
        EXPECT_EQ(block.size(), c.keptBytes + 1 + 600 + 580) << "one group";
        // What is kept reads back as a path.
        const auto split = CHostState::split(block.data(), block.size());
        // The cut always leaves a path that split accepts.
        EXPECT_TRUE(split.usable);
        EXPECT_EQ(split.path, c.path.substr(0, c.keptBytes));
    }
}

TEST(HostState, BlocksWithoutAReadablePathRestoreNothing)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> block;
        bool usable;
        std::string path;
        size_t restBytes;
    };
    // A split is usable only when a zero byte ends a non-empty path whose last bytes are neither a
    // lead byte short of its continuation bytes nor a lead byte of no UTF-8 form. Bytes that are
    // not UTF-8 elsewhere are kept as they are. restBytes counts what follows the first zero: '/',
    // 0xC3, 0xA9, 0 and then three bytes gives 3.
    const std::vector<Case> cases {
        { "empty", {}, false, "", 0 },
        { "no 0 byte anywhere", { '/', 'a', '.', 'v' }, false, "", 0 },
        { "empty path", { 0, 1, 2, 3 }, false, "", 0 },
        { "a character cut off by the 0 byte", { '/', 0xC3, 0, 1 }, false, "", 0 },
        { "a four-byte lead with two bytes after it", { '/', 0xF0, 0x9F, 0x8E, 0 }, false, "", 0 },
        { "a lead byte of no UTF-8 form at the end", { '/', 'x', 0xFF, 0 }, false, "", 0 },
        // Not UTF-8, but names a file all the same: taken byte for byte.
        { "a byte that starts no UTF-8 character", { '/', 0xFF, 'x', 'y', 'z', 0, 1 }, true, "/\xFFxyz", 1 },
        { "Latin-1 letters", { '/', 'C', 'l', 0xE9, 's', '/', 0xE0, 'b', 'c', 0 }, true, "/Cl\xE9s/\xE0" "bc", 0 },
        { "an overlong form", { '/', 0xC0, 0xAF, 0 }, true, "/\xC0\xAF", 0 },
        { "a UTF-16 surrogate", { '/', 0xED, 0xA0, 0x80, 0 }, true, "/\xED\xA0\x80", 0 },
        { "a stray continuation byte", { '/', 0x80, 'a', 0 }, true, "/\x80" "a", 0 },
        { "a four-byte character at the end", { '/', 0xF0, 0x9F, 0x8E, 0xB9, 0 }, true, "/\xF0\x9F\x8E\xB9", 0 },
        { "path alone", { '/', 'a', 0 }, true, "/a", 0 },
        { "path and rest", { '/', 0xC3, 0xA9, 0, 7, 8, 9 }, true, "/\xC3\xA9", 3 },
        { "a second 0 byte belongs to the rest", { '/', 'a', 0, 0, 'b', 0 }, true, "/a", 3 },
    };
    for (const auto& c : cases)
    {
        // An empty block goes in as a null pointer with size 0.
        const auto split = CHostState::split(c.block.empty() ? nullptr : c.block.data(), c.block.size());
        EXPECT_EQ(split.usable, c.usable) << c.name;
        EXPECT_EQ(split.path, c.path) << c.name;
        EXPECT_EQ(split.settingsPart.size(), c.restBytes) << c.name;
    }
}

TEST(HostState, SettingsPartsAreReadOnlyAsFarAsTheyAreWhole)
{
    const MGroupSettings a = groupBlock(-6.0f, 1);
    const MGroupSettings b = groupBlock(-12.0f, 0);
    // Copies the vector and truncates it to n bytes.
    auto cut = [](std::vector<uint8_t> v, size_t n)
    {
        v.resize(n);
        return v;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> part;
        bool settings;
        bool groups;
        size_t groupCount;
    };
    // Parsing takes the settings only when all 592 bytes are there. It takes the groups only when
    // the count and the index are both present, the count is not negative, and that many whole
    // 580-byte blocks follow; bytes after the last block are ignored. 596 bytes hold a count but
    // no index, and 600 + 580 + 579 is one byte short of two blocks.
    const std::vector<Case> cases {
        { "nothing", {}, false, false, 0 },
        { "settings block cut short", std::vector<uint8_t>(591, 1), false, false, 0 },
        { "settings only", std::vector<uint8_t>(592, 1), true, false, 0 },
        { "count without index", cut(settingsPart(1, 2, 0, { a, b }), 596), true, false, 0 },
        { "two groups", settingsPart(1, 2, 1, { a, b }), true, true, 2 },
        { "no groups", settingsPart(1, 0, -1, {}), true, true, 0 },
        { "negative count", settingsPart(1, -1, 0, { a }), true, false, 0 },
        { "huge count", settingsPart(1, INT_MAX, 0, { a, b }), true, false, 0 },
        { "count beyond the blocks", settingsPart(1, 3, 0, { a, b }), true, false, 0 },
        { "last group block cut short", cut(settingsPart(1, 2, 0, { a, b }), 600 + 580 + 579), true, false, 0 },
        { "bytes after the last block",
            [&]
            {
                auto v = settingsPart(1, 1, 0, { a });
                v.push_back(9);
                return v;
            }(),
            true, true, 1 },
    };
    for (const auto& c : cases)
    {
        const auto part = CHostState::parse(c.part.empty() ? nullptr : c.part.data(), c.part.size());
        EXPECT_EQ(part.hasInstrumentSettings, c.settings) << c.name;
        EXPECT_EQ(part.hasGroups, c.groups) << c.name;
        EXPECT_EQ(part.groups.size(), c.groupCount) << c.name;
    }
    // 600 + 2 × 580 is the whole part, so the second group comes back byte for byte and index 1
    // comes back as current.
    const auto whole = CHostState::parse(settingsPart(1, 2, 1, { a, b }).data(), 600 + 2 * 580);
    EXPECT_EQ(std::memcmp(&whole.groups[1], &b, sizeof(b)), 0);
    EXPECT_EQ(whole.currentGroup, 1);
}

TEST(HostState, RestoreTakesOverOnlyTheRestorableInstrumentFields)
{
    MInstrument engine;
    std::memset(&engine.settings, 0x11, sizeof(engine.settings));
    const MInstrumentSettings before = engine.settings;

    // The 600 bytes are settings, count 5 and index 0 with no blocks, so the settings apply and
    // the groups do not.
    const auto applied = CHostState::apply(engine, CHostState::parse(settingsPart(0x77, 5, 0, {}).data(), 600));
    EXPECT_TRUE(applied.instrumentSettings);
    EXPECT_FALSE(applied.groups);
    // The restored bytes, then as the engine takes a block over (0x77777777 is
    // far outside the ranges of the levels, the volume, the pan and the depth).
    MInstrumentSettings expected = before;
    auto* bytes = reinterpret_cast<uint8_t*>(&expected);
    for (size_t offset = 0; offset < sizeof(MInstrumentSettings); ++offset)
        if (inRestoredRange(offset))
            bytes[offset] = 0x77;
    EXPECT_TRUE(MSettingsLimits::takeOver(expected));
    const auto* now = reinterpret_cast<const uint8_t*>(&engine.settings);
    for (size_t offset = 0; offset < sizeof(MInstrumentSettings); ++offset)
        ASSERT_EQ(now[offset], bytes[offset]) << "offset " << offset;
}

TEST(HostState, GroupBlocksAreRestoredOnlyWhenTheCountMatches)
{
    struct Case
    {
        const char* name;
        int engineGroups;
        std::vector<MGroupSettings> saved;
        int32_t current;
        bool groupsRestored;
        std::vector<size_t> active;
        int currentAfter;
    };
    const MGroupSettings on = groupBlock(-6.0f, 1);
    const MGroupSettings off = groupBlock(-9.0f, 0);
    // Groups are restored only when the saved count equals the engine's. The active list is
    // rebuilt in list order from the blocks' active flags, and a current index outside 0 to count
    // - 1 becomes -1. On a count mismatch the engine keeps its own groups, active list and current
    // group.
    const std::vector<Case> cases {
        { "second current, first active", 2, { on, off }, 1, true, { 0 }, 1 },
        { "both active, in list order", 2, { on, on }, 0, true, { 0, 1 }, 0 },
        { "none active leaves the list empty", 2, { off, off }, 0, true, {}, 0 },
        { "current beyond the groups means none", 2, { on, off }, 2, true, { 0 }, -1 },
        { "negative current means none", 2, { on, off }, -5, true, { 0 }, -1 },
        { "fewer groups than the engine", 3, { off, off }, 1, false, { 0 }, 0 },
        { "more groups than the engine", 1, { off, off }, 1, false, { 0 }, 0 },
    };
    for (const auto& c : cases)
    {
        MInstrument engine;
        giveGroups(engine, c.engineGroups);
        const auto bytes = settingsPart(0, static_cast<int32_t>(c.saved.size()), c.current, c.saved);
        const auto applied = CHostState::apply(engine, CHostState::parse(bytes.data(), bytes.size()));
        EXPECT_EQ(applied.groups, c.groupsRestored) << c.name;
        std::vector<size_t> active;
        // Maps each active group back to its index in engine.groups.
        for (MGroup* g : engine.activeGroups)
            for (size_t i = 0; i < engine.groups.size(); ++i)
                if (engine.groups[i].get() == g)
                    active.push_back(i);
        EXPECT_EQ(active, c.active) << c.name;
        EXPECT_EQ(engine.getCurrentGroupIndex(), c.currentAfter) << c.name;
        if (c.groupsRestored)
            for (size_t i = 0; i < c.saved.size(); ++i)
            {
                // Every byte of the block, the active flag as the list says.
                EXPECT_EQ(std::memcmp(&engine.groups[i]->settings, &c.saved[i], sizeof(MGroupSettings)), 0)
                    << c.name << " group " << i;
            }
        else
            EXPECT_EQ(engine.groups[0]->settings.volume, 0.0f) << c.name;
    }
}

// Both engines start alike with three groups, and the source changes only fields a restore
// carries. So a capture of the target under the same path must equal the saved block.
TEST(HostState, ACapturedStateRestoresIntoAnotherEngineByteForByte)
{
    MInstrument source;
    giveGroups(source, 3);
    source.settings.volume = -7.5f;
    source.settings.reverbOn = 1;
    source.groups[2]->settings.transpose = 4.0f;
    source.groups[2]->settings.active = 1;
    source.activateGroup(source.groups[2].get());
    source.setCurrentGroup(2);
    const auto saved = CHostState::capture("/i/x.vyx", source);

    MInstrument target;
    giveGroups(target, 3);
    const auto split = CHostState::split(saved.data(), saved.size());
    ASSERT_TRUE(split.usable);
    // Only the bytes after the path's zero go to parse.
    const auto applied
        = CHostState::apply(target, CHostState::parse(split.settingsPart.data(), split.settingsPart.size()));
    EXPECT_TRUE(applied.groups);
    EXPECT_EQ(CHostState::capture("/i/x.vyx", target), saved);
}

} // namespace
