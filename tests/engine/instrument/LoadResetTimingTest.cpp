// The controller reset a load queues comes before anything the next block
// plays: a host's note at the start of the first block after a load sounds at
// once, however long ago the last block started (or before any block).
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

using namespace playback;
using fixtures::EngineRenderer;

namespace
{

TEST(LoadResetTiming, AHostNoteAtTheStartOfTheFirstBlockAfterALoadSoundsAtOnce)
{
    struct Case
    {
        const char* what;
        bool blockBefore; // a block rendered at 1000 ms, before the load
        double loadMs; // when the load runs
    };
    const Case cases[] = {
        { "no block yet", false, 1000.0 },
        { "a load two seconds after the last block", true, 3000.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        fixtures::TempDir dir;
        MInstrument inst;
        EngineRenderer r(inst, 2, 512);
        clock.now = 1000.0;
        if (c.blockBefore)
            r.render(512);
        clock.now = c.loadMs;
        const std::string path = dir.file("dc.vyx");
        ASSERT_TRUE(fixtures::writeInstrument(
            path, instrument({ group("g", { zone("dc", constantFrames(44100, 0.5f), 1, 60) }) })));
        ASSERT_TRUE(inst.loadFromFile(path));
        clock.now += 5.0;

        // As the plug-in hands a host's block over: the note at offset 0.
        noteOn(inst, 60, 127, 0);
        r.clear();
        r.render(512);
        EXPECT_EQ(fixtures::firstAbove(r.channel(0), 0.0f), 0);
    }
}

} // namespace
