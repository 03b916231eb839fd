/*
 * Tests how a group maps each key and velocity pair to its zones and how it picks among them. The
 * fixture adds zones that have only ranges to one group. It checks every one of the 128 by 128
 * cells against a recount from the group's zone list. The tests cover defaults, incremental map
 * upkeep against a full rebuild, overlap order, round robin, random choice from the platform
 * generator, and layer stepping bounded by the group's own key and velocity ranges.
 */
#include "MGroup.h"
#include "MInstrument.h"
#include "PlatformRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{

struct GroupFixture : ::testing::Test
{
    MInstrument instrument;
    MGroup group { "g" };

    // A zone without a sample; only its ranges matter to the map.
    MZone* add(int keyLow, int keyHigh, int velocityLow = 0, int velocityHigh = 127)
    {
        auto z = std::make_unique<MZone>(instrument.getLoadContext(), "", nullptr, 0);
        z->settings.keyLow = keyLow;
        z->settings.keyHigh = keyHigh;
        z->settings.velocityLow = velocityLow;
        z->settings.velocityHigh = velocityHigh;
        MZone* raw = z.get();
        // The group owns the zone once it is added; the returned raw pointer is only an alias that
        // the tests compare against cell contents.
        EXPECT_TRUE(group.addZone(std::move(z)));
        return raw;
    }

    // The cell from scratch: every zone, in order, whose own ranges contain it.
    std::vector<MZone*> expectedCell(int key, int velocity) const
    {
        std::vector<MZone*> out;
        for (const auto& z : group.zones)
            if (z->settings.keyLow <= key && key <= z->settings.keyHigh && z->settings.velocityLow <= velocity
                && velocity <= z->settings.velocityHigh)
                out.push_back(z.get());
        return out;
    }

    // Checks all 16384 cells, so a zone missing, added twice or out of order in any one cell fails
    // the check.
    bool mapMatchesFullRebuild() const
    {
        for (int key = 0; key < 128; ++key)
            for (int vel = 0; vel < 128; ++vel)
                if (group.cell(key, vel) != expectedCell(key, vel))
                    return false;
        return true;
    }
};

TEST_F(GroupFixture, NewGroupAnswersEverythingWithStackAndUnitScales)
{
    EXPECT_EQ(group.settings.zoneChoice, 0);
    EXPECT_EQ(group.settings.switchController, 1);
    EXPECT_EQ(group.settings.attackScale, 1.0f);
    EXPECT_EQ(group.settings.releaseScale, 1.0f);
    EXPECT_EQ(group.settings.keyHigh, 127);
    EXPECT_EQ(group.settings.velocityHigh, 127);
    for (int k : { 0, 60, 127 })
        for (int v : { 0, 1, 127 })
            EXPECT_NE(group.lookup(static_cast<uint8_t>(k), static_cast<uint8_t>(v)), nullptr);
    // A null zone is refused, and addZone reports it with false.
    EXPECT_FALSE(group.addZone(nullptr));
}

TEST_F(GroupFixture, KeyMapKeptPerAddedZoneEqualsTheMapFromScratch)
{
    uint32_t seed = 7;
    auto next = [&seed](int range)
    {
        // A fixed-seed linear congruential step makes the 24 ranges the same on every run; the
        // shift drops the low bits before the modulo.
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int i = 0; i < 24; ++i)
    {
        // Ranges partly outside 0..127 and some empty ones.
        const int kl = next(150) - 10;
        // next(40) - 5 ranges from -5 to 34, so kh can fall below kl and give an empty range; kl
        // itself runs from -10 to 139.
        const int kh = kl + next(40) - 5;
        const int vl = next(140) - 5;
        const int vh = vl + next(60) - 5;
        MZone* z = add(kl, kh, vl, vh);
        EXPECT_EQ(z->group, &group);
        // The map is compared after each add, so the message names the first zone whose
        // incremental update differs.
        ASSERT_TRUE(mapMatchesFullRebuild()) << "after zone " << i;
    }
    // A rebuild from scratch must leave the already matching map unchanged.
    group.rebuildKeyMap();
    EXPECT_TRUE(mapMatchesFullRebuild());
    group.deleteZones();
    for (int key = 0; key < 128; ++key)
        for (int vel = 0; vel < 128; ++vel)
            ASSERT_TRUE(group.cell(key, vel).empty());
}

