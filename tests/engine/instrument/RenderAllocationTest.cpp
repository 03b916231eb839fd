// The audio thread's work allocates nothing: rendering with notes, controllers,
// bend, group switches and streaming refills, and host MIDI appended in place.
#include "AllocationCounter.h"
#include "MDSVoice.h"
#include "PlaybackHelpers.h"
#include "TestDelegate.h"

#include <gtest/gtest.h>

using namespace playback;

namespace
{

TEST(RenderAllocation, RenderingAllocatesNothing)
{
    if (!testing_support::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation operators cannot be replaced in this build";
    FakeClock clock;
    fixtures::TempDir dir;
    MInstrument inst;
    fixtures::RecordingDelegate delegate;
    auto looped = zone("loop", noiseFrames(6000, 2, 4), 2, 60, 0, 127, 44100, true);
    looped.settings.loopMode = 2;
    looped.settings.loopStart = 1000;
    looped.settings.loopEnd = 5000;
    looped.settings.crossfadeType = 1;
    auto plain = zone("plain", noiseFrames(40000, 1, 5), 1, 60, 0, 127, 44100, true);
    auto switched = group("switched", { plain }, false);
    switched.settings.selectionMode = 3;
    switched.settings.switchController = 20;
    switched.settings.controllerLow = 64;
    switched.settings.controllerHigh = 127;
    auto fi = instrument({ group("g", { looped }), switched }, true, true, 1024);
    fi.settings.requestedPolyphony = 16;
    fi.settings.filterType = 1;
    fi.settings.filterCutoff = 0.7f;
    fi.settings.lfoDepth = 0.3f;
    fi.settings.lfoDepthSource = 0;
    // Every effect stage runs on the first pair.
    fi.settings.distortionOn = 1;
    fi.settings.convolutionOn = 1;
    fi.settings.delayOn = 1;
    fi.settings.chorusOn = 1;
    fi.settings.reverbOn = 1;
    ASSERT_TRUE(load(inst, fi, dir));
    inst.setSampleRate(44100.0f); // prepares the effect chain (allocates, not on the audio path)
    inst.setDelegate(&delegate);

    std::vector<std::vector<float>> buffers(32, std::vector<float>(256));
    std::vector<float*> outputs;
    for (auto& b : buffers)
        outputs.push_back(b.data());
    auto renderBlock = [&] { inst.render(outputs.data(), 32, 256); };
    renderBlock(); // first use of everything

    testing_support::AllocationCounter counter;
    uint64_t blocks = 0;
    for (int round = 0; round < 6; ++round)
    {
        {
            MMidiInputBatch batch(inst);
            for (int k = 0; k < 6; ++k)
                batch.add(0x90, static_cast<uint8_t>(50 + 3 * k + round), 100, 10 * k);
            batch.add(0xB0, 20, static_cast<uint8_t>(round % 2 ? 100 : 10), 3); // switches a group
            batch.add(0xB0, 7, 90, 40); // volume: a settings recompute
            batch.add(0xB0, 74, static_cast<uint8_t>(20 * round), 41); // filter cutoff
            batch.add(0xB0, 91, static_cast<uint8_t>(10 * round), 42); // reverb send
            batch.add(0xB0, 10, 30, 42);
            batch.add(0xB0, 1, 50, 43);
            batch.add(0xE0, 0, static_cast<uint8_t>(40 + round), 44);
            batch.add(0xB0, 64, 127, 45);
            batch.add(0xA0, 60, 30, 46);
            batch.add(0xC0, 3, 0, 47);
            batch.add(0xB0, 73, 70, 48); // every group's zones recomputed
        }
        for (int b = 0; b < 40; ++b, ++blocks)
        {
            renderBlock();
            fixtures::waitForStreams(inst);
        }
        {
            MMidiInputBatch batch(inst);
            batch.add(0xB0, 64, 0, 0);
            batch.add(0xB0, 121, 0, 1); // posts its resets from the audio thread
            batch.add(0xB0, 123, 0, 2);
        }
        for (int b = 0; b < 10; ++b, ++blocks)
        {
            renderBlock();
            fixtures::waitForStreams(inst);
        }
    }
    const size_t allocations = counter.count();
    uint64_t fills = 0;
    for (const auto& v : inst.voices)
        fills += static_cast<const MDSVoice*>(v.get())->getFillCount();
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(fills, 50u); // the worker refilled buffers throughout
    EXPECT_EQ(inst.getStreamUnderruns(), 0u);
    EXPECT_GT(delegate.groupsChangedCalls, 0);
    inst.setDelegate(nullptr);
}

} // namespace
