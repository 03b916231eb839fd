// The oldest voice is the one stolen even when the clock has not moved between
// notes: an offline render runs many blocks within one clock tick, and a coarse
// clock (or a slow, differently scheduled system) gives equal readings.
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

using namespace playback;
using fixtures::EngineRenderer;

namespace
{

std::vector<int> notesPlaying(const MInstrument& inst)
{
    std::vector<int> notes;
    for (const MVoice* v : inst.voiceTable)
        if (v->isPlaying())
            notes.push_back(v->getNote());
    return notes;
}

TEST(VoiceStealOrder, TheOldestNoteIsStolenWhileTheClockStandsStill)
{
    FakeClock clock; // never advanced
    fixtures::TempDir dir;
    MInstrument inst;
    std::vector<fixtures::FixtureZone> zones;
    for (int key : { 60, 62, 64, 65 })
        zones.push_back(zone(numbered("k", key), constantFrames(44100, 0.01f * key), 1, key, key, key));
    auto fi = instrument({ group("g", zones) });
    fi.settings.requestedPolyphony = 2;
    ASSERT_TRUE(load(inst, fi, dir));

    EngineRenderer r(inst, 2, 256);
    noteOn(inst, 60);
    r.render(256);
    noteOn(inst, 62);
    r.render(256);
    // 64 steals 60's voice, the first in the pool: that voice is now the newer one.
    noteOn(inst, 64);
    r.render(256);
    ASSERT_EQ(notesPlaying(inst), (std::vector<int> { 64, 62 }));
    // So 65 steals 62, the oldest note still sounding, not 64.
    noteOn(inst, 65);
    r.render(256);
    EXPECT_EQ(notesPlaying(inst), (std::vector<int> { 64, 65 }));
}

} // namespace