TEST_F(GroupFixture, OverlapsKeepAddingOrderAndEmptyRangesAreInNoCell)
{
    MZone* a = add(40, 60);
    MZone* b = add(50, 70);
    // keyHigh below keyLow, so this zone contains no key.
    MZone* empty = add(80, 79);
    EXPECT_EQ(group.cell(55, 10), (std::vector<MZone*> { a, b }));
    EXPECT_EQ(group.cell(45, 10), (std::vector<MZone*> { a }));
    for (int key = 0; key < 128; ++key)
        for (int vel = 0; vel < 128; ++vel)
            for (MZone* z : group.cell(key, vel))
                ASSERT_NE(z, empty);
}

TEST_F(GroupFixture, RoundRobinStartsAtTheSecondZoneAndCarriesAcrossCells)
{
    group.settings.zoneChoice = 1;
    MZone* z0 = add(60, 60);
    MZone* z1 = add(60, 61);
    MZone* z2 = add(60, 61);
    std::vector<MZone*> picks;
    for (int i = 0; i < 4; ++i)
        picks.push_back(group.pickZone(60, 100));
    // Cell 60 holds z0, z1, z2 and the first pick already moves past index 0, giving indices 1, 2,
    // 0, 1.
    EXPECT_EQ(picks, (std::vector<MZone*> { z1, z2, z0, z1 }));
    // Cell 61 holds z1, z2; the last index was 1: (1 + 1) mod 2 = 0.
    EXPECT_EQ(group.pickZone(61, 100), z1);
    EXPECT_EQ(group.lastChoice, 0);
    // lastChoice is 0 from cell 61, so cell 60 goes on to index 1, z1.
    EXPECT_EQ(group.pickZone(60, 100), z1); // on from index 0 in the other cell
    EXPECT_EQ(group.pickZone(62, 100), nullptr); // empty cell
}

TEST_F(GroupFixture, RandomChoicesDrawFromTheEnginesGenerator)
{
    std::vector<MZone*> zones;
    for (int i = 0; i < 3; ++i)
        zones.push_back(add(10, 10));
    // Total random takes r mod n as drawn.
    group.settings.zoneChoice = 3;
    plat::seedRandom(99);
    std::vector<uint32_t> draws;
    for (int i = 0; i < 50; ++i)
        draws.push_back(plat::nextRandom());
    // Reseeding replays the same 50 draws, so each pick must take exactly one draw and choose draw
    // mod 3.
    plat::seedRandom(99);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(group.pickZone(10, 64), zones[draws[static_cast<size_t>(i)] % 3]);

    // Random robin never repeats an index in a cell of two or more.
    group.settings.zoneChoice = 2;
    plat::seedRandom(1234);
    MZone* last = nullptr;
    std::set<MZone*> seen;
    for (int i = 0; i < 300; ++i)
    {
        MZone* z = group.pickZone(10, 64);
        // No two successive picks match, yet 300 picks reach all three zones.
        ASSERT_NE(z, last);
        last = z;
        seen.insert(z);
    }
    EXPECT_EQ(seen.size(), 3u);
    MZone* single = add(20, 20);
    // A one-zone cell can only yield that zone.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(group.pickZone(20, 64), single);
}

TEST_F(GroupFixture, LayersStepThroughTheCellAndStopOutsideTheGroupsRanges)
{
    MZone* a = add(0, 127);
    MZone* b = add(30, 90);
    std::vector<MZone*> layer;
    while (MZone* z = group.nextLayerZone(60, 50))
        layer.push_back(z);
    EXPECT_EQ(layer, (std::vector<MZone*> { a, b }));
    // Once the cell is exhausted, nullptr is returned and the cursor is back at 0 for the next
    // note.
    EXPECT_EQ(group.layerCursor, 0);

    group.settings.keyLow = 40;
    group.settings.velocityHigh = 100;
    // Key 39 lies below the group's keyLow of 40, so no layer starts and the cursor stays put.
    EXPECT_EQ(group.nextLayerZone(39, 50), nullptr);
    EXPECT_EQ(group.layerCursor, 0);
    EXPECT_EQ(group.pickZone(39, 50), nullptr);
    // Velocity 101 exceeds the group's velocityHigh of 100.
    EXPECT_EQ(group.pickZone(60, 101), nullptr);
    // Data bytes above 127 have no cell, whatever the group's ranges say.
    group.settings.keyHigh = 255;
    group.settings.velocityHigh = 255;
    EXPECT_EQ(group.pickZone(200, 50), nullptr);
    EXPECT_EQ(group.nextLayerZone(60, 200), nullptr);
}

} // namespace
